// The older speech engine: voices are text-to-speech modes of the runtime it is given (eSpeak NG
// in the program). At most one mode is open; opening one gives the central object that speaks,
// its attributes (speed, pitch, volume) and the audio destination that picks the output device.
// Speed, pitch and volume percentages map linearly onto each mode's own ranges; the up/down
// steps are 1 and are announced with a spoken status text. All calls on the UI thread.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>

#include "platform/audio/audio_devices.h"
#include "platform/sapi4/tts_objects.h"
#include "speech/morv_sapi4_notify.h"
#include "speech/morv_sapi_base.h"
#include "speech/morv_sapi_common.h"

class CMorvSAPI4 : public CMorvSAPIBase, public CMorvSpeechKinds {
public:
  // The capability query of an output device (QueryAudioDevice in the program).
  using DeviceQuery = std::function<bool(unsigned index, AudioDeviceInfo* info)>;
  static constexpr unsigned kMaxModes = 80;  // modes beyond these are not seen

  CMorvSAPI4(std::shared_ptr<ITtsRuntime> runtime, DeviceQuery queryDevice);
  ~CMorvSAPI4() override;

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
  bool Speaking() override;
  void SetEndListener(std::function<void()> listener) override;
  int Stop() override;
  int Pause() override;
  int Resume() override;

private:
  using Setter = int (CMorvSAPI4::*)(unsigned);
  bool OpenMode();
  bool CloseMode();
  void ReadRanges();
  // Moves a setting one percent up or down from base and speaks its status text.
  int Step(unsigned base, Setter set, const StatusWords& words, bool up);

  std::shared_ptr<ITtsRuntime> m_runtime;
  DeviceQuery m_queryDevice;

  // Declared before the central, so that the central (which reports to them) goes first.
  std::unique_ptr<CMorvNotify> m_notify;
  std::unique_ptr<CMorvBufNotify> m_bufNotify;
  std::shared_ptr<IAudioDest> m_audioDest;
  std::unique_ptr<ITtsEnum> m_enum;
  std::unique_ptr<ITtsCentral> m_central;
  ITtsAttributes* m_attributes = nullptr;  // belongs to the central
  uint32_t m_registerKey = 0;
  SpeechDoneFn m_doneCallback = nullptr;
  std::function<void()> m_endListener;
  std::array<TtsModeInfo, kMaxModes> m_modes;
  unsigned m_deviceIndex = 0;
  uint32_t m_speed = 0, m_speedMin = 0, m_speedMax = 0;
  uint32_t m_pitch = 0;
  uint16_t m_pitchMin = 0, m_pitchMax = 0;
  uint32_t m_volume = 0, m_volumeMin = 0, m_volumeMax = 0;
};
