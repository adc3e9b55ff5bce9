// Which song sounds: PlayItem starts a song of the list; next, previous and the play mode.
#include <cstdint>

#include <QListWidget>

#include "app/xqplayer_dlg.h"
#include "playback/mci_text.h"
#include "playback/media_types.h"
#include "res/resources.h"

int CXQPlayerDlg::PlayItem(int index) {
  // An empty list (play before any choice, a cancelled dialog, an empty playlist file) gives an
  // index past the list: nothing is played and nothing outside the list is read.
  if (index < 0 || static_cast<size_t>(index) >= m_playlist.size()) return 0;

  m_lrcText.clear();
  m_lastLyricMatch = -1;
  SetDlgItemText(IDC_LYRIC, QStringLiteral("当前曲目暂无LRC歌词文件"));
  m_curPath = m_playlist[static_cast<size_t>(index)];

  // A path with a double quote would end the quoted name early, and one too long for the command
  // buffer would be cut: neither is sent, and what follows behaves as after a failed open.
  char16_t command[kMciBufLen];
  if (!m_curPath.contains(u'"') &&
      MciCompose(command, QStringLiteral("open \"%1\" alias sound").arg(m_curPath))) {
    SendMci(MciText(command));
  }
  SendMci(QStringLiteral("seek sound to 300"));
  SendMci(QStringLiteral("play sound"));

  int32_t volume = m_volume;
  if (m_settings.ReadRegInt(QStringLiteral("Volume"), &volume)) m_volume = volume;
  SendMci(QStringLiteral("setaudio sound volume to %1").arg(m_volume));

  LoadLyrics(LyricPathOf(m_curPath));
  SetPlayCaption(kCaptionPause);
  return 1;
}

void CXQPlayerDlg::OnNextSong() {
  const int n = m_list->count();
  if (n == 1) {  // one song: start it again without closing it
    SendMci(QStringLiteral("seek sound to 300"));
    SendMci(QStringLiteral("play sound"));
    return;
  }
  // At index 0 with nothing open, the first song has not started yet: start it, not the second.
  if (m_curIndex != 0 || !MciTextIsEmpty(g_lengthBuf)) {
    if (m_curIndex == n - 1) {
      m_curIndex = 0;
      SendMci(QStringLiteral("close sound"));
    } else {
      SendMci(QStringLiteral("close sound"));
      ++m_curIndex;
    }
  }
  PlayItem(m_curIndex);
}

void CXQPlayerDlg::OnPrevSong() {
  const int n = m_list->count();
  if (n == 1) {
    SendMci(QStringLiteral("seek sound to 300"));
    SendMci(QStringLiteral("play sound"));
    return;
  }
  SendMci(QStringLiteral("close sound"));
  if (m_curIndex != 0) --m_curIndex;
  PlayItem(m_curIndex);
}

const char16_t* PlayModeName(int mode) {
  switch (mode) {
    case kPlaySequential: return u"顺序播放";
    case kPlayRepeatOne: return u"单曲循环";
    case kPlayRepeatList: return u"列表循环";
    default: return nullptr;
  }
}

void CXQPlayerDlg::OnPlayMode() {
  // A stored mode past 2 is not brought back into range; the step wraps instead of overflowing.
  m_playMode = static_cast<int>(static_cast<uint32_t>(m_playMode) + 1u);
  if (m_playMode == 3) m_playMode = kPlaySequential;
  if (const char16_t* name = PlayModeName(m_playMode)) {
    m_speech.Speak(name, 0);
    SetDlgItemText(IDC_PLAYMODE, QString::fromUtf16(name));
  }
  m_settings.WriteRegInt(QStringLiteral("sound_re"), m_playMode);
}

void CXQPlayerDlg::SetPlayMode(int mode) {
  if (!PlayModeName(mode) || mode == m_playMode) return;
  // One press of the play-mode button from the mode before: the mode is spoken once, shown and
  // stored as the button does it.
  m_playMode = (mode + 2) % 3;
  OnPlayMode();
  NotifyStateChanged();
}
