// The speech facade: one voice list over both engines, every other call forwarded to the engine
// that owns the current voice.
#include "speech/morv_sapi.h"

#include <algorithm>
#include <string>

#include "speech/morv_sapi_common.h"

namespace {
// Text answers of the facade's own (one per operation, shared by all facades).
const char16_t kEmptyText[] = u"";
// Keeps SwitchDevice's answer alive after the call. The next switch on any facade that has an
// engine overwrites it.
std::u16string s_switchDeviceText;
}  // namespace

// m_current is cleared first, so an engine that reports an end while it is destroyed no longer
// matches it and OnTextEnded returns at once.
CMorvSAPI::~CMorvSAPI() {
  m_current = nullptr;
  m_sapi4.reset();
  m_sapi5.reset();
}

void CMorvSAPI::SetEngineFactories(EngineFactory sapi4, EngineFactory sapi5) {
  m_makeSapi4 = std::move(sapi4);
  m_makeSapi5 = std::move(sapi5);
}

// Starts afresh with the factories set before. An engine is kept only if its own Init succeeds,
// and one is enough; m_sapi4 becomes current if both start. Without any engine the answer is 0 and
// the voice index stays 0.
int CMorvSAPI::Init() {
  m_current = nullptr;
  m_sapi4.reset();
  m_sapi5.reset();
  m_doneCallback = nullptr;
  m_voiceIndex = 0;
  m_deviceIndex = 0;
  ForgetAnswer();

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
  // Each listener passes its own engine, so OnTextEnded can tell the current one from the other.
  // It also holds this facade's address, so the facade must not move while the engines live.
  for (CMorvSAPIBase* engine : {m_sapi4.get(), m_sapi5.get()})
    if (auto* kinds = dynamic_cast<CMorvSpeechKinds*>(engine))
      kinds->SetEndListener([this, engine] { OnTextEnded(engine); });
  m_voiceIndex = 1;
  m_deviceIndex = 0;
  return 1;
}

// Called right after an answer went to the engine, because it asks whether that engine is speaking
// now. Only an engine that offers CMorvSpeechKinds can tell; with any other, no answer is tracked
// and lyric lines are not held back.
void CMorvSAPI::NoteAnswer(size_t length) {
  auto* kinds = dynamic_cast<CMorvSpeechKinds*>(m_current);
  m_answerEngine = kinds && kinds->Speaking() ? m_current : nullptr;
  // Far longer than any voice takes to say it, at the slowest speed.
  m_answerDeadline = m_clock() + kAnswerBoundBase + kAnswerBoundPerUnit * length;
  // A line that waited for an answer that could not be spoken waits no longer.
  if (!m_answerEngine) OnTextEnded(m_current);
}

bool CMorvSAPI::AnswerSpeaking() {
  if (!m_answerEngine || m_answerEngine != m_current) return false;
  // Without this bound, an engine that went on reporting speech would hold back lyric lines for
  // good.
  if (m_clock() > m_answerDeadline) {
    m_answerEngine = nullptr;
    return false;
  }
  auto* kinds = dynamic_cast<CMorvSpeechKinds*>(m_current);
  return kinds && kinds->Speaking();
}

// Sends the held lyric line once the current engine is done with the answer. An end reported by
// the other engine, or while the answer still sounds, changes nothing.
void CMorvSAPI::OnTextEnded(CMorvSAPIBase* engine) {
  if (engine != m_current || AnswerSpeaking()) return;
  m_answerEngine = nullptr;
  if (!m_waitingLine) return;
  // The line is taken out before it is spoken, so an end reported during SpeakNow cannot send it
  // twice.
  const std::u16string line = std::move(*m_waitingLine);
  m_waitingLine.reset();
  SpeakNow(line.c_str(), m_waitingQueue, SpeechKind::kLyricLine);
}

void CMorvSAPI::ForgetAnswer() {
  m_answerEngine = nullptr;
  m_waitingLine.reset();
}

// The facade does not see the text an engine says for a step, so kStepTextUnits stands in for its
// length in the deadline.
int CMorvSAPI::StepAnswer(int (CMorvSAPIBase::*step)()) {
  if (!m_current) return 0;
  const int answer = (m_current->*step)();
  NoteAnswer(kStepTextUnits);
  return answer;
}

// Global voice numbers start at 1 and run through m_sapi4's voices, then m_sapi5's. With 3 and 2
// voices, 3 is the first engine's voice 3, 4 is the second engine's voice 1, and 0 and 6 are
// refused. On refusal the outputs are left untouched.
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
  // Kept only when accepted, so that SelectVoice can hand it to the engine it changes to.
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
  // Read back from the engine, since SwitchVoice sets this device again after a change of voice.
  if (m_current->GetDevice(&index)) m_deviceIndex = static_cast<unsigned>(index);
  return s_switchDeviceText.c_str();
}

