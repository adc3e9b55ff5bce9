// The speech interface: 34 operations in slot order, implemented by the facade and both engines.
// Ints answer 1 for success and 0 for failure unless noted; percentages are 0..100 (above 100 is
// refused); voices are numbered from 1 (0 = none); output devices from 0. Text is UTF-16,
// NUL-terminated; text answers point into storage held per operation and per class, valid until
// the next call of the same operation on any object of that class. All calls on the UI thread.
#pragma once

#include <functional>

using SpeechDoneFn = void (*)();

// What a spoken text is, for the desktop's speech service, which orders the speech of several
// programs: a status text or answer (the default), or a lyric line, which gives way to any
// other speech.
enum class SpeechKind { kStatus, kLyricLine };

class CMorvSAPIBase {
public:
  virtual ~CMorvSAPIBase() = default;

  virtual int Init() = 0;                                              // 0
  virtual int SetDoneCallback(SpeechDoneFn fn) = 0;                    // 1
  virtual int SetDevice(unsigned index) = 0;                           // 2
  virtual int GetDevice(int* index) = 0;                               // 3
  virtual unsigned GetDeviceCount() = 0;                               // 4
  virtual const char16_t* GetDeviceName(unsigned index) = 0;           // 5: empty text on failure
  virtual int CopyDeviceName(unsigned index, char16_t* buf, unsigned size) = 0;  // 6
  virtual const char16_t* SwitchDevice(int forward) = 0;               // 7: "%d%s", empty on failure
  virtual int SetSpeed(unsigned percent) = 0;                          // 8
  virtual int GetSpeed(int* percent) = 0;                              // 9
  virtual int SpeedUp() = 0;                                           // 10
  virtual int SpeedDown() = 0;                                         // 11
  virtual int SetPitch(unsigned percent) = 0;                          // 12
  virtual int GetPitch(int* percent) = 0;                              // 13
  virtual int PitchUp() = 0;                                           // 14
  virtual int PitchDown() = 0;                                         // 15
  virtual int SetVolume(unsigned percent) = 0;                         // 16
  virtual int GetVolume(int* percent) = 0;                             // 17
  virtual int VolumeUp() = 0;                                          // 18
  virtual int VolumeDown() = 0;                                        // 19
  virtual unsigned GetVoiceCount() = 0;                                // 20
  virtual int SelectVoiceByName(const char16_t* name) = 0;             // 21
  virtual int SelectVoice(unsigned index) = 0;                         // 22
  virtual unsigned GetVoiceIndex() = 0;                                // 23: 0 when unknown
  virtual const char16_t* GetVoiceName() = 0;                          // 24: null on failure
  virtual int CopyVoiceName(char16_t* buf, unsigned size) = 0;         // 25
  virtual const char16_t* GetVoiceNameAt(unsigned index) = 0;          // 26: null on failure
  virtual int CopyVoiceNameAt(unsigned index, char16_t* buf, unsigned size) = 0;  // 27
  virtual unsigned FindVoice(const char16_t* text) = 0;                // 28: 0 when none
  virtual int SwitchVoice(int forward) = 0;                            // 29
  virtual int Speak(const char16_t* text, int queue) = 0;              // 30: queue 0 stops first
  virtual int Stop() = 0;                                              // 31
  virtual int Pause() = 0;                                             // 32
  virtual int Resume() = 0;                                            // 33
};

// Beside the 34 operations: an engine that speaks the kinds of text differently implements this
// as well. SpeakKind is Speak with the text's kind; Speak speaks a status text. Speaking and the
// end listener let the facade hold a lyric line back until an answer has been heard whole.
class CMorvSpeechKinds {
public:
  virtual int SpeakKind(const char16_t* text, int queue, SpeechKind kind) = 0;
  // Whether a text given is still waiting or being spoken, on the engine's own output or through
  // the speech service. UI thread.
  virtual bool Speaking() = 0;
  // Called on the UI thread each time a text given has ended (spoken to its end, stopped or
  // dropped), so Speaking() may have turned false. An empty listener stops the calls.
  virtual void SetEndListener(std::function<void()> listener) = 0;

protected:
  ~CMorvSpeechKinds() = default;
};
