// The speech engine over the desktop's speech service: percentage scales, steps of 5 with their
// spoken status texts, voice numbering over the voice tokens, and the output-device operations.
#include "speech/morv_sapi5.h"

#include <algorithm>
#include <string>

#include "speech/morv_sapi_common.h"

using namespace sapi5;

namespace {

// Text answers, one per operation, shared by all engines of this class.
const char16_t kEmptyText[] = u"";
std::u16string s_deviceNameText;
std::u16string s_switchDeviceText;
std::u16string s_voiceNameText;
std::u16string s_voiceNameAtText;

}  // namespace

CMorvSAPI5::CMorvSAPI5(std::unique_ptr<Sapi5Platform> platform) : m_platform(std::move(platform)) {}

// The steps build on each other: the voice must exist before it can report here, and the audio
// output and the voice list must be there before SelectVoice uses them. The done callback is
// cleared, so it has to be set after Init.
int CMorvSAPI5::Init() {
  m_doneCallback = nullptr;
  m_deviceIndex = 0;
  m_voiceIndex = 0;
  m_pitch = 50;

  m_platform->Initialize();
  m_voice = m_platform->CreateVoice();
  if (!m_voice) return 0;
  if (!m_voice->SetNotifyCallbackInterface(this)) return 0;
  // Only the end of a stream is asked for, which lets NotifyCallback count each notice as one
  // finished text.
  if (!m_voice->SetInterest(kEventEndInputStream, kEventEndInputStream)) return 0;
  m_audioOut = m_platform->CreateAudioOut();
  if (!m_audioOut) return 0;
  {
    // The category is needed only to get the token list, which is kept after it is gone.
    std::unique_ptr<SpTokenCategory> category = m_platform->CreateTokenCategory();
    if (!category) return 0;
    if (!category->SetId(kVoicesCategoryId, false)) return 0;
    if (!category->EnumTokens(&m_voiceTokens) || !m_voiceTokens) return 0;
  }
  if (!m_voice->SetPriorityOver()) return 0;
  if (SelectVoice(1)) return 1;
  // A service that has not answered yet: its voices join the list when it does.
  return m_platform->VoicesToCome() && GetVoiceCount() == 0 ? 1 : 0;
}

int CMorvSAPI5::SetDoneCallback(SpeechDoneFn fn) {
  if (!fn) return 0;
  m_doneCallback = fn;
  return 1;
}

// The count drops before the callbacks run, so code they call already sees this text as ended. The
// check keeps a notice that comes after Stop has zeroed the count from taking it below zero.
void CMorvSAPI5::NotifyCallback() {
  if (m_pendingTexts > 0) --m_pendingTexts;
  if (m_doneCallback) m_doneCallback();
  if (m_endListener) m_endListener();
}

// The output object is pointed at the device first and then attached to the voice again. The index
// is remembered only when both calls succeed.
int CMorvSAPI5::SetDevice(unsigned index) {
  if (!m_voice) return 0;
  Stop();
  if (!m_audioOut->SetDeviceId(index)) return 0;
  if (!m_voice->SetOutput(m_audioOut.get(), true)) return 0;
  m_deviceIndex = index;
  return 1;
}

int CMorvSAPI5::GetDevice(int* index) {
  *index = static_cast<int>(m_deviceIndex);
  return 1;
}

unsigned CMorvSAPI5::GetDeviceCount() {
  return CountAudioDevices(
      [this](unsigned index, AudioDeviceInfo* info) { return m_platform->QueryAudioDevice(index, info); });
}

// A failure answers the constant empty text and leaves the shared buffer alone, so a pointer from
// an earlier call still reads the old name.
const char16_t* CMorvSAPI5::GetDeviceName(unsigned index) {
  AudioDeviceInfo info;
  if (index >= GetDeviceCount() || !m_platform->QueryAudioDevice(index, &info)) return kEmptyText;
  s_deviceNameText = info.name;
  return s_deviceNameText.c_str();
}

int CMorvSAPI5::CopyDeviceName(unsigned index, char16_t* buf, unsigned size) {
  AudioDeviceInfo info;
  if (index >= GetDeviceCount() || !m_platform->QueryAudioDevice(index, &info)) return 0;
  return CopyName(info.name, buf, size, 1);
}

const char16_t* CMorvSAPI5::SwitchDevice(int forward) {
  // Signed, so that "below count - 1" holds for no index when there are no devices.
  const long long count = GetDeviceCount();
  const long long current = m_deviceIndex;
  long long next;
  // With 3 devices, forward from 2 gives 0 and back from 0 gives 2.
  if (forward)
    next = current < count - 1 ? current + 1 : 0;
  else
    next = current > 0 ? current - 1 : count - 1;
  m_deviceIndex = static_cast<unsigned>(next);

  AudioDeviceInfo info;
  if (!m_platform->QueryAudioDevice(m_deviceIndex, &info)) return kEmptyText;
  // The announced number starts at 1, so device 0 is announced as 1.
  s_switchDeviceText = DeviceStatusText(m_deviceIndex + 1ull, info.name);
  if (!SetDevice(m_deviceIndex)) return kEmptyText;
  return s_switchDeviceText.c_str();
}

