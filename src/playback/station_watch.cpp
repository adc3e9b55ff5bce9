/*
 * Compares each stream state with the one before it and answers only what changed. Look must run
 * before ShownTime in a tick, since ShownTime takes live from the state Look kept. Watch also
 * forgets the time shown, while Reset leaves it.
 */
#include "playback/station_watch.h"

#include <algorithm>

void StationWatch::Watch(bool address) {
  m_watching = address;
  m_shownSeconds = -1;
  Reset();
}

void StationWatch::Reset() {
  m_last = {};
  m_bufferingSaid = false;
}

std::optional<QString> StationWatch::ShownTime(qint64 playedMs) {
  // A negative time counts as 0, and -1 stands for no station. 65000 ms gives 65 seconds, shown as
  // 1:05; 3725000 ms gives 1:02:05.
  const qint64 seconds = m_last.live ? std::max<qint64>(playedMs, 0) / 1000 : -1;
  if (seconds == m_shownSeconds) return std::nullopt;
  m_shownSeconds = seconds;
  if (seconds < 0) return QString();
  const auto two = [](qint64 v) { return QStringLiteral("%1").arg(v, 2, 10, QChar('0')); };
  const qint64 hours = seconds / 3600;
  const QString clock = hours > 0 ? QStringLiteral("%1:%2:%3").arg(hours).arg(two(seconds / 60 % 60), two(seconds % 60))
                                  : QStringLiteral("%1:%2").arg(seconds / 60).arg(two(seconds % 60));
  return QStringLiteral("已播放 ") + clock;
}

StationNews StationWatch::Look(const StreamState& now) {
  StationNews news;
  if (!now.address) {
    Reset();
    return news;
  }
  // A buffer that fills again and again on a slow line is said once; after a lost connection it
  // is news again.
  if (now.reconnecting && !m_last.reconnecting) {
    news.connectionLost = true;
    m_bufferingSaid = false;
  }
  // Buffering during a reconnect is not marked as said, so it can still be told afterwards.
  if (now.buffering && !now.reconnecting && !m_bufferingSaid) {
    news.bufferingBegan = true;
    m_bufferingSaid = true;
  }
  if (!now.title.empty() && now.title != m_last.title)
    news.title = QString::fromStdU16String(now.title);
  m_last = now;
  return news;
}
