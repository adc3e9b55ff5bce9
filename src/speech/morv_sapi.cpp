// The speech facade: one voice list over both engines, every other call forwarded to the engine
// that owns the current voice.
#include "speech/morv_sapi.h"

#include <string>

#include "speech/morv_sapi_common.h"

namespace {
// Text answers of the facade's own (one per operation, shared by all facades).
const char16_t kEmptyText[] = u"";
std::u16string s_switchDeviceText;
}  // namespace

void CMorvSAPI::SetEngineFactories(EngineFactory sapi4, EngineFactory sapi5) {
  m_makeSapi4 = std::move(sapi4);
  m_makeSapi5 = std::move(sapi5);
}

int CMorvSAPI::Init() {
  m_current = nullptr;
  m_sapi4.reset();
  m_sapi5.reset();
  m_doneCallback = nullptr;
  m_voiceIndex = 0;
  m_deviceIndex = 0;

  if (m_makeSapi4) {
    std::unique_ptr<CMorvSAPIBase> engine = m_makeSapi4();
    if (engine && engine->Init()) {
      m_sapi4 = std::move(engine);
      m_current = m_sapi4.get();
    }
  }
  if (m_makeSapi5) {
    std::unique_ptr<CMorvSAPIBase> engine = m_makeSapi5();
    if (engine && engine->Init()) {
      m_sapi5 = std::move(engine);
      if (!m_current) m_current = m_sapi5.get();
    }
  }
  if (!m_current) return 0;
  m_voiceIndex = 1;
  m_deviceIndex = 0;
  return 1;
}

bool CMorvSAPI::LocateVoice(unsigned global, CMorvSAPIBase** engine, unsigned* local) {
  const unsigned count4 = m_sapi4 ? m_sapi4->GetVoiceCount() : 0;
  const unsigned count5 = m_sapi5 ? m_sapi5->GetVoiceCount() : 0;
  if (global == 0) return false;
  if (global <= count4) {
    *engine = m_sapi4.get();
    *local = global;
    return true;
  }
  // Compared by subtraction so that counts near the top of the range cannot wrap.
  if (global - count4 <= count5) {
    *engine = m_sapi5.get();
    *local = global - count4;
    return true;
  }
  return false;
}

int CMorvSAPI::SetDoneCallback(SpeechDoneFn fn) {
  if (!m_current) return 0;
  const int answer = m_current->SetDoneCallback(fn);
  if (answer) m_doneCallback = fn;
  return answer;
}

int CMorvSAPI::SetDevice(unsigned index) {
  if (!m_current) return 0;
  const int answer = m_current->SetDevice(index);
  if (answer) m_deviceIndex = index;
  return answer;
}

int CMorvSAPI::GetDevice(int* index) { return m_current ? m_current->GetDevice(index) : 0; }

unsigned CMorvSAPI::GetDeviceCount() { return m_current ? m_current->GetDeviceCount() : 0; }

const char16_t* CMorvSAPI::GetDeviceName(unsigned index) {
  return m_current ? m_current->GetDeviceName(index) : kEmptyText;
}

int CMorvSAPI::CopyDeviceName(unsigned index, char16_t* buf, unsigned size) {
  return m_current ? m_current->CopyDeviceName(index, buf, size) : 0;
}

const char16_t* CMorvSAPI::SwitchDevice(int forward) {
  if (!m_current) return kEmptyText;
  const char16_t* text = m_current->SwitchDevice(forward);
  s_switchDeviceText = text ? text : u"";
  int index = 0;
  if (m_current->GetDevice(&index)) m_deviceIndex = static_cast<unsigned>(index);
  return s_switchDeviceText.c_str();
}

int CMorvSAPI::SetSpeed(unsigned percent) { return m_current ? m_current->SetSpeed(percent) : 0; }
int CMorvSAPI::GetSpeed(int* percent) { return m_current ? m_current->GetSpeed(percent) : 0; }
int CMorvSAPI::SpeedUp() { return m_current ? m_current->SpeedUp() : 0; }
int CMorvSAPI::SpeedDown() { return m_current ? m_current->SpeedDown() : 0; }
int CMorvSAPI::SetPitch(unsigned percent) { return m_current ? m_current->SetPitch(percent) : 0; }
int CMorvSAPI::GetPitch(int* percent) { return m_current ? m_current->GetPitch(percent) : 0; }
int CMorvSAPI::PitchUp() { return m_current ? m_current->PitchUp() : 0; }
int CMorvSAPI::PitchDown() { return m_current ? m_current->PitchDown() : 0; }
int CMorvSAPI::SetVolume(unsigned percent) { return m_current ? m_current->SetVolume(percent) : 0; }
int CMorvSAPI::GetVolume(int* percent) { return m_current ? m_current->GetVolume(percent) : 0; }
int CMorvSAPI::VolumeUp() { return m_current ? m_current->VolumeUp() : 0; }
int CMorvSAPI::VolumeDown() { return m_current ? m_current->VolumeDown() : 0; }

