// An address's stream inside the GStreamer sound device: what its server answered, its buffer
// filling, its station's name and titles, and the connection made again after a loss. The device
// makes one per open address, hands it the pipeline's bus messages and asks it before it plays,
// pauses or seeks a station. Device thread only, except the title tap (below).
#pragma once

#include <QString>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/mci/sound_device.h"

typedef struct _GstElement GstElement;
typedef struct _GstBus GstBus;
typedef struct _GstMessage GstMessage;
typedef struct _GError GError;

// What the user is told of an error that ended an open; NotPlayable for a local file.
OpenFailure FailureOf(GstMessage* error, const GError* cause, bool address);

class GstNetworkStream {
public:
  // The stream of playbin (whose bus is bus), named shownName in the log. Its titles are taken as
  // they come off the network (see TitleTap), from the moment playbin makes its source.
  GstNetworkStream(GstElement* playbin, GstBus* bus, QString shownName);
  ~GstNetworkStream();
  GstNetworkStream(const GstNetworkStream&) = delete;
  GstNetworkStream& operator=(const GstNetworkStream&) = delete;

  // Bus messages: tags (station name, and the title of streams without ICY titles), buffering,
  // the network source's response headers, and the pipeline ready again after a reconnect.
  void TakeTags(GstMessage* message);
  // playing: the device plays the song (and it has not ended): playing is then held while the
  // buffer fills and goes on once it is full.
  void TakeBuffering(GstMessage* message, bool playing);
  void TakeHttpHeaders(GstMessage* message);
  void TakeAsyncDone(GstMessage* message);

  // The server answered a song file (not a station, not a playlist of segments) without taking
  // ranges: the network source would claim it can seek and then fail the seek.
  bool RangesRefused() const { return m_rangesRefused; }
  // A lost connection is waiting to be made again: further reports of the loss are the same one.
  bool WaitsToConnect() const { return m_reconnectAt != 0; }
  bool Reconnecting() const { return m_reconnecting; }
  bool Buffering() const { return m_buffering; }
  // How long the station played over its earlier connections, in ms.
  int64_t PlayedBeforeMs() const { return m_playedMs; }

  // The connection broke or ended after the station played positionMs: it is made again after
  // a wait. False when the last try is spent: the station has then ended.
  bool LoseConnection(int64_t positionMs);
  // Connects again once the wait is over, if the device still plays the station (playing); a
  // paused station stays let go of.
  void ConnectAgainWhenDue(bool playing);
  // The station paused after playing positionMs: it lets go of its connection (a buffer paused
  // would fill without end); Rejoin connects it again, live.
  void LetGoWhilePaused(int64_t positionMs);
  // Play or resume: answers true when playing must wait for the buffer or the connection (it then
  // begins by itself), false when the device may play at once.
  bool Rejoin();
  // A station that ended is played again: every try to connect is available again.
  void StartAgain() { m_reconnectTries = 0; }
  // Lets go of the connection; what the stream still had to report goes with it.
  void LetGo();

  // The address's part of StreamState: buffering while the device plays, reconnecting, station
  // and title.
  StreamState State(bool live, bool seekable, bool playing);

  class TitleTap;

private:
  GstElement* m_playbin;
  GstBus* m_bus;
  QString m_shownName;
  std::unique_ptr<TitleTap> m_tap;
  unsigned long m_sourceSetup = 0;
  bool m_buffering = false;
  bool m_disconnected = false;  // a paused station let go of its connection
  bool m_reconnecting = false;
  bool m_rangesRefused = false;
  bool m_headersSeen = false;   // the first response of this open was read
  int m_reconnectTries = 0;     // since the connection last held
  int64_t m_reconnectAt = 0;    // monotonic µs of the next try; 0: none due
  int64_t m_playedMs = 0;       // time played before the current connection
  std::u16string m_station;
  std::u16string m_title;       // from the pipeline's tags, for streams the tap does not read
};
