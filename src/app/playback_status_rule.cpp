/*
 * Keeps the first playing position per song and compares later ones with it.
 */
#include "app/playback_status_rule.h"

QString PlaybackStatusRule::Status(const QString& song, QStringView mode, qint64 positionMs,
                                   const QString& before) {
  if (song != m_song) {
    m_song = song;
    m_playingFrom.reset();
  }
  if (mode != u"playing") {
    m_playingFrom.reset();
    if (mode == u"paused") return QStringLiteral("Paused");
    return QStringLiteral("Stopped");
  }
  // A first reading of 0 returns before; a later 40 returns Playing.
  if (!m_playingFrom) m_playingFrom = positionMs;
  return positionMs != *m_playingFrom ? QStringLiteral("Playing") : before;
}
