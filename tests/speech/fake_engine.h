// A scripted speech engine for tests of code that drives CMorvSAPIBase: it keeps voices, devices
// and settings in plain fields, records every call in `calls` ("SelectVoice(2)", "Stop", ...) and
// answers 0 for any operation named in `failing`.
#pragma once

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "speech/morv_sapi_base.h"

namespace xqtest {

// Runs speech operations as small state changes: typically log the call, check the scripted
// failure, then change a field or copy text out. Voices are numbered from 1, with voiceIndex 0
// meaning none is selected, while devices are numbered from 0. A test fills voices, devices and
// failing, runs the code that uses the engine, then reads calls, spoken and the state fields. An
// operation that logs does so before it can refuse, so calls shows attempts and the fields show
// what took effect. The done callback is stored but not called here, so a test has to call done
// itself.
class FakeEngine : public CMorvSAPIBase {
public:
  FakeEngine(std::vector<std::u16string> voiceNames = {}, std::vector<std::u16string> deviceNames = {})
      : voices(std::move(voiceNames)), devices(std::move(deviceNames)) {}

  // Script.
  std::vector<std::u16string> voices;
  std::vector<std::u16string> devices;
  // Names are matched without arguments, and a failure spreads to operations built on the named
  // one: "SelectVoice" also makes Init and SelectVoiceByName answer 0.
  std::set<std::string> failing;  // operation names that answer 0 (or null / empty text)
  // State the operations change.
  unsigned voiceIndex = 0;
  unsigned deviceIndex = 0;
  SpeechDoneFn done = nullptr;
  int speed = 50, pitch = 50, volume = 100;
  bool paused = false;
  std::vector<std::u16string> spoken;
  std::vector<std::string> calls;

  // Calls recorded since the last ClearCalls.
  void ClearCalls() { calls.clear(); }
  // Compares the whole entry, arguments included: after SelectVoice(2), "SelectVoice(2)" is found
  // and "SelectVoice" is not.
  bool Called(const std::string& call) const {
    for (const auto& c : calls)
      if (c == call) return true;
    return false;
  }

