// The speech-service objects the newer speech engine drives: the voice that speaks, the audio
// output that picks the device, and the voice tokens of the voices category. Every call answers
// false (or null) when it fails. All calls on the UI thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace sapi5 {

// Events a voice can report.
enum SpEvent : unsigned {
  kEventEndInputStream = 1u << 0,  // a text has been spoken to its end
};

// Flags of SpVoice::Speak.
enum SpSpeakFlags : unsigned {
  kSpeakAsync = 1u << 0,             // return at once
  kSpeakPurgeBeforeSpeak = 1u << 1,  // drop everything queued or being spoken first
  kSpeakPassing = 1u << 2,           // a passing text (a lyric line): gives way to other speech
};

// Receives the events of interest of a voice, on the UI thread.
class SpNotifyCallback {
public:
  virtual ~SpNotifyCallback() = default;
  virtual void NotifyCallback() = 0;
};

// A named key of a token; GetStringValue answers false when the value does not exist.
class SpDataKey {
public:
  virtual ~SpDataKey() = default;
  virtual bool GetStringValue(const std::u16string& name, std::u16string* value) = 0;
};

// One voice of the voices category.
class SpObjectToken {
public:
  virtual ~SpObjectToken() = default;
  // The token's key of that name ("Attributes" holds "Name"); null when it does not exist.
  virtual std::unique_ptr<SpDataKey> OpenKey(const std::u16string& name) = 0;
};

// The voice tokens of a category; Item counts from 0.
class SpEnumTokens {
public:
  virtual ~SpEnumTokens() = default;
  virtual bool Reset() = 0;
  virtual bool GetCount(unsigned long* count) = 0;
  virtual bool Item(unsigned long index, std::shared_ptr<SpObjectToken>* token) = 0;
};

class SpTokenCategory {
public:
  virtual ~SpTokenCategory() = default;
  virtual bool SetId(const std::u16string& id, bool createIfMissing) = 0;
  // Every token of the category (no required or optional attributes).
  virtual bool EnumTokens(std::unique_ptr<SpEnumTokens>* tokens) = 0;
};

// Selects the output device the voice plays to.
class SpAudioOut {
public:
  virtual ~SpAudioOut() = default;
  virtual bool SetDeviceId(unsigned index) = 0;  // index: the output device number
};

// The object that speaks. Rate, volume, voice and output persist across Speak calls.
class SpVoice {
public:
  virtual ~SpVoice() = default;
  // The callback is entered once per event of interest; null stops the reports.
  virtual bool SetNotifyCallbackInterface(SpNotifyCallback* callback) = 0;
  virtual bool SetInterest(unsigned events, unsigned queuedEvents) = 0;
  // Orders the voice's texts among other programs' speech. Over the desktop's speech service a
  // screen reader's messages always come first: texts speak below them, and passing texts
  // (kSpeakPassing) are dropped rather than queued while anything else speaks.
  virtual bool SetPriorityOver() = 0;
  virtual bool SetOutput(SpAudioOut* output, bool allowFormatChanges) = 0;
  virtual bool SetVoice(const std::shared_ptr<SpObjectToken>& token) = 0;
  virtual bool GetVoice(std::shared_ptr<SpObjectToken>* token) = 0;
  // Speaks text as plain text: whatever characters it holds are read, never taken as markup.
  // pitch is the relative pitch -10..10 for this text, nullopt for the voice's own. A null text
  // with kSpeakPurgeBeforeSpeak only empties the queue.
  virtual bool Speak(const std::u16string* text, unsigned flags, std::optional<int> pitch) = 0;
  virtual bool Pause() = 0;
  virtual bool Resume() = 0;
  virtual bool SetRate(long rate) = 0;  // -10..10
  virtual bool GetRate(long* rate) = 0;
  virtual bool SetVolume(uint16_t volume) = 0;  // 0..100
  virtual bool GetVolume(uint16_t* volume) = 0;
};

}  // namespace sapi5
