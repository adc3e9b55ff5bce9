// The text-to-speech objects the older speech engine drives: a mode enumerator that lists and
// opens voices ("modes"), the central object of an open mode that speaks, its attributes (speed,
// pitch, volume) and the audio destination that picks the output device. The runtime makes the
// enumerator and audio destinations. All calls on the UI thread; sinks are called there too.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

// Result codes: negative is failure; kTtsOk and kTtsFalse both succeed.
using TtsResult = int32_t;
inline constexpr TtsResult kTtsOk = 0;
inline constexpr TtsResult kTtsFalse = 1;  // success, but less than was asked (end of a list)
inline constexpr TtsResult kTtsFail = -1;
inline bool TtsFailed(TtsResult r) { return r < 0; }

// Set operations clamp to the mode's range, so these select its minimum and maximum.
inline constexpr uint32_t kTtsMinSpeed = 0;
inline constexpr uint32_t kTtsMaxSpeed = 0xFFFFFFFF;
inline constexpr uint16_t kTtsMinPitch = 0;
inline constexpr uint16_t kTtsMaxPitch = 0xFFFF;
inline constexpr uint32_t kTtsMinVolume = 0;
inline constexpr uint32_t kTtsMaxVolume = 0xFFFFFFFF;

// Flags of ITtsCentral::TextData.
enum TtsTextFlags : uint32_t {
  kTtsTextPassing = 1u << 0,  // a passing text (a lyric line): it may give way to other speech
};

struct TtsModeInfo {
  std::string modeId;       // what Select opens
  std::u16string modeName;  // the voice's name, shown and matched by the player
};

// Notifications of an open mode, registered with Register.
class ITtsNotifySink {
public:
  virtual ~ITtsNotifySink() = default;
  virtual void AudioStart(uint64_t timeStamp) = 0;  // sound began
  virtual void AudioStop(uint64_t timeStamp) = 0;   // sound that had begun stopped (end or reset)
  // A text given has ended (spoken to its end, dropped or cut); the central's Speaking() tells
  // whether any remain.
  virtual void TextEnded(uint64_t /*timeStamp*/) {}
};

// Notifications about one text, passed with TextData.
class ITtsBufNotifySink {
public:
  virtual ~ITtsBufNotifySink() = default;
  virtual void TextDataStarted(uint64_t timeStamp) = 0;  // its synthesis began
  virtual void TextDataDone(uint64_t timeStamp) = 0;     // its synthesis ended or was dropped
};

class IAudioDest {
public:
  virtual ~IAudioDest() = default;
  // Plays on output device index (numbered as QueryAudioDevice numbers them); fails when the
  // device does not exist or cannot be opened.
  virtual TtsResult DeviceNumSet(unsigned index) = 0;
};

// Speed is the mode's own 32-bit unit, pitch 16-bit; of the volume only the low 16 bits count.
class ITtsAttributes {
public:
  virtual ~ITtsAttributes() = default;
  virtual TtsResult SpeedGet(uint32_t* speed) = 0;
  virtual TtsResult SpeedSet(uint32_t speed) = 0;
  virtual TtsResult PitchGet(uint16_t* pitch) = 0;
  virtual TtsResult PitchSet(uint16_t pitch) = 0;
  virtual TtsResult VolumeGet(uint32_t* volume) = 0;
  virtual TtsResult VolumeSet(uint32_t volume) = 0;
};

class ITtsCentral {
public:
  virtual ~ITtsCentral() = default;
  // The mode's attributes, owned by the central and valid as long as it lives.
  virtual TtsResult QueryAttributes(ITtsAttributes** attributes) = 0;
  // Answers exactly kTtsOk when the sink is registered; key serves UnRegister.
  virtual TtsResult Register(ITtsNotifySink* sink, uint32_t* key) = 0;
  virtual TtsResult UnRegister(uint32_t key) = 0;
  // Queues text (UTF-16, sizeBytes including the terminating zero) and returns at once. The text
  // is spoken as written: nothing in it is read as markup or commands. flags: TtsTextFlags.
  virtual TtsResult TextData(const char16_t* text, uint32_t sizeBytes, ITtsBufNotifySink* sink,
                             uint32_t flags) = 0;
  virtual TtsResult ModeGet(TtsModeInfo* info) = 0;
  virtual TtsResult AudioReset() = 0;  // stop at once and drop all queued text
  // Whether a text given is still waiting or being spoken (on the output or elsewhere).
  virtual bool Speaking() = 0;
  virtual TtsResult AudioPause() = 0;
  virtual TtsResult AudioResume() = 0;
};

class ITtsEnum {
public:
  virtual ~ITtsEnum() = default;
  virtual TtsResult Reset() = 0;
  // Copies up to count modes from the current position into records; kTtsFalse when fewer.
  virtual TtsResult Next(unsigned count, TtsModeInfo* records, unsigned* fetched) = 0;
  // Opens mode modeId speaking to dest (an audio destination of the same runtime).
  virtual TtsResult Select(const std::string& modeId, std::unique_ptr<ITtsCentral>* central,
                           std::shared_ptr<IAudioDest> dest) = 0;
};

// Makes the objects; each answers null when it cannot be made.
class ITtsRuntime {
public:
  virtual ~ITtsRuntime() = default;
  virtual std::unique_ptr<ITtsEnum> CreateEnum() = 0;
  virtual std::shared_ptr<IAudioDest> CreateAudioDest() = 0;
};
