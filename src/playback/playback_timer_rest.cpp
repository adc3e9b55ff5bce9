// When the 10 ms timer runs: while a song plays, and for one tick after anything that may change
// what a tick decides. A tick that finds no song playing reads a position that no longer moves,
// so every later tick would decide exactly what it decided; the timer rests until woken.
#include <QTimer>

#include "app/xqplayer_dlg.h"
#include "platform/mci/mci_channel.h"
#include "platform/mci/sound_device.h"

namespace {

bool SongPlays(MciChannel* mci) { return mci && mci->Device().Mode() == SoundMode::Playing; }

}  // namespace

void CXQPlayerDlg::RunTimerTick() {
  // Read before the tick's position query: a song not playing now cannot move before the query.
  const bool playedBefore = SongPlays(m_services.mci);
  m_timerWoken = false;
  OnTimer();
  if (!playedBefore && !m_timerWoken && !SongPlays(m_services.mci)) m_timer->stop();
  AnnounceStateChanged();
}

void CXQPlayerDlg::WakeTimer() {
  m_timerWoken = true;
  if (!m_timerRetired && !m_timer->isActive()) m_timer->start();
}