unsigned CMorvSAPI::GetVoiceCount() {
  const unsigned count4 = m_sapi4 ? m_sapi4->GetVoiceCount() : 0;
  const unsigned count5 = m_sapi5 ? m_sapi5->GetVoiceCount() : 0;
  return count4 + count5;
}

int CMorvSAPI::SelectVoiceByName(const char16_t* name) {
  const unsigned global = FindVoice(name);
  if (global == 0) return 0;
  SelectVoice(global);
  return 1;
}

int CMorvSAPI::SelectVoice(unsigned index) {
  CMorvSAPIBase* owner = nullptr;
  unsigned local = 0;
  if (!LocateVoice(index, &owner, &local)) return 0;
  m_current->Stop();
  if (!owner->SelectVoice(local)) return 0;
  m_current = owner;
  m_current->SetDoneCallback(m_doneCallback);
  m_voiceIndex = index;
  return 1;
}

unsigned CMorvSAPI::GetVoiceIndex() { return m_voiceIndex; }

const char16_t* CMorvSAPI::GetVoiceName() { return m_current ? m_current->GetVoiceName() : nullptr; }

int CMorvSAPI::CopyVoiceName(char16_t* buf, unsigned size) {
  return m_current ? m_current->CopyVoiceName(buf, size) : 0;
}

const char16_t* CMorvSAPI::GetVoiceNameAt(unsigned index) {
  CMorvSAPIBase* owner = nullptr;
  unsigned local = 0;
  if (!LocateVoice(index, &owner, &local)) return nullptr;
  return owner->GetVoiceNameAt(local);
}

int CMorvSAPI::CopyVoiceNameAt(unsigned index, char16_t* buf, unsigned size) {
  CMorvSAPIBase* owner = nullptr;
  unsigned local = 0;
  if (!LocateVoice(index, &owner, &local)) return 0;
  return owner->CopyVoiceNameAt(local, buf, size);
}

unsigned CMorvSAPI::FindVoice(const char16_t* text) {
  if (!text) return 0;
  const unsigned count4 = m_sapi4 ? m_sapi4->GetVoiceCount() : 0;
  const unsigned count5 = m_sapi5 ? m_sapi5->GetVoiceCount() : 0;
  if (count4 != 0) {
    const unsigned found = m_sapi4->FindVoice(text);
    if (found != 0) return found;
  }
  if (count5 != 0) {
    const unsigned found = m_sapi5->FindVoice(text);
    if (found != 0) return count4 + found;
  }
  return 0;
}

int CMorvSAPI::SwitchVoice(int forward) {
  const unsigned count = GetVoiceCount();
  const unsigned cur = m_voiceIndex;
  if (cur == 0) return 0;
  if (!SelectVoice(NextVoiceIndex(cur, count, forward != 0))) return 0;
  return SetDevice(m_deviceIndex) ? 1 : 0;
}

int CMorvSAPI::Speak(const char16_t* text, int queue) { return Speak(text, queue, SpeechKind::kStatus); }

int CMorvSAPI::Speak(const char16_t* text, int queue, SpeechKind kind) {
  if (!m_current) return 0;
  auto* kinds = dynamic_cast<CMorvSpeechKinds*>(m_current);
  auto speak = [&](const char16_t* spoken) {
    return kinds ? kinds->SpeakKind(spoken, queue, kind) : m_current->Speak(spoken, queue);
  };
  size_t length = 0;
  while (text && length <= kMaxSpokenUnits && text[length] != 0) ++length;
  if (length <= kMaxSpokenUnits) return speak(text);
  // Cut where a whole character ends.
  size_t cut = kMaxSpokenUnits;
  if (text[cut - 1] >= 0xD800 && text[cut - 1] <= 0xDBFF) --cut;
  const std::u16string head(text, cut);
  return speak(head.c_str());
}
int CMorvSAPI::Stop() { return m_current ? m_current->Stop() : 0; }
int CMorvSAPI::Pause() { return m_current ? m_current->Pause() : 0; }
int CMorvSAPI::Resume() { return m_current ? m_current->Resume() : 0; }
