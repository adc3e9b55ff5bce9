// What the player says of a stream from the network as it plays: that it buffers (once, not per
// percent), that its connection was lost (once per loss, however many tries follow), and each new
// title a station sends, and the time played the window shows. The window feeds it the audio
// channel's StreamState at every tick while an address is current and says what it answers. UI
// thread only.
#pragma once

#include <QString>

#include <optional>

#include "platform/mci/sound_device.h"

struct StationNews {
  bool bufferingBegan = false;     // say "buffering" now
  bool connectionLost = false;     // say that it connects again now
  std::optional<QString> title;    // a title not told before (a station's lyric line)
  bool operator==(const StationNews&) const = default;
};

class StationWatch {
public:
  // Another song is current: nothing of it has been said yet. Only an address (address) has a
  // stream to look at: for a file the tick asks the channel nothing.
  void Watch(bool address);
  bool Watching() const { return m_watching; }
  // Nothing of the stream has been said yet.
  void Reset();
  // The stream as the channel reads it now; answers what is new since the last look.
  StationNews Look(const StreamState& now);
  // The stream as last looked at.
  const StreamState& Current() const { return m_last; }
  // What the window shows of a stream played for playedMs: how long a live station has played
  // ("已播放 1:05", hours in front from the first hour), nothing for anything else. Answers only
  // when the text differs from the one answered last (once a second while a station plays).
  std::optional<QString> ShownTime(qint64 playedMs);

private:
  StreamState m_last;
  bool m_watching = false;
  bool m_bufferingSaid = false;  // since the song started or its connection came back
  qint64 m_shownSeconds = -1;    // the time shown; -1: none
};