// Maps 0 to 100 onto rates -10 to 10. The cast comes before the subtraction because 30 - 50 would
// wrap in unsigned arithmetic. The division drops the remainder: 73 gives 23 / 5 = 4, which
// GetSpeed reads back as 5 x 4 + 50 = 70.
int CMorvSAPI5::SetSpeed(unsigned percent) {
  if (percent > 100 || !m_voice) return 0;
  return m_voice->SetRate((static_cast<long>(percent) - 50) / 5) ? 1 : 0;
}

int CMorvSAPI5::GetSpeed(int* percent) {
  long rate = 0;
  if (!m_voice || !m_voice->GetRate(&rate)) return 0;
  *percent = static_cast<int>(5 * rate + 50);
  return 1;
}

// Keeps two values: the exact percentage for GetPitch and Step, and the scaled one that SpeakKind
// sends with each text. A change is therefore heard from the next text on; 65 gives a setting of
// 3.
int CMorvSAPI5::SetPitch(unsigned percent) {
  if (percent > 100) return 0;
  m_pitch = percent;
  m_pitchSetting = (static_cast<int>(percent) - 50) / 5;
  return 1;
}

int CMorvSAPI5::GetPitch(int* percent) {
  *percent = static_cast<int>(m_pitch);
  return 1;
}

int CMorvSAPI5::SetVolume(unsigned percent) {
  if (percent > 100 || !m_voice) return 0;
  return m_voice->SetVolume(static_cast<uint16_t>(percent)) ? 1 : 0;
}

int CMorvSAPI5::GetVolume(int* percent) {
  uint16_t volume = 0;
  if (!m_voice || !m_voice->GetVolume(&volume)) return 0;
  *percent = volume;
  return 1;
}

int CMorvSAPI5::SpeedUp() { return Step(Setting::Speed, true); }
int CMorvSAPI5::SpeedDown() { return Step(Setting::Speed, false); }
int CMorvSAPI5::PitchUp() { return Step(Setting::Pitch, true); }
int CMorvSAPI5::PitchDown() { return Step(Setting::Pitch, false); }
int CMorvSAPI5::VolumeUp() { return Step(Setting::Volume, true); }
int CMorvSAPI5::VolumeDown() { return Step(Setting::Volume, false); }

// Speed and volume start from what the service reports, pitch from the remembered percentage. A
// speed set to 73 reads as 70, so one step up gives 75, while a pitch of 73 goes to 78.
int CMorvSAPI5::Step(Setting setting, bool up) {
  int base = 0;
  if (setting == Setting::Speed && !GetSpeed(&base)) return 0;
  if (setting == Setting::Volume && !GetVolume(&base)) return 0;
  if (setting == Setting::Pitch) base = static_cast<int>(m_pitch);

  // The ends are clamped: 98 steps up to 100 and 3 steps down to 0. At an end the value is applied
  // and announced again.
  const int next = up ? std::min(base + 5, 100) : std::max(base - 5, 0);
  const unsigned value = static_cast<unsigned>(next);
  int applied = 0;
  const StatusWords* words = nullptr;
  switch (setting) {
    case Setting::Speed:
      applied = SetSpeed(value);
      words = &kSpeedWords;
      break;
    case Setting::Pitch:
      m_pitch = value;  // stored before it is applied
      applied = SetPitch(value);
      words = &kPitchWords;
      break;
    case Setting::Volume:
      applied = SetVolume(value);
      words = &kVolumeWords;
      break;
  }
  if (!applied) return 0;

  // Queue 0 cuts off the status text before it, so quick steps do not pile up. The text is spoken
  // with the new setting.
  Speak(StepStatusText(value, up, *words).c_str(), 0);
  return 1;
}

// The list is asked on each call and the count is not stored, so voices that join later are seen.
// Without a list the answer is 0.
unsigned CMorvSAPI5::GetVoiceCount() {
  unsigned long count = 0;
  if (!m_voiceTokens || !m_voiceTokens->Reset() || !m_voiceTokens->GetCount(&count)) return 0;
  return static_cast<unsigned>(count);
}

int CMorvSAPI5::SelectVoiceByName(const char16_t* name) {
  const unsigned index = FindVoice(name);
  if (index == 0) return 0;
  return SelectVoice(index) ? 1 : 0;
}

// Numbers start at 1 while Item counts from 0. A count above 0 also proves that m_voiceTokens is
// set, so it needs no check of its own. m_voiceIndex changes only after both the voice and its
// output are accepted.
int CMorvSAPI5::SelectVoice(unsigned index) {
  if (index == 0 || index > GetVoiceCount()) return 0;
  std::shared_ptr<SpObjectToken> token;
  if (!m_voiceTokens->Item(index - 1, &token) || !token) return 0;
  if (!m_voice->SetVoice(token)) return 0;
  if (!m_voice->SetOutput(m_audioOut.get(), true)) return 0;
  m_voiceIndex = index;
  return 1;
}

