// The older engine: devices, voices (modes) and speaking. Speed, pitch and volume are in
// morv_sapi4_attributes.cpp.
#include "speech/morv_sapi4.h"

#include "speech/morv_sapi_common.h"

namespace {

// Text answers, one per operation, shared by all engines of this class.
std::u16string s_deviceNameText;
std::u16string s_switchDeviceText;
std::u16string s_voiceNameText;
std::u16string s_voiceNameAtText;

// A null text becomes an empty view, since building a view from a null pointer is undefined.
std::u16string_view View(const char16_t* text) {
  return text ? std::u16string_view(text) : std::u16string_view();
}

// The voice-name copies answer length + 1 whether or not the name was written.
int CopyVoiceNameOut(const std::u16string& name, char16_t* buf, unsigned size) {
  return CopyName(name, buf, size, int(name.size()) + 1);
}

}  // namespace

CMorvSAPI4::CMorvSAPI4(std::shared_ptr<ITtsRuntime> runtime, DeviceQuery queryDevice)
    : m_runtime(std::move(runtime)), m_queryDevice(std::move(queryDevice)) {}

// The program never closes its last mode; an engine destroyed early (tests) lets its objects go.
CMorvSAPI4::~CMorvSAPI4() {
  m_attributes = nullptr;
  m_central.reset();
}

// Can run again on an engine in use: it drops what the former run opened, the central before the
// sinks it reports to. The done callback is forgotten too, so it has to be set after Init, while
// the end listener stays. Success needs a first voice that opens.
int CMorvSAPI4::Init() {
  m_enum.reset();
  m_central.reset();
  m_attributes = nullptr;
  m_audioDest.reset();
  m_notify.reset();
  m_bufNotify.reset();
  m_registerKey = 0;
  m_doneCallback = nullptr;
  m_deviceIndex = 0;
  if (!m_runtime) return 0;
  m_enum = m_runtime->CreateEnum();
  if (!m_enum) return 0;
  m_audioDest = m_runtime->CreateAudioDest();
  if (!m_audioDest) return 0;
  return SelectVoice(1) ? 1 : 0;
}

// The open mode's sink gets the function at once; the remembered copy goes to the sink of each
// mode opened later.
int CMorvSAPI4::SetDoneCallback(SpeechDoneFn fn) {
  if (!fn) return 0;
  if (m_notify) m_notify->SetDoneCallback(fn);
  m_doneCallback = fn;
  return 1;
}

// Stop's answer is ignored: it is 0 when no mode is open, and the device can still be set then.
// The index is remembered only after the destination accepts it.
int CMorvSAPI4::SetDevice(unsigned index) {
  Stop();
  if (!m_audioDest || TtsFailed(m_audioDest->DeviceNumSet(index))) return 0;
  m_deviceIndex = index;
  return 1;
}

int CMorvSAPI4::GetDevice(int* index) {
  *index = int(m_deviceIndex);
  return 1;
}

unsigned CMorvSAPI4::GetDeviceCount() {
  return CountAudioDevices(m_queryDevice);
}

// The pointer leads to a buffer shared by the engines of this class, so the text lasts only until
// the next call of this method on any of them.
const char16_t* CMorvSAPI4::GetDeviceName(unsigned index) {
  AudioDeviceInfo info;
  if (index < GetDeviceCount() && m_queryDevice(index, &info)) s_deviceNameText = info.name;
  else s_deviceNameText.clear();
  return s_deviceNameText.c_str();
}

int CMorvSAPI4::CopyDeviceName(unsigned index, char16_t* buf, unsigned size) {
  AudioDeviceInfo info;
  if (index >= GetDeviceCount() || !m_queryDevice(index, &info)) return 0;
  return CopyName(info.name, buf, size, 1);
}

const char16_t* CMorvSAPI4::SwitchDevice(int forward) {
  const unsigned count = GetDeviceCount();
  const unsigned r = m_deviceIndex;
  // With no devices at all the index stays 0 (the default output) instead of wrapping to
  // count - 1 = UINT_MAX, which would leave every later voice unable to open.
  unsigned next = 0;
  if (count > 0) {
    // With 3 devices, forward from 2 gives 0 and back from 0 gives 2.
    if (forward) next = r < count - 1 ? r + 1 : 0;
    else next = r > 0 ? r - 1 : count - 1;
  }
  // The index moves before the device is tried, so after a failure the next call goes on from
  // here.
  m_deviceIndex = next;
  AudioDeviceInfo info;
  if (!m_queryDevice(next, &info)) {
    s_switchDeviceText.clear();
    return s_switchDeviceText.c_str();
  }
  s_switchDeviceText = DeviceStatusText(next + 1ull, info.name);
  if (!SetDevice(next)) s_switchDeviceText.clear();
  return s_switchDeviceText.c_str();
}

// Each call refills m_modes from the start of the enumeration; the methods that read m_modes call
// this first.
unsigned CMorvSAPI4::GetVoiceCount() {
  if (!m_enum || TtsFailed(m_enum->Reset())) return 0;
  unsigned fetched = 0;
  if (TtsFailed(m_enum->Next(kMaxModes, m_modes.data(), &fetched))) return 0;
  return fetched;
}

int CMorvSAPI4::SelectVoiceByName(const char16_t* name) {
  const unsigned i = FindVoice(name);
  if (i == 0) return 0;
  return SelectVoice(i) ? 1 : 0;
}

