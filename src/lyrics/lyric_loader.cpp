// Reading the lyric file of the current song into one wide text, m_lrcText; without a lyric file,
// the time-tagged lyrics embedded in the song itself, which come with its tags.
#include <string>

#include "app/xqplayer_dlg.h"
#include "lyrics/lyric_text.h"
#include "platform/tags/song_tags.h"

int CXQPlayerDlg::LoadLyrics(QString path) {
  std::string bytes;
  m_lyricsAwaitTags = false;
  if (ReadLyricFile(path, kLyricReadLimit, &bytes)) {
    m_lrcText = DecodeLyricBytes(bytes);
  } else if (const SongTags* tags = CurrentSongTags()) {
    TakeEmbeddedLyrics(*tags);
    return 1;
  } else {
    // The tags are read off the UI thread: the song's own lyrics are taken when they come.
    m_lyricsAwaitTags = true;
    return 1;
  }
  m_lastLyricMatch = -1;  // a new text: its lines are shown and spoken afresh
  return 1;
}

void CXQPlayerDlg::TakeEmbeddedLyrics(const SongTags& tags) {
  m_lyricsAwaitTags = false;
  if (tags.lrcText.isEmpty()) return;
  m_lrcText = tags.lrcText;
  m_lastLyricMatch = -1;
}
