// The transport commands: play/pause/resume, stop, rewind, fast forward and the volume steps.
#include <cstdint>

#include "app/xqplayer_dlg.h"
#include "platform/mci/mci_channel.h"
#include "playback/mci_text.h"
#include "res/resources.h"

namespace {

constexpr int kSeekStepMs = 3000;
constexpr int kVolumeStep = 15;

}  // namespace

void CXQPlayerDlg::OnPlayPause() {
  SendMci(QStringLiteral("status sound length"), g_lengthBuf, kMciBufLen);
  m_lengthMs = MciTextToMs(g_lengthBuf);
  char16_t mode[kMciBufLen] = {};
  SendMci(QStringLiteral("status sound mode"), mode, kMciBufLen);
  // Nothing open: start the current song. A song still opening has a mode but no length yet.
  if (MciTextIsEmpty(g_lengthBuf) && MciTextIsEmpty(mode)) {
    PlayItem(m_curIndex);
    return;
  }
  if (MciTextEquals(mode, u"stopped")) {
    SeekToStartPlace();
    SendMci(QStringLiteral("play sound"));
    AnnounceSeek();
    SetPlayCaption(kCaptionPause);
  } else if (MciTextEquals(mode, u"playing")) {
    SendMci(QStringLiteral("pause sound"));
    SetPlayCaption(kCaptionResume);
  } else if (MciTextEquals(mode, u"paused")) {
    SendMci(QStringLiteral("resume sound"));
    SetPlayCaption(kCaptionPause);
  }
  if (MciTextIsEmpty(m_mciBuf) && !m_lrcText.isEmpty()) {
    m_curIndex = 0;
    PlayItem(0);
  }
}

void CXQPlayerDlg::OnStop() {
  SeekToStartPlace();
  AnnounceSeek();
  SetPlayCaption(kCaptionPlay);
  // Stop means silence: a song that could not open is not passed on from, nor is one whose open
  // is still under way and fails after the stop.
  m_passOverStep = 0;
  m_openPassStep = 0;
  m_failedInRow = 0;
}

namespace {

// Rewind and fast forward: a seek by step from the current position, composed in m_mciBuf, then
// play. A song that cannot seek plays on as it was, and says so.
void SeekBy(CXQPlayerDlg* dlg, int step, const char16_t* cannotMove) {
  dlg->SendMci(QStringLiteral("status sound position"), dlg->m_mciBuf, kMciBufLen);
  dlg->m_positionMs = MciTextToMs(dlg->m_mciBuf);
  const int64_t target = int64_t{MciTextToInt(dlg->m_mciBuf)} + step;
  MciCompose(dlg->m_mciBuf, QStringLiteral("seek sound to %1").arg(target));
  if (dlg->SendMci(MciText(dlg->m_mciBuf)) == kMciDeviceFailed) {
    dlg->m_speech.Speak(cannotMove, 0);
    return;
  }
  dlg->SendMci(QStringLiteral("play sound"));
  dlg->AnnounceSeek();
}

// Sends the volume step from the service's current volume and keeps the sum, as an int.
int StepVolume(CXQPlayerDlg* dlg, int step) {
  char16_t buf[kMciBufLen] = {};
  dlg->SendMci(QStringLiteral("status sound volume"), buf, kMciBufLen);
  // Wraps like the other desktop's int arithmetic instead of overflowing.
  const int volume =
      static_cast<int>(static_cast<uint32_t>(MciTextToInt(buf)) + static_cast<uint32_t>(step));
  MciCompose(buf, QStringLiteral("setaudio sound volume to %1").arg(volume));
  dlg->SendMci(MciText(buf));
  return volume;
}

}  // namespace

void CXQPlayerDlg::OnRewind() {
  if (!RefuseStreamSeek()) SeekBy(this, -kSeekStepMs, u"无法快退");
}

void CXQPlayerDlg::SeekTo(qint64 ms) {
  // A song that cannot seek plays on where it was: no jump to announce.
  if (SendMci(QStringLiteral("seek sound to %1").arg(ms)) != kMciDeviceFailed) {
    SendMci(QStringLiteral("play sound"));
    AnnounceSeek();
  }
  NotifyStateChanged();
}

void CXQPlayerDlg::SeekToStartPlace() {
  if (SendMci(QStringLiteral("seek sound to 300")) == kMciDeviceFailed)
    SendMci(QStringLiteral("seek sound to 0"));
}

void CXQPlayerDlg::AnnounceSeek() {
  // The channel's own answer, not the target: a target before the start or past the end is
  // taken to where the song can stand.
  char16_t answer[kMciBufLen] = {};
  SendMci(QStringLiteral("status sound position"), answer, kMciBufLen);
  m_positionMs = MciTextToMs(answer);
  if (m_positionMs) emit seeked(*m_positionMs);
}

void CXQPlayerDlg::SetVolume(int volume) {
  m_volume = volume;
  SendMci(QStringLiteral("setaudio sound volume to %1").arg(volume));
  m_settings.WriteRegInt(QStringLiteral("Volume"), volume);
  NotifyStateChanged();
}

void CXQPlayerDlg::OnFastForward() {
  if (!RefuseStreamSeek()) SeekBy(this, kSeekStepMs, u"无法快进");
}

void CXQPlayerDlg::OnVolumeDown() {
  m_volume = StepVolume(this, -kVolumeStep);
  if (m_volume <= 5) m_volume = 10;  // the floor acts on the kept value only, after the send
  m_settings.WriteRegInt(QStringLiteral("Volume"), m_volume);
}

void CXQPlayerDlg::OnVolumeUp() {
  m_volume = StepVolume(this, kVolumeStep);
  m_settings.WriteRegInt(QStringLiteral("Volume"), m_volume);
}
