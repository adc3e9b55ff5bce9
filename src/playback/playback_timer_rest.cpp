// When the 10 ms timer runs: while a song plays, and for one tick after anything that may change
// what a tick decides. A tick that finds no song playing reads a position that no longer moves,
// so every later tick would decide exactly what it decided; the timer rests until woken.
#include <QTimer>

#include "app/xqplayer_dlg.h"
#include "playback/mci_text.h"

namespace {

// Asked through the audio channel like every other status, into a buffer of its own.
bool SongPlays(CXQPlayerDlg* dlg) {
  char16_t mode[kMciBufLen] = {};
  dlg->SendMci(QStringLiteral("status sound mode"), mode, kMciBufLen);
  return MciTextEquals(mode, u"playing");
}

}  // namespace

void CXQPlayerDlg::RunTimerTick() {
  // Read before the tick's position query: a song not playing now cannot move before the query.
  const bool playedBefore = SongPlays(this);
  m_timerWoken = false;
  OnTimer();
  if (!playedBefore && !m_timerWoken && !SongPlays(this)) m_timer->stop();
  AnnounceStateChanged();
}

void CXQPlayerDlg::WakeTimer() {
  m_timerWoken = true;
  if (!m_timerRetired && !m_timer->isActive()) m_timer->start();
}