// Answers the remembered number without asking the service; it is 0 until a voice has been
// selected.
unsigned CMorvSAPI5::GetVoiceIndex() { return m_voiceIndex; }

bool CMorvSAPI5::ReadTokenName(const std::shared_ptr<SpObjectToken>& token, std::u16string* name) {
  if (!token) return false;
  std::unique_ptr<SpDataKey> attributes = token->OpenKey(u"Attributes");
  return attributes && attributes->GetStringValue(u"Name", name);
}

// Index 0 stands for the voice in use, which the service is asked for; other numbers go through
// the list. GetVoiceNameAt and CopyVoiceNameAt refuse 0 themselves for that reason.
bool CMorvSAPI5::ReadVoiceName(unsigned index, std::u16string* name) {
  std::shared_ptr<SpObjectToken> token;
  if (index == 0) {
    if (!m_voice || !m_voice->GetVoice(&token)) return false;
  } else {
    if (index > GetVoiceCount() || !m_voiceTokens->Item(index - 1, &token)) return false;
  }
  return ReadTokenName(token, name);
}

const char16_t* CMorvSAPI5::GetVoiceName() {
  // Read into a local first, so a failure leaves the text of an earlier answer intact.
  std::u16string name;
  if (!ReadVoiceName(0, &name)) return nullptr;
  s_voiceNameText = std::move(name);
  return s_voiceNameText.c_str();
}

int CMorvSAPI5::CopyVoiceName(char16_t* buf, unsigned size) {
  std::u16string name;
  if (!ReadVoiceName(0, &name)) return 0;
  // The answer counts the terminator: a name of 5 units gives 6.
  return CopyName(name, buf, size, static_cast<int>(name.size()) + 1);
}

const char16_t* CMorvSAPI5::GetVoiceNameAt(unsigned index) {
  std::u16string name;
  if (index == 0 || !ReadVoiceName(index, &name)) return nullptr;
  s_voiceNameAtText = std::move(name);
  return s_voiceNameAtText.c_str();
}

int CMorvSAPI5::CopyVoiceNameAt(unsigned index, char16_t* buf, unsigned size) {
  std::u16string name;
  if (index == 0 || !ReadVoiceName(index, &name)) return 0;
  return CopyName(name, buf, size, static_cast<int>(name.size()) + 1);
}

unsigned CMorvSAPI5::FindVoice(const char16_t* text) {
  if (!text) return 0;
  // The copy is needed: GetVoiceNameAt overwrites its shared buffer in the loop, and text may be a
  // pointer that method answered earlier.
  const std::u16string haystack(text);
  const unsigned count = GetVoiceCount();
  for (unsigned i = 1; i <= count; ++i) {
    const char16_t* name = GetVoiceNameAt(i);
    if (name && haystack.find(name) != std::u16string::npos) return i;
  }
  return 0;
}

int CMorvSAPI5::SwitchVoice(int forward) {
  const unsigned count = GetVoiceCount();
  const unsigned current = GetVoiceIndex();
  if (current == 0) return 0;
  SelectVoice(NextVoiceIndex(current, count, forward != 0));
  return 1;
}

int CMorvSAPI5::Speak(const char16_t* text, int queue) { return SpeakKind(text, queue, SpeechKind::kStatus); }

int CMorvSAPI5::SpeakKind(const char16_t* text, int queue, SpeechKind kind) {
  if (!m_voice || !text) return 0;
  // Copied before Stop.
  const std::u16string spoken(text);
  if (queue == 0) Stop();
  const unsigned flags = kSpeakAsync | (kind == SpeechKind::kLyricLine ? kSpeakPassing : 0u);
  if (!m_voice->Speak(&spoken, flags, m_pitchSetting)) return 0;
  // Counted only once the service has taken the text; NotifyCallback takes it off again when its
  // stream ends. After a queue of 0 the count is 1, because Stop has zeroed it.
  ++m_pendingTexts;
  return 1;
}

// Speaking no text with the purge flag is what silences the voice. SetDevice and a Speak with
// queue 0 come through here too.
int CMorvSAPI5::Stop() {
  if (!m_voice) return 0;
  // Purged texts report no end.
  m_pendingTexts = 0;
  return m_voice->Speak(nullptr, kSpeakAsync | kSpeakPurgeBeforeSpeak, std::nullopt) ? 1 : 0;
}

// Pausing leaves m_pendingTexts as it is, so a paused text still counts as unfinished.
int CMorvSAPI5::Pause() { return m_voice && m_voice->Pause() ? 1 : 0; }
int CMorvSAPI5::Resume() { return m_voice && m_voice->Resume() ? 1 : 0; }
