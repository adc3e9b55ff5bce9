// The current song's lyric file, read with its tags off the UI thread; without a lyric file, the
// time-tagged lyrics embedded in the song itself come with its tags (see CurrentSongInfo).
#include <string>

#include "app/xqplayer_dlg.h"

void CXQPlayerDlg::OnLyricFileRead(quint64, const QString& path, bool found, const std::string& bytes) {
  ActOnSongInfo(m_songInfo.LyricFileRead(path, found), bytes);
}
