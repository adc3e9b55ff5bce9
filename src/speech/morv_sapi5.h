// The speech engine over the desktop's speech service: one voice speaks, one audio output picks
// the device, and the voices are the tokens of the voices category, which may grow after Init.
#pragma once

#include <memory>
#include <optional>

#include "platform/sapi5/sapi5_platform.h"
#include "speech/morv_sapi_base.h"

class CMorvSAPI5 : public sapi5::SpNotifyCallback, public CMorvSAPIBase, public CMorvSpeechKinds {
public:
  explicit CMorvSAPI5(std::unique_ptr<sapi5::Sapi5Platform> platform);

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
  int SpeakKind(const char16_t* text, int queue, SpeechKind kind) override;
  // The texts spoken and not yet ended (the voice reports each end once).
  bool Speaking() override { return m_pendingTexts > 0; }
  void SetEndListener(std::function<void()> listener) override { m_endListener = std::move(listener); }
  int Stop() override;
  int Pause() override;
  int Resume() override;

  // The voice's end-of-text event: calls the done callback.
  void NotifyCallback() override;

private:
  enum class Setting { Speed, Pitch, Volume };
  int Step(Setting setting, bool up);
  bool ReadVoiceName(unsigned index, std::u16string* name);  // index 0: the current voice
  bool ReadTokenName(const std::shared_ptr<sapi5::SpObjectToken>& token, std::u16string* name);

  std::unique_ptr<sapi5::Sapi5Platform> m_platform;
  SpeechDoneFn m_doneCallback = nullptr;
  std::function<void()> m_endListener;
  unsigned m_pendingTexts = 0;
  std::unique_ptr<sapi5::SpVoice> m_voice;
  std::unique_ptr<sapi5::SpAudioOut> m_audioOut;
  std::unique_ptr<sapi5::SpEnumTokens> m_voiceTokens;
  unsigned m_deviceIndex = 0;
  // The pitch that goes with every spoken text (-10..10); empty until the first SetPitch. It
  // travels beside the text as a setting, never as markup inside it, so a text is always read
  // as written.
  std::optional<int> m_pitchSetting;
  unsigned m_voiceIndex = 0;
  unsigned m_pitch = 50;
};