int CMorvSAPI::SetSpeed(unsigned percent) { return m_current ? m_current->SetSpeed(percent) : 0; }
int CMorvSAPI::GetSpeed(int* percent) { return m_current ? m_current->GetSpeed(percent) : 0; }
int CMorvSAPI::SpeedUp() { return StepAnswer(&CMorvSAPIBase::SpeedUp); }
int CMorvSAPI::SpeedDown() { return StepAnswer(&CMorvSAPIBase::SpeedDown); }
int CMorvSAPI::SetPitch(unsigned percent) { return m_current ? m_current->SetPitch(percent) : 0; }
int CMorvSAPI::GetPitch(int* percent) { return m_current ? m_current->GetPitch(percent) : 0; }
int CMorvSAPI::PitchUp() { return StepAnswer(&CMorvSAPIBase::PitchUp); }
int CMorvSAPI::PitchDown() { return StepAnswer(&CMorvSAPIBase::PitchDown); }
int CMorvSAPI::SetVolume(unsigned percent) { return m_current ? m_current->SetVolume(percent) : 0; }
int CMorvSAPI::GetVolume(int* percent) { return m_current ? m_current->GetVolume(percent) : 0; }
int CMorvSAPI::VolumeUp() { return StepAnswer(&CMorvSAPIBase::VolumeUp); }
int CMorvSAPI::VolumeDown() { return StepAnswer(&CMorvSAPIBase::VolumeDown); }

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
  // m_current is not null here: a voice was located, so an engine exists, and Init makes one
  // current whenever any exists. Speech is stopped even if the owner then refuses the voice; the
  // current engine and index stay as they were in that case.
  m_current->Stop();
  ForgetAnswer();
  if (!owner->SelectVoice(local)) return 0;
  m_current = owner;
  // The new owner may not have had the callback yet, as SetDoneCallback reaches only the engine
  // current at the time.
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

// A match in m_sapi4 wins over one in m_sapi5. The second engine's number is shifted to a global
// one: with 3 voices in the first, its voice 2 is answered as 5. 0 means not found.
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
  // The voice may belong to the other engine, which has not been told the device. If the device is
  // refused the answer is 0, though the voice has already changed.
  return SetDevice(m_deviceIndex) ? 1 : 0;
}

int CMorvSAPI::Speak(const char16_t* text, int queue) { return Speak(text, queue, SpeechKind::kStatus); }

int CMorvSAPI::Speak(const char16_t* text, int queue, SpeechKind kind) {
  if (!m_current) return 0;
  // Counting stops one unit past the limit, which is enough to know the text is too long without
  // reading all of it. A null text counts as 0.
  size_t length = 0;
  while (text && length <= kMaxSpokenUnits && text[length] != 0) ++length;
  // Declared outside the block because text may point into it until the function returns.
  std::u16string head;
  if (length > kMaxSpokenUnits) {
    // Cut where a whole character ends.
    size_t cut = kMaxSpokenUnits;
    // A unit from 0xD800 to 0xDBFF is the first half of a surrogate pair whose second half would
    // fall past the cut, so it goes too.
    if (text[cut - 1] >= 0xD800 && text[cut - 1] <= 0xDBFF) --cut;
    head.assign(text, cut);
    text = head.c_str();
  }
  if (kind == SpeechKind::kLyricLine && AnswerSpeaking()) {
    // Copied, as the line is spoken after this call returns. Only the newest line is held: a later
    // one replaces it. The answer 1 means taken, not yet spoken.
    m_waitingLine = text ? std::u16string(text) : std::u16string();
    m_waitingQueue = queue;
    return 1;
  }
  const int answer = SpeakNow(text, queue, kind);
  // Comes after SpeakNow, since NoteAnswer asks whether the engine speaks. The length may be one
  // past the limit here, hence the min.
  if (kind == SpeechKind::kStatus) NoteAnswer(std::min(length, kMaxSpokenUnits));
  return answer;
}

// Needs a current engine; callers check that first. An engine without CMorvSpeechKinds gets the
// text without its kind.
int CMorvSAPI::SpeakNow(const char16_t* text, int queue, SpeechKind kind) {
  auto* kinds = dynamic_cast<CMorvSpeechKinds*>(m_current);
  return kinds ? kinds->SpeakKind(text, queue, kind) : m_current->Speak(text, queue);
}

int CMorvSAPI::Stop() {
  // Done before the engine stops, so an end reported by the stop finds no held line to speak.
  ForgetAnswer();
  return m_current ? m_current->Stop() : 0;
}
int CMorvSAPI::Pause() { return m_current ? m_current->Pause() : 0; }
int CMorvSAPI::Resume() { return m_current ? m_current->Resume() : 0; }