// Numbers start at 1, so voice 3 is m_modes[2]. If the open mode cannot be closed it stays
// current; once it is closed, a later failure does not bring it back.
int CMorvSAPI4::SelectVoice(unsigned index) {
  if (index == 0 || index > GetVoiceCount()) return 0;
  if (m_central && !CloseMode()) return 0;
  std::shared_ptr<IAudioDest> dest = m_runtime->CreateAudioDest();
  if (!dest) return 0;
  m_audioDest = std::move(dest);
  if (TtsFailed(m_enum->Select(m_modes[index - 1].modeId, &m_central, m_audioDest))) return 0;
  return OpenMode() ? 1 : 0;
}

// Expects a central and a new destination from SelectVoice. The attributes come first because
// ReadRanges works on them, and the sinks get their functions before Register makes them
// reachable.
bool CMorvSAPI4::OpenMode() {
  if (TtsFailed(m_central->QueryAttributes(&m_attributes)) || !m_attributes) {
    m_attributes = nullptr;
    return false;
  }
  ReadRanges();
  m_bufNotify = std::make_unique<CMorvBufNotify>();
  m_notify = std::make_unique<CMorvNotify>();
  m_notify->SetDoneCallback(m_doneCallback);
  m_notify->SetEndListener(m_endListener);
  if (m_central->Register(m_notify.get(), &m_registerKey) != kTtsOk) return false;
  // The destination is new, so the remembered device has to be set on it again.
  return SetDevice(m_deviceIndex) != 0;
}

// The order matters: a failing reset leaves the mode whole, and the central is unregistered and
// destroyed while the sinks still exist, because it was given plain pointers to them.
bool CMorvSAPI4::CloseMode() {
  if (TtsFailed(m_central->AudioReset())) return false;
  m_central->UnRegister(m_registerKey);
  m_registerKey = 0;
  m_attributes = nullptr;
  m_central.reset();
  m_notify.reset();
  m_bufNotify.reset();
  m_audioDest.reset();
  return true;
}

// The open mode is matched by name: the first listed name found inside the open one decides. 0
// means that no mode is open or none matched.
unsigned CMorvSAPI4::GetVoiceIndex() {
  TtsModeInfo open;
  if (!m_central || TtsFailed(m_central->ModeGet(&open))) return 0;
  const unsigned count = GetVoiceCount();
  for (unsigned i = 0; i < count; ++i)
    if (open.modeName.find(m_modes[i].modeName) != std::u16string::npos) return i + 1;
  return 0;
}

const char16_t* CMorvSAPI4::GetVoiceName() {
  TtsModeInfo open;
  if (!m_central || TtsFailed(m_central->ModeGet(&open))) return nullptr;
  s_voiceNameText = open.modeName;
  return s_voiceNameText.c_str();
}

int CMorvSAPI4::CopyVoiceName(char16_t* buf, unsigned size) {
  TtsModeInfo open;
  if (!m_central || TtsFailed(m_central->ModeGet(&open))) return 0;
  return CopyVoiceNameOut(open.modeName, buf, size);
}

const char16_t* CMorvSAPI4::GetVoiceNameAt(unsigned index) {
  if (!m_enum || index == 0 || index > GetVoiceCount()) return nullptr;
  s_voiceNameAtText = m_modes[index - 1].modeName;
  return s_voiceNameAtText.c_str();
}

int CMorvSAPI4::CopyVoiceNameAt(unsigned index, char16_t* buf, unsigned size) {
  if (!m_enum || index == 0 || index > GetVoiceCount()) return 0;
  return CopyVoiceNameOut(m_modes[index - 1].modeName, buf, size);
}

// The voice's name is looked for inside text, not the other way round: "use Anna now" finds a
// voice named "Anna". The lowest number wins when several names occur.
unsigned CMorvSAPI4::FindVoice(const char16_t* text) {
  if (!m_central) return 0;
  const std::u16string_view haystack = View(text);
  const unsigned count = GetVoiceCount();
  for (unsigned i = 0; i < count; ++i)
    if (haystack.find(m_modes[i].modeName) != std::u16string_view::npos) return i + 1;
  return 0;
}

int CMorvSAPI4::SwitchVoice(int forward) {
  const unsigned count = GetVoiceCount();
  const unsigned cur = GetVoiceIndex();
  if (cur == 0) return 0;
  SelectVoice(NextVoiceIndex(cur, count, forward != 0));
  return 1;
}

int CMorvSAPI4::Speak(const char16_t* text, int queue) { return SpeakKind(text, queue, SpeechKind::kStatus); }

int CMorvSAPI4::SpeakKind(const char16_t* text, int queue, SpeechKind kind) {
  if (!m_central) return 0;
  const std::u16string copy(View(text));
  if (queue == 0) SetDevice(m_deviceIndex);  // stops what is being spoken
  const uint32_t flags = kind == SpeechKind::kLyricLine ? uint32_t(kTtsTextPassing) : 0u;
  // The size is in bytes and counts the terminator: 2 units give 2 x 2 + 2 = 6. The result is not
  // checked, so 1 means only that the text was handed over.
  m_central->TextData(copy.c_str(), uint32_t(2 * copy.size() + 2), m_bufNotify.get(), flags);
  return 1;
}

bool CMorvSAPI4::Speaking() { return m_central && m_central->Speaking(); }

void CMorvSAPI4::SetEndListener(std::function<void()> listener) {
  m_endListener = std::move(listener);
  if (m_notify) m_notify->SetEndListener(m_endListener);
}

int CMorvSAPI4::Stop() {
  if (!m_central) return 0;
  return TtsFailed(m_central->AudioReset()) ? 0 : 1;
}

int CMorvSAPI4::Pause() {
  if (!m_central) return 0;
  return TtsFailed(m_central->AudioPause()) ? 0 : 1;
}

int CMorvSAPI4::Resume() {
  if (!m_central) return 0;
  return TtsFailed(m_central->AudioResume()) ? 0 : 1;
}
