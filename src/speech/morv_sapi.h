// The speech facade the player window owns: makes both engines through the factories it is
// given, numbers their voices in one list (the first engine's voices first) and forwards each
// call to the engine that owns the current voice.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "speech/morv_sapi_base.h"

class CMorvSAPI : public CMorvSAPIBase {
public:
  // Makes an engine; answers null when the engine cannot exist on this machine.
  using EngineFactory = std::function<std::unique_ptr<CMorvSAPIBase>()>;

  CMorvSAPI() = default;
  // The engines go first: their notices reach the facade.
  ~CMorvSAPI() override;
  // The factories Init uses: sapi4 makes the starting engine, sapi5 the second one.
  void SetEngineFactories(EngineFactory sapi4, EngineFactory sapi5);

  int Init() override;
  int SetDoneCallback(SpeechDoneFn fn) override;
  int SetDevice(unsigned index) override;
  int GetDevice(int* index) override;
  unsigned GetDeviceCount() override;
  const char16_t* GetDeviceName(unsigned index) override;
  int CopyDeviceName(unsigned index, char16_t* buf, unsigned size) override;
  const char16_t* SwitchDevice(int forward) override;
  int SetSpeed(unsigned percent) override;
  int GetSpeed(int* percent) override;
  int SpeedUp() override;
  int SpeedDown() override;
  int SetPitch(unsigned percent) override;
  int GetPitch(int* percent) override;
  int PitchUp() override;
  int PitchDown() override;
  int SetVolume(unsigned percent) override;
  int GetVolume(int* percent) override;
  int VolumeUp() override;
  int VolumeDown() override;
  unsigned GetVoiceCount() override;
  int SelectVoiceByName(const char16_t* name) override;
  int SelectVoice(unsigned index) override;
  unsigned GetVoiceIndex() override;
  const char16_t* GetVoiceName() override;
  int CopyVoiceName(char16_t* buf, unsigned size) override;
  const char16_t* GetVoiceNameAt(unsigned index) override;
  int CopyVoiceNameAt(unsigned index, char16_t* buf, unsigned size) override;
  unsigned FindVoice(const char16_t* text) override;
  int SwitchVoice(int forward) override;
  int Speak(const char16_t* text, int queue) override;
  // Speak with the text's kind: lyric lines give way to other programs' speech (a screen
  // reader's above all); Speak(text, queue) speaks a status text.
  //
  // Every status text answers the user, and an answer is heard whole: a lyric line that comes
  // while one is spoken waits for its end instead of cutting it off (whatever its queue), and
  // only the newest waiting line is kept. An answer still cuts off what was spoken before it
  // (queue 0), an older answer included. Stop drops the waiting line. An answer whose end has
  // not come long after it should have (a notice lost by a failing service) holds no line back.
  int Speak(const char16_t* text, int queue, SpeechKind kind);

  // The clock the answer's bound is read on (tests move it by hand).
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  void SetClock(Clock clock) { m_clock = std::move(clock); }
  int Stop() override;
  int Pause() override;
  int Resume() override;

  // The most UTF-16 units of one text that are spoken: a lyric line can be megabytes long, and
  // nobody listens to more than a few minutes of one.
  static constexpr size_t kMaxSpokenUnits = 2000;

  // The engine that owns the current voice; null before Init or without engines.
  CMorvSAPIBase* CurrentEngine() const { return m_current; }

private:
  // Speaks on the current engine, with the text's kind where the engine knows kinds.
  int SpeakNow(const char16_t* text, int queue, SpeechKind kind);
  // After an answer of length UTF-16 units was handed to the current engine: it is spoken until
  // the engine falls silent, or its bound has passed.
  void NoteAnswer(size_t length);
  static constexpr std::chrono::milliseconds kAnswerBoundBase{3000};
  static constexpr std::chrono::milliseconds kAnswerBoundPerUnit{500};
  static constexpr size_t kStepTextUnits = 8;  // "100最快" and the like
  bool AnswerSpeaking();
  // An engine's text ended: once the answer has ended, the waiting line is spoken.
  void OnTextEnded(CMorvSAPIBase* engine);
  void ForgetAnswer();
  // Runs a step that may speak its status text, and notes that text as an answer.
  int StepAnswer(int (CMorvSAPIBase::*step)());

  // Translates a global voice number into its engine and local number; false when out of range.
  bool LocateVoice(unsigned global, CMorvSAPIBase** engine, unsigned* local);

  EngineFactory m_makeSapi4;
  EngineFactory m_makeSapi5;
  CMorvSAPIBase* m_current = nullptr;
  std::unique_ptr<CMorvSAPIBase> m_sapi4;
  std::unique_ptr<CMorvSAPIBase> m_sapi5;
  SpeechDoneFn m_doneCallback = nullptr;
  unsigned m_voiceIndex = 0;
  unsigned m_deviceIndex = 0;
  CMorvSAPIBase* m_answerEngine = nullptr;  // the engine speaking an answer, null when none
  std::chrono::steady_clock::time_point m_answerDeadline;
  Clock m_clock = [] { return std::chrono::steady_clock::now(); };
  std::optional<std::u16string> m_waitingLine;
  int m_waitingQueue = 0;
};
