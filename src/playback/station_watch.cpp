#include "playback/station_watch.h"

void StationWatch::Reset() {
  m_last = {};
  m_bufferingSaid = false;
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
  if (now.buffering && !now.reconnecting && !m_bufferingSaid) {
    news.bufferingBegan = true;
    m_bufferingSaid = true;
  }
  if (!now.title.empty() && now.title != m_last.title)
    news.title = QString::fromStdU16String(now.title);
  m_last = now;
  return news;
}