  int Init() override {
    Log("Init");
    if (Fails("Init")) return 0;
    return SelectVoice(1);
  }
  int SetDoneCallback(SpeechDoneFn fn) override {
    Log("SetDoneCallback");
    if (!fn || Fails("SetDoneCallback")) return 0;
    done = fn;
    return 1;
  }
  int SetDevice(unsigned index) override {
    Log("SetDevice(" + std::to_string(index) + ")");
    if (Fails("SetDevice")) return 0;
    deviceIndex = index;
    return 1;
  }
  int GetDevice(int* index) override {
    Log("GetDevice");
    if (Fails("GetDevice")) return 0;
    *index = static_cast<int>(deviceIndex);
    return 1;
  }
  unsigned GetDeviceCount() override { return static_cast<unsigned>(devices.size()); }
  // The pointer leads into m_text, so the next GetDeviceName call replaces the text behind it;
  // copy it to keep it.
  const char16_t* GetDeviceName(unsigned index) override {
    m_text = index < devices.size() ? devices[index] : u"";
    return m_text.c_str();
  }
  int CopyDeviceName(unsigned index, char16_t* buf, unsigned size) override {
    if (index >= devices.size()) return 0;
    return CopyOut(devices[index], buf, size, true);
  }
  // Steps with wrap-around: with two devices, forward from 1 goes to 0 and backward from 0 goes to
  // 1. An empty list or a scripted failure gives empty text and leaves deviceIndex alone.
  const char16_t* SwitchDevice(int forward) override {
    Log("SwitchDevice(" + std::to_string(forward) + ")");
    const unsigned count = GetDeviceCount();
    if (count == 0 || Fails("SwitchDevice")) return u"";
    deviceIndex = forward ? (deviceIndex + 1 < count ? deviceIndex + 1 : 0)
                          : (deviceIndex > 0 ? deviceIndex - 1 : count - 1);
    // The spoken number counts from 1, so device index 1 named Headphones gives "2Headphones". The
    // digits are ASCII, which is why widening them char by char is enough.
    const std::string number = std::to_string(deviceIndex + 1);
    m_switchText = std::u16string(number.begin(), number.end()) + devices[deviceIndex];
    return m_switchText.c_str();
  }
  int SetSpeed(unsigned p) override { return SetValue("SetSpeed", p, &speed); }
  int GetSpeed(int* p) override { return GetValue("GetSpeed", speed, p); }
  int SpeedUp() override { return Step("SpeedUp", &speed, 5); }
  int SpeedDown() override { return Step("SpeedDown", &speed, -5); }
  int SetPitch(unsigned p) override { return SetValue("SetPitch", p, &pitch); }
  int GetPitch(int* p) override { return GetValue("GetPitch", pitch, p); }
  int PitchUp() override { return Step("PitchUp", &pitch, 5); }
  int PitchDown() override { return Step("PitchDown", &pitch, -5); }
  int SetVolume(unsigned p) override { return SetValue("SetVolume", p, &volume); }
  int GetVolume(int* p) override { return GetValue("GetVolume", volume, p); }
  int VolumeUp() override { return Step("VolumeUp", &volume, 5); }
  int VolumeDown() override { return Step("VolumeDown", &volume, -5); }
  unsigned GetVoiceCount() override { return static_cast<unsigned>(voices.size()); }
  // FindVoice answers 0 for no match, and SelectVoice is then skipped, so an unknown name leaves
  // no entry in calls.
  int SelectVoiceByName(const char16_t* name) override {
    const unsigned i = FindVoice(name);
    return i != 0 && SelectVoice(i) ? 1 : 0;
  }
  int SelectVoice(unsigned index) override {
    Log("SelectVoice(" + std::to_string(index) + ")");
    if (index == 0 || index > voices.size() || Fails("SelectVoice")) return 0;
    voiceIndex = index;
    return 1;
  }
  unsigned GetVoiceIndex() override { return voiceIndex; }
  const char16_t* GetVoiceName() override {
    if (voiceIndex == 0 || Fails("GetVoiceName")) return nullptr;
    return voices[voiceIndex - 1].c_str();
  }
  int CopyVoiceName(char16_t* buf, unsigned size) override {
    if (voiceIndex == 0) return 0;
    return CopyOut(voices[voiceIndex - 1], buf, size);
  }
  const char16_t* GetVoiceNameAt(unsigned index) override {
    Log("GetVoiceNameAt(" + std::to_string(index) + ")");
    if (index == 0 || index > voices.size()) return nullptr;
    return voices[index - 1].c_str();
  }
  int CopyVoiceNameAt(unsigned index, char16_t* buf, unsigned size) override {
    Log("CopyVoiceNameAt(" + std::to_string(index) + ")");
    if (index == 0 || index > voices.size()) return 0;
    return CopyOut(voices[index - 1], buf, size);
  }
  // Looks for a voice name inside the given text, not the other way round, and the earliest voice
  // wins: with Anna before Anna Pro, the text "Anna Pro" answers 1. Null counts as empty text.
  unsigned FindVoice(const char16_t* text) override {
    const std::u16string haystack = text ? text : u"";
    for (unsigned i = 0; i < voices.size(); ++i)
      if (haystack.find(voices[i]) != std::u16string::npos) return i + 1;
    return 0;
  }
  // Goes through SelectVoice, so the log shows the wrapped target: forward from 3 of 3 logs
  // "SelectVoice(1)". The answer is 1 whenever a voice was selected beforehand, even if
  // SelectVoice refuses and voiceIndex stays.
  int SwitchVoice(int forward) override {
    const unsigned count = GetVoiceCount();
    if (voiceIndex == 0) return 0;
    SelectVoice(forward ? (voiceIndex < count ? voiceIndex + 1 : 1)
                        : (voiceIndex > 1 ? voiceIndex - 1 : count));
    return 1;
  }
  // The log entry holds the queue argument but not the text; accepted texts go to spoken, so a
  // failed Speak adds to calls alone.
  int Speak(const char16_t* text, int queue) override {
    Log("Speak(" + std::to_string(queue) + ")");
    if (Fails("Speak")) return 0;
    spoken.push_back(text ? text : u"");
    return 1;
  }
  int Stop() override {
    Log("Stop");
    return Fails("Stop") ? 0 : 1;
  }
  int Pause() override {
    Log("Pause");
    if (Fails("Pause")) return 0;
    paused = true;
    return 1;
  }
  int Resume() override {
    Log("Resume");
    if (Fails("Resume")) return 0;
    paused = false;
    return 1;
  }

private:
  bool Fails(const std::string& op) const { return failing.count(op) != 0; }
  void Log(std::string call) { calls.push_back(std::move(call)); }
  // Shared by the three percentage setters. 101 is logged and then refused with the field
  // unchanged; 0 and 100 are both accepted.
  int SetValue(const char* op, unsigned p, int* field) {
    Log(std::string(op) + "(" + std::to_string(p) + ")");
    if (p > 100 || Fails(op)) return 0;
    *field = static_cast<int>(p);
    return 1;
  }
  // Reads are not logged, and a scripted failure leaves the caller's variable untouched.
  int GetValue(const char* op, int value, int* out) {
    if (Fails(op)) return 0;
    *out = value;
    return 1;
  }
  // Limits the result to 0..100 and still answers 1 at a limit: 98 plus 5 becomes 100, 3 minus 5
  // becomes 0.
  int Step(const char* op, int* field, int delta) {
    Log(op);
    if (Fails(op)) return 0;
    *field = std::min(100, std::max(0, *field + delta));
    return 1;
  }
  // Device names answer 1 once written, voice names always their length + 1.
  static int CopyOut(const std::u16string& s, char16_t* buf, unsigned size, bool oneWhenWritten = false) {
    // Sizes count char16_t units with the terminator, so "Anna" needs 5. A buffer of 4 stays
    // unwritten and the answer is 5, which tells the caller what to allocate.
    const unsigned need = static_cast<unsigned>(s.size()) + 1;
    if (!buf || size == 0 || size < need) return static_cast<int>(need);
    std::copy(s.begin(), s.end(), buf);
    buf[s.size()] = u'\0';
    return oneWhenWritten ? 1 : static_cast<int>(need);
  }

  std::u16string m_text;
  std::u16string m_switchText;
};

}  // namespace xqtest
