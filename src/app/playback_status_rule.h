// What the media interface says of the song's state ("Playing", "Paused", "Stopped"): the audio
// channel's mode, except that a song is Playing only once its clock runs (its position moved while
// it played), and until then is what was said before. A song just started, resumed or opened
// therefore never reads Playing while nothing sounds yet. UI thread only.
#pragma once

#include <QString>
#include <QStringView>

#include <optional>

class PlaybackStatusRule {
public:
  // song names the current song (a new one starts the rule afresh); mode is the channel's answer
  // to "status sound mode" (empty: no song open), positionMs its position; before is the status
  // said last.
  QString Status(const QString& song, QStringView mode, qint64 positionMs, const QString& before);

private:
  QString m_song;
  std::optional<qint64> m_playingFrom;  // the first position read while the mode said playing
};
