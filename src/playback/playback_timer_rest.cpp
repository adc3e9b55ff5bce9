// When the timer ticks: while a song plays, and for one tick after anything that may change what
// a tick decides. A tick that finds no song playing reads a position that no longer moves, so
// every later tick would decide exactly what it decided; the timer rests until woken.
//
// While a song plays, what a tick decides can change only when the position crosses a tenth of a
// second (the lyric key's smallest step; the offset is whole seconds) or reaches the song's end.
// The timer wakes at the next such moment instead of every 10 ms; within 10 ms of the end, after
// a command and for the settling tick of a song that stopped, it keeps the 10 ms step.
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

// How long the timer may wait after a tick that read this place while the song played.
int NextTickMs(std::optional<qint64> position, std::optional<qint64> length) {
  if (!position || *position < 0) return CXQPlayerDlg::kTickMs;
  const qint64 pos = *position;
  int wait = static_cast<int>(100 - pos % 100);  // to the next tenth of a second
  if (length) {
    const qint64 left = *length - pos;
    // The end is noticed in 10 ms steps, as the device reads it (and as a length that only runs
    // one ahead of the position, an unknown one, always is).
    if (left < CXQPlayerDlg::kTickMs) return CXQPlayerDlg::kTickMs;
    if (left < wait) wait = static_cast<int>(left);
  }
  return wait;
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
  if (!playedBefore && !m_timerWoken && !m_playedAfterTick) {
    m_timer->stop();
  } else if (!m_timerRetired) {
    // Counted from now: the position was read at the start of this tick, so the wait never ends
    // before the moment it was computed for.
    // A station has no end to watch for: its length only runs one ahead of its position.
    const std::optional<qint64> length = m_stationWatch.Current().live ? std::nullopt : m_lengthMs;
    m_timer->start(m_timerWoken || !m_playedAfterTick ? kTickMs : NextTickMs(m_positionMs, length));
  }
  AnnounceStateChanged();
}

void CXQPlayerDlg::WakeTimer() {
  m_timerWoken = true;
  if (m_timerRetired) return;
  // A command is looked at within 10 ms, also when the timer was waiting for a later moment.
  if (!m_timer->isActive() || m_timer->interval() != kTickMs) m_timer->start(kTickMs);
}
