// Reading the lyric file of the current song into one wide text, m_lrcText.
#include <string>

#include "app/xqplayer_dlg.h"
#include "lyrics/lyric_text.h"

int CXQPlayerDlg::LoadLyrics(QString path) {
  std::string bytes;
  if (!ReadLyricFile(path, kLyricReadLimit, &bytes)) return 1;
  m_lrcText = DecodeLyricBytes(bytes);
  m_lastLyricMatch = -1;  // a new text: its lines are shown and spoken afresh
  return 1;
}
