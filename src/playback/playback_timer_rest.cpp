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
  // Without a command since the last tick the mode is the one that tick ended with (a song that
  // stopped by itself since then only costs one more tick).
  const bool playedBefore = m_timerWoken ? SongPlays(this) : m_playedAfterTick;
  m_timerWoken = false;
  OnTimer();
  m_playedAfterTick = SongPlays(this);
  if (!playedBefore && !m_timerWoken && !m_playedAfterTick) m_timer->stop();
  AnnounceStateChanged();
}

void CXQPlayerDlg::WakeTimer() {
  m_timerWoken = true;
  if (!m_timerRetired && !m_timer->isActive()) m_timer->start();
}
