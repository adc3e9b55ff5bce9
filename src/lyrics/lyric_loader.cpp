// Reading the lyric file of the current song into one wide text, m_lrcText; without a lyric file,
// the time-tagged lyrics embedded in the song itself, which come with its tags.
#include <string>

#include "app/xqplayer_dlg.h"
#include "lyrics/lyric_text.h"
#include "platform/tags/song_tags.h"

int CXQPlayerDlg::LoadLyrics(QString path) {
  std::string bytes;
  const bool found = ReadLyricFile(path, kLyricReadLimit, &bytes);
  TakeLyricFile(found, bytes);
  return 1;
}

void CXQPlayerDlg::OnLyricFileRead(quint64, const QString& path, bool found, const std::string& bytes) {
  // The reader delivers only its newest request; a song started meanwhile by another way is
  // checked here.
  if (path != m_curPath) return;
  m_lyricFileAwaited = false;
  TakeLyricFile(found, bytes);
}

void CXQPlayerDlg::TakeLyricFile(bool found, const std::string& bytes) {
  m_lyricsAwaitTags = false;
  if (found) {
    m_lrcText = DecodeLyricBytes(bytes);
    m_lastLyricMatch = -1;  // a new text: its lines are shown and spoken afresh
  } else if (const SongTags* tags = CurrentSongTags()) {
    TakeEmbeddedLyrics(*tags);
  } else {
    // The tags are read off the UI thread: the song's own lyrics are taken when they come.
    m_lyricsAwaitTags = true;
  }
}

void CXQPlayerDlg::TakeEmbeddedLyrics(const SongTags& tags) {
  m_lyricsAwaitTags = false;
  if (tags.lrcText.isEmpty()) return;
  m_lrcText = tags.lrcText;
  m_lastLyricMatch = -1;
}
