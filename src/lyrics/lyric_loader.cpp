// Reading the lyric file of the current song into one wide text, m_lrcText; without a lyric file,
// the time-tagged lyrics embedded in the song itself.
#include <string>

#include "app/xqplayer_dlg.h"
#include "lyrics/lyric_text.h"
#include "platform/tags/song_tags.h"

int CXQPlayerDlg::LoadLyrics(QString path) {
  std::string bytes;
  if (ReadLyricFile(path, kLyricReadLimit, &bytes)) {
    m_lrcText = DecodeLyricBytes(bytes);
  } else if (const QString& embedded = SongTagsOf(m_curPath).lrcText; !embedded.isEmpty()) {
    m_lrcText = embedded;
  } else {
    return 1;
  }
  m_lastLyricMatch = -1;  // a new text: its lines are shown and spoken afresh
  return 1;
}
