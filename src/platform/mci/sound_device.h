// The sound device behind the audio channel: one song at a time, times in milliseconds, volume on
// 0..1000. Implementations: GStreamer playbin (sound_device_gst) and a fake with a hand-moved
// clock (sound_device_fake). Every implementation keeps the same contract, stated per member.
// Called on one thread at a time (the UI thread, or the audio channel's opening thread while no
// other member runs); no member blocks longer than an open's deadline.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

enum class SoundMode { Stopped, Playing, Paused };

// Why the last open failed, in the terms the user is told.
enum class OpenFailure {
  NoFailure,     // it opened (or no open was tried)
  NotPlayable,   // missing, empty, not decodable, no audio
  CannotConnect, // an address whose server could not be reached or refused the connection
  NotFound,      // an address the server does not have
  NotAllowed,    // an address the server refuses without a password that fits
  TimedOut,      // not ready within the deadline
};

// What an address plays, beyond the twelve commands' answers. For a local file all is default.
struct StreamState {
  bool address = false;    // the open song is an http(s) address
  bool live = false;       // it has no length: a station, played as it comes, never seeked
  bool seekable = true;    // a seek can move it (false for a station, or a server without ranges)
  bool buffering = false;  // playing is held while the buffer fills
  bool reconnecting = false;  // the connection was lost and is being made again
  std::u16string station;  // the station's name as it gives it; empty when it gives none
  std::u16string title;    // the title it plays now (ICY StreamTitle, the stream's title tag)
  bool operator==(const StreamState&) const = default;
};

class SoundDevice {
public:
  virtual ~SoundDevice() = default;

  // Opens the file at path (absolute or relative to the working directory), or the http(s)
  // address path holds (see song_address.h), standing stopped at its start with volume 1000. Waits at most deadlineMs for the file to be ready. Answers false,
  // leaving nothing open, when the file is missing, empty, not decodable, has no audio or is not
  // ready in time; answers false and leaves the open song untouched when one is already open.
  virtual bool Open(const std::u16string& path, int deadlineMs) = 0;

  // True when Open may wait on the file (a real file system): the audio channel then opens on a
  // thread of its own for commands that ask to be notified.
  virtual bool OpenMayWait() const { return false; }

  // Why the last Open answered false; NoFailure after one that answered true.
  virtual OpenFailure LastOpenFailure() const { return OpenFailure::NoFailure; }

  // The open song's stream as last read (every member drains the stream's news first); default
  // when nothing is open or the song is a local file.
  virtual StreamState Stream() { return {}; }

  // True while a song is open (whatever its mode).
  virtual bool IsOpen() = 0;

  // Ends playback and releases the song. Answers false (no effect) when nothing is open.
  virtual bool Close() = 0;

  // Stopped or paused: plays on from the current position. Playing: no change. At the song's end
  // (stopped, position == length): no change, the song stays at its end. False when nothing is open.
  virtual bool Play() = 0;

  // Playing: pauses. Stopped or paused: no change. False when nothing is open. A live stream lets
  // go of its connection while paused (nothing piles up); Resume and Play connect again, live.
  virtual bool Pause() = 0;

  // Paused: plays on. Stopped or playing: no change. False when nothing is open.
  virtual bool Resume() = 0;

  // Moves to positionMs clamped into 0..length and leaves the song stopped there, whatever its
  // mode was; a target at or past the length leaves it at its end. False when nothing is open.
  // A song that cannot seek (its stream says so, or a seek ended it at once far from its end)
  // answers false for any other place and is left as it was (playing on where it played); its
  // start (0) and its end are still reached. A live stream (StreamState::live) takes no seek: false,
  // with no effect, except at its end, where a seek starts it again, live.
  virtual bool Seek(int64_t positionMs) = 0;

  // The current position in ms, never above the length; exactly the length once the song has
  // played to its end (it then stays stopped there until a seek or close). Empty: nothing open.
  // A live stream's position is how long it has played. A live stream whose connection is lost
  // is connected again a few times with growing waits (StreamState::reconnecting meanwhile);
  // when none holds, it ends as a song does.
  virtual std::optional<int64_t> PositionMs() = 0;

  // The song's length in ms. Empty: nothing open. Unknown (a live stream, or a song that tells it
  // only as it plays): the position + 1, so that nothing but the real end reads as the end.
  virtual std::optional<int64_t> LengthMs() = 0;

  // Stopped after open, a seek or the song's end; Playing; Paused. Empty: nothing open.
  virtual std::optional<SoundMode> Mode() = 0;

  // The volume last set (1000 after open). Empty: nothing open.
  virtual std::optional<int> Volume() = 0;

  // Sets the volume of the open song at once; values outside 0..1000 are clamped. False when
  // nothing is open.
  virtual bool SetVolume(int volume) = 0;
};
