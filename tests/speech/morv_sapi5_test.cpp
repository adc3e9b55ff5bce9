// The speech-service engine over scripted service objects: the order of Init, the percentage
// scales, the steps with their status texts, voice numbering and names, devices and failures.
#include "speech/morv_sapi5.h"
#include "speech/morv_sapi.h"

#include <gtest/gtest.h>

#include <QString>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

using namespace sapi5;

namespace {

// Both overloads turn UTF-16 into UTF-8 so that failed comparisons and traces print as readable
// text. The pointer overload maps null to "<null>", since building a std::u16string from a null
// pointer is undefined.
std::string Utf8(const std::u16string& text) { return QString::fromStdU16String(text).toStdString(); }
std::string Utf8(const char16_t* text) { return text ? Utf8(std::u16string(text)) : "<null>"; }

// One text the fake voice accepted. An empty pitch means the engine sent none, which the tests
// tell apart from a pitch of 0.
struct SpokenText {
  std::u16string text;
  std::optional<int> pitch;
};

// The two flags give two ways for a voice to have no name: without hasAttributes the token's key
// cannot be opened, without hasName the key opens but holds no "Name" value. Such a voice still
// counts and can be selected.
struct FakeVoiceEntry {
  std::u16string name;
  bool hasAttributes = true;
  bool hasName = true;
};

// Everything the fake service objects share: the script, the state, and the calls in order.
struct FakeService {
  // The scripted lists are read at the time of each call, so a test may change them, or the
  // failing set, after Init and the running engine meets the change.
  std::vector<FakeVoiceEntry> voices;
  std::vector<std::u16string> devices;
  // Holds bare call names without arguments: "SetVoice" makes every SetVoice(n) fail, whatever n
  // is.
  std::set<std::string> failing;
  std::vector<std::string> calls;
  // Not owned. It points at the engine that registered last, so it may be used only while that
  // engine lives.
  SpNotifyCallback* callback = nullptr;
  long rate = 0;
  uint16_t volume = 100;
  unsigned currentToken = 0;  // index + 1 of the token the voice speaks with, 0 for none
  unsigned deviceId = 0;
  std::vector<SpokenText> spoken;

  // Logs the call first and then decides its result, so a failing call still shows up in the log.
  // The lookup uses the part before '(': "SetRate(5)" is looked up as "SetRate", and a name
  // without a bracket is looked up whole because substr accepts npos as length.
  bool Call(const std::string& call) {
    calls.push_back(call);
    return failing.count(call.substr(0, call.find('('))) == 0;
  }
  // Compares whole log entries, arguments included, unlike the failing set: "Purge(3)" is counted,
  // a bare "Purge" would match nothing.
  int Count(const std::string& call) const {
    int n = 0;
    for (const auto& c : calls) n += c == call;
    return n;
  }
};

class FakeKey : public SpDataKey {
public:
  explicit FakeKey(const FakeVoiceEntry& entry) : m_entry(entry) {}
  bool GetStringValue(const std::u16string& name, std::u16string* value) override {
    if (name != u"Name" || !m_entry.hasName) return false;
    *value = m_entry.name;
    return true;
  }

private:
  // A copy, so the key does not depend on the voices list once it is open.
  FakeVoiceEntry m_entry;
};

class FakeToken : public SpObjectToken {
public:
  FakeToken(FakeService* service, unsigned index) : service(service), index(index) {}
  std::unique_ptr<SpDataKey> OpenKey(const std::u16string& name) override {
    // Looked up without a range check at the time of the call, so a test must not shrink voices
    // while a token for a removed entry can still be used.
    const FakeVoiceEntry& entry = service->voices[index];
    if (name != u"Attributes" || !entry.hasAttributes) return nullptr;
    return std::make_unique<FakeKey>(entry);
  }
  FakeService* service;
  unsigned index;
};

class FakeTokenEnum : public SpEnumTokens {
public:
  explicit FakeTokenEnum(FakeService* service) : m_service(service) {}
  bool Reset() override { return m_service->Call("Reset"); }
  bool GetCount(unsigned long* count) override {
    if (!m_service->Call("GetCount")) return false;
    *count = m_service->voices.size();
    return true;
  }
  bool Item(unsigned long index, std::shared_ptr<SpObjectToken>* token) override {
    // Call runs before the range check, so a request past the end is logged too. Indexes here
    // start at 0, while the engine numbers its voices from 1.
    if (!m_service->Call("Item(" + std::to_string(index) + ")") || index >= m_service->voices.size())
      return false;
    *token = std::make_shared<FakeToken>(m_service, static_cast<unsigned>(index));
    return true;
  }

private:
  FakeService* m_service;
};

class FakeCategory : public SpTokenCategory {
public:
  explicit FakeCategory(FakeService* service) : m_service(service) {}
  bool SetId(const std::u16string& id, bool create) override {
    return m_service->Call("SetId(" + Utf8(id) + (create ? ",1)" : ",0)"));
  }
  bool EnumTokens(std::unique_ptr<SpEnumTokens>* tokens) override {
    if (!m_service->Call("EnumTokens")) return false;
    *tokens = std::make_unique<FakeTokenEnum>(m_service);
    return true;
  }

private:
  FakeService* m_service;
};

class FakeAudioOut : public SpAudioOut {
public:
  explicit FakeAudioOut(FakeService* service) : m_service(service) {}
  bool SetDeviceId(unsigned index) override {
    if (!m_service->Call("SetDeviceId(" + std::to_string(index) + ")")) return false;
    m_service->deviceId = index;
    return true;
  }

private:
  FakeService* m_service;
};

// Holds no state of its own: rate, volume, token and spoken texts all live in the shared service,
// where tests read them and where they outlast the voice.
class FakeVoice : public SpVoice {
public:
  explicit FakeVoice(FakeService* service) : s(service) {}
  bool SetNotifyCallbackInterface(SpNotifyCallback* callback) override {
    if (!s->Call("SetNotifyCallbackInterface")) return false;
    s->callback = callback;
    return true;
  }
  bool SetInterest(unsigned events, unsigned queued) override {
    return s->Call("SetInterest(" + std::to_string(events) + "," + std::to_string(queued) + ")");
  }
  bool SetPriorityOver() override { return s->Call("SetPriorityOver"); }
  bool SetOutput(SpAudioOut* output, bool allow) override {
    // A null output or a false allow flag is logged as "SetOutput(bad)", which breaks the exact
    // log comparisons in the Init and device tests. The call itself does not fail for it.
    return s->Call(std::string("SetOutput") + (output && allow ? "" : "(bad)"));
  }
  bool SetVoice(const std::shared_ptr<SpObjectToken>& token) override {
    auto* fake = dynamic_cast<FakeToken*>(token.get());
    if (!s->Call("SetVoice(" + std::to_string(fake ? fake->index : 999) + ")")) return false;
    // Stored one higher so that 0 can stand for no token; GetVoice takes the one off again. Token
    // index 2 is kept as 3, which is also the engine's number for that voice.
    s->currentToken = fake->index + 1;
    return true;
  }
  bool GetVoice(std::shared_ptr<SpObjectToken>* token) override {
    if (!s->Call("GetVoice") || s->currentToken == 0) return false;
    *token = std::make_shared<FakeToken>(s, s->currentToken - 1);
    return true;
  }
  bool Speak(const std::u16string* text, unsigned flags, std::optional<int> pitch) override {
    // A null text is logged under its own name, "Purge", so a test can see when speech is dropped
    // and can make Speak fail without making the purge fail.
    if (!text) return s->Call("Purge(" + std::to_string(flags) + ")");
    if (!s->Call("Speak(" + std::to_string(flags) + ")")) return false;
    // Reached only when the call succeeded, so spoken lists accepted texts while calls lists
    // attempts as well.
    s->spoken.push_back({*text, pitch});
    return true;
  }
  bool Pause() override { return s->Call("Pause"); }
  bool Resume() override { return s->Call("Resume"); }
  bool SetRate(long rate) override {
    if (!s->Call("SetRate(" + std::to_string(rate) + ")")) return false;
    s->rate = rate;
    return true;
  }
  bool GetRate(long* rate) override {
    if (!s->Call("GetRate")) return false;
    *rate = s->rate;
    return true;
  }
  bool SetVolume(uint16_t volume) override {
    if (!s->Call("SetVolume(" + std::to_string(volume) + ")")) return false;
    s->volume = volume;
    return true;
  }
  bool GetVolume(uint16_t* volume) override {
    if (!s->Call("GetVolume")) return false;
    *volume = s->volume;
    return true;
  }

private:
  FakeService* s;
};

// The factory through which the engine gets its service objects. Each object receives the same raw
// FakeService pointer, so the service has to outlive the engine and all it created.
class FakePlatform : public Sapi5Platform {
public:
  explicit FakePlatform(FakeService* service) : s(service) {}
  bool Initialize() override { return s->Call("Initialize"); }
  std::unique_ptr<SpVoice> CreateVoice() override {
    return s->Call("CreateVoice") ? std::make_unique<FakeVoice>(s) : nullptr;
  }
  std::unique_ptr<SpAudioOut> CreateAudioOut() override {
    return s->Call("CreateAudioOut") ? std::make_unique<FakeAudioOut>(s) : nullptr;
  }
  std::unique_ptr<SpTokenCategory> CreateTokenCategory() override {
    return s->Call("CreateTokenCategory") ? std::make_unique<FakeCategory>(s) : nullptr;
  }
  bool QueryAudioDevice(unsigned index, AudioDeviceInfo* info) override {
    // Does not go through Call: device queries stay out of the log, and the failing set has to be
    // checked here by hand. Tests that compare the whole log therefore see only calls that act on
    // the voice or the output.
    if (index >= s->devices.size() || s->failing.count("QueryAudioDevice")) return false;
    info->name = s->devices[index];
    return true;
  }

private:
  FakeService* s;
};

class MorvSapi5 : public ::testing::Test {
protected:
  // Tests that need other voices replace the list before calling Engine(), because Init already
  // selects voice 1 from it.
  void SetUp() override {
    service.voices = {{u"Anna"}, {u"Ann"}, {u"Bob"}};
    service.devices = {u"Speakers", u"Headset"};
  }
  // An engine over the fake service, initialised, with the call log emptied.
  CMorvSAPI5& Engine() {
    // The assignment destroys an earlier engine, so loops may call Engine() once per case and get
    // fresh engine state such as pitch. The service's rate, volume and token carry over; only the
    // two logs are cleared below.
    engine = std::make_unique<CMorvSAPI5>(std::make_unique<FakePlatform>(&service));
    // EXPECT rather than ASSERT, because gtest's fatal assertions can only be used in functions
    // returning void.
    EXPECT_EQ(engine->Init(), 1);
    service.calls.clear();
    service.spoken.clear();
    return *engine;
  }
  int Speed() {
    // Starts outside the 0 to 100 scale, so an answer that was never written cannot pass for a
    // real one.
    int value = -1;
    EXPECT_EQ(engine->GetSpeed(&value), 1);
    return value;
  }

  // Declared before engine on purpose: members are destroyed in reverse order, so the engine and
  // its fakes go while the service they point to still exists.
  FakeService service;
  std::unique_ptr<CMorvSAPI5> engine;
};

// At namespace scope because the done callback is handed over as a plain function, with no object
// to keep a count in. A test must zero it before counting.
int s_doneCalls = 0;
void CountDone() { ++s_doneCalls; }

TEST_F(MorvSapi5, InitMakesTheObjectsInOrderAndSelectsVoiceOne) {
  // Built by hand and not with Engine(), which would empty the log this test is about.
  CMorvSAPI5 e(std::make_unique<FakePlatform>(&service));
  ASSERT_EQ(e.Init(), 1);
  // The order is part of the check. Reset, GetCount, Item(0) and SetVoice(0) come from selecting
  // voice 1, which is index 0 in the enumerator. No SetDeviceId appears, although GetDevice
  // answers 0 afterwards.
  const std::vector<std::string> expected = {
      "Initialize", "CreateVoice", "SetNotifyCallbackInterface", "SetInterest(1,1)", "CreateAudioOut",
      "CreateTokenCategory", "SetId(HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Speech\\Voices,0)",
      "EnumTokens", "SetPriorityOver", "Reset", "GetCount", "Item(0)", "SetVoice(0)", "SetOutput"};
  EXPECT_EQ(service.calls, expected);
  EXPECT_EQ(service.callback, &e);
  EXPECT_EQ(e.GetVoiceIndex(), 1u);
  int value = -1;
  EXPECT_EQ(e.GetDevice(&value), 1);
  EXPECT_EQ(value, 0);
  EXPECT_EQ(e.GetPitch(&value), 1);
  EXPECT_EQ(value, 50);
}

TEST_F(MorvSapi5, InitFailsAtTheFirstFailingStep) {
  for (const char* step : {"CreateVoice", "SetNotifyCallbackInterface", "SetInterest", "CreateAudioOut",
                           "CreateTokenCategory", "SetId", "EnumTokens", "SetPriorityOver", "Item",
                           "SetVoice", "SetOutput", "GetCount"}) {
    SCOPED_TRACE(step);
    // A new service for each step, declared before its engine, so no state from the previous
    // failure is left and the engine is destroyed first.
    FakeService s;
    s.voices = {{u"Anna"}};
    s.failing = {step};
    CMorvSAPI5 e(std::make_unique<FakePlatform>(&s));
    EXPECT_EQ(e.Init(), 0);
  }
  FakeService empty;  // a category without voices: voice 1 cannot be selected
  CMorvSAPI5 e(std::make_unique<FakePlatform>(&empty));
  EXPECT_EQ(e.Init(), 0);
}

// Speed travels as a rate from -10 to 10: (percent - 50) / 5 with integer division, which cuts
// towards zero, and back as rate * 5 + 50. So 43 gives -7 / 5 = -1 and reads back as 45, while 47
// and 53 both give 0 and read back as 50.
TEST_F(MorvSapi5, SpeedAndVolumeScales) {
  CMorvSAPI5& e = Engine();
  struct Case {
    unsigned percent;
    long rate;
    int speed;
  } speeds[] = {{0, -10, 0}, {50, 0, 50}, {100, 10, 100}, {47, 0, 50}, {43, -1, 45}, {53, 0, 50}, {58, 1, 55}};
  for (const Case& c : speeds) {
    EXPECT_EQ(e.SetSpeed(c.percent), 1) << c.percent;
    EXPECT_EQ(service.rate, c.rate) << c.percent;
    EXPECT_EQ(Speed(), c.speed) << c.percent;
  }
  service.calls.clear();
  EXPECT_EQ(e.SetSpeed(101), 0);
  EXPECT_EQ(e.SetVolume(101), 0);
  EXPECT_TRUE(service.calls.empty());  // refused before the voice is asked
  // Still the rate of the last table case, 58, which gives 8 / 5 = 1.
  EXPECT_EQ(service.rate, 1);

  // Volume has no coarser scale behind it: 37 comes back as 37, where speed would have come back
  // in steps of five.
  for (unsigned v : {0u, 37u, 100u}) {
    int value = -1;
    EXPECT_EQ(e.SetVolume(v), 1);
    EXPECT_EQ(e.GetVolume(&value), 1);
    EXPECT_EQ(value, static_cast<int>(v));
  }

  service.failing = {"SetRate", "GetRate", "SetVolume", "GetVolume"};
  int value = -1;
  EXPECT_EQ(e.SetSpeed(50), 0);
  EXPECT_EQ(e.GetSpeed(&value), 0);
  EXPECT_EQ(e.SetVolume(50), 0);
  EXPECT_EQ(e.GetVolume(&value), 0);
  // Neither failing getter touched its output, so a caller must look at the returned 0 and not at
  // the value.
  EXPECT_EQ(value, -1);
}

// The engine keeps the pitch itself and sends it along with each text. GetPitch therefore returns
// the exact percentage, 47 as 47, although the value sent is cut to the -10 to 10 scale just as
// for speed: (43 - 50) / 5 = -1.
TEST_F(MorvSapi5, PitchGoesWithEveryTextOnceSet) {
  CMorvSAPI5& e = Engine();
  ASSERT_EQ(e.Speak(u"before", 1), 1);
  // Until SetPitch is called no pitch is sent at all, even though GetPitch already answers 50.
  // Setting 50 explicitly sends 0 instead.
  EXPECT_EQ(service.spoken.back().pitch, std::nullopt);

  struct Case {
    unsigned percent;
    int pitch;
  } cases[] = {{50, 0}, {0, -10}, {100, 10}, {47, 0}, {43, -1}, {58, 1}};
  for (const Case& c : cases) {
    service.calls.clear();
    ASSERT_EQ(e.SetPitch(c.percent), 1);
    EXPECT_TRUE(service.calls.empty());  // the voice is not called
    int value = -1;
    EXPECT_EQ(e.GetPitch(&value), 1);
    EXPECT_EQ(value, static_cast<int>(c.percent));
    ASSERT_EQ(e.Speak(u"line", 1), 1);
    EXPECT_EQ(service.spoken.back().pitch, c.pitch) << c.percent;
  }
  EXPECT_EQ(e.SetPitch(101), 0);
  int value = -1;
  e.GetPitch(&value);
  // The refused 101 left the last accepted value in place.
  EXPECT_EQ(value, 58);
}

// A step reads the current value, moves it by 5, holds it within 0 to 100, stores it and speaks
// the result. The wording depends on the value reached: pitch 97 goes to 102, is held at 100 and
// gets the text for the top, and a step at a limit still succeeds and speaks.
TEST_F(MorvSapi5, StepsClampAndSpeakTheirStatusTexts) {
  // Inside this test the enumerator Speed hides the fixture's Speed() helper, so the engine's
  // getters are called directly below.
  enum Kind { Speed, Pitch, Volume };
  struct Case {
    Kind kind;
    unsigned start;
    int (CMorvSAPI5::*op)();
    int expected;
    const char16_t* text;
  } cases[] = {
      {Speed, 90, &CMorvSAPI5::SpeedUp, 95, u"95加快"},
      {Speed, 95, &CMorvSAPI5::SpeedUp, 100, u"100最快"},
      {Speed, 100, &CMorvSAPI5::SpeedUp, 100, u"100最快"},
      {Speed, 47, &CMorvSAPI5::SpeedUp, 55, u"55加快"},  // GetSpeed reads 50 after SetSpeed(47)
      {Speed, 50, &CMorvSAPI5::SpeedDown, 45, u"45减慢"},
      {Speed, 5, &CMorvSAPI5::SpeedDown, 0, u"0最慢"},
      {Speed, 0, &CMorvSAPI5::SpeedDown, 0, u"0最慢"},
      {Pitch, 50, &CMorvSAPI5::PitchUp, 55, u"55升高"},
      {Pitch, 97, &CMorvSAPI5::PitchUp, 100, u"100最高"},
      {Pitch, 50, &CMorvSAPI5::PitchDown, 45, u"45降低"},
      {Pitch, 3, &CMorvSAPI5::PitchDown, 0, u"0最低"},
      {Volume, 50, &CMorvSAPI5::VolumeUp, 55, u"55增大"},
      {Volume, 98, &CMorvSAPI5::VolumeUp, 100, u"100最大"},
      {Volume, 50, &CMorvSAPI5::VolumeDown, 45, u"45减小"},
      {Volume, 3, &CMorvSAPI5::VolumeDown, 0, u"0最小"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8(c.text));
    CMorvSAPI5& e = Engine();
    if (c.kind == Speed) e.SetSpeed(c.start);
    if (c.kind == Pitch) e.SetPitch(c.start);
    if (c.kind == Volume) e.SetVolume(c.start);
    // Drops the calls that set the starting value, leaving only those of the step.
    service.calls.clear();

    EXPECT_EQ((e.*c.op)(), 1);
    // Spoken with queue 0: what was being spoken is dropped first.
    ASSERT_GE(service.calls.size(), 2u);
    // The last entry is the Speak of the status text, so the purge has to be the one just before
    // it.
    EXPECT_EQ(service.calls[service.calls.size() - 2], "Purge(3)");
    int value = -1;
    if (c.kind == Speed) e.GetSpeed(&value);
    if (c.kind == Pitch) e.GetPitch(&value);
    if (c.kind == Volume) e.GetVolume(&value);
    EXPECT_EQ(value, c.expected);
    ASSERT_EQ(service.spoken.size(), 1u);
    EXPECT_EQ(Utf8(service.spoken[0].text), Utf8(c.text));
    if (c.kind == Pitch) {
      // The status text already carries the new pitch, so the step stores the value before it
      // speaks: 50 goes up to 55 and is spoken with (55 - 50) / 5 = 1.
      EXPECT_EQ(service.spoken[0].pitch, (c.expected - 50) / 5);
    }
  }
}

// Reading or storing the value decides a step's answer. If either fails the step returns 0 before
// any text is spoken; once the value is stored the answer is 1, even if the text is then refused.
TEST_F(MorvSapi5, StepFailuresSpeakNothing) {
  struct Case {
    const char* failing;
    int (CMorvSAPI5::*op)();
    int answer;
  } cases[] = {
      {"GetRate", &CMorvSAPI5::SpeedUp, 0},    {"SetRate", &CMorvSAPI5::SpeedDown, 0},
      {"GetVolume", &CMorvSAPI5::VolumeUp, 0}, {"SetVolume", &CMorvSAPI5::VolumeDown, 0},
      {"Speak", &CMorvSAPI5::SpeedUp, 1},      // the status text's own failure is not looked at
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failing);
    CMorvSAPI5& e = Engine();
    service.failing = {c.failing};
    EXPECT_EQ((e.*c.op)(), c.answer);
    EXPECT_TRUE(service.spoken.empty());
    service.failing.clear();
  }
}

TEST_F(MorvSapi5, VoiceNamesAndSearch) {
  // Voice 3 has no attributes key and voice 4 no name value. Both keep their numbers, so "Bob" is
  // voice 5 and not 3.
  service.voices = {{u"Anna"}, {u"Ann"}, {u"Hidden", false}, {u"Nameless", true, false}, {u"Bob"}};
  CMorvSAPI5& e = Engine();
  EXPECT_EQ(e.GetVoiceCount(), 5u);
  EXPECT_EQ(Utf8(e.GetVoiceNameAt(1)), "Anna");
  EXPECT_EQ(Utf8(e.GetVoiceNameAt(5)), "Bob");
  // Null covers both cases: 0 and 6 lie outside the range 1 to 5, while 3 and 4 exist but have no
  // name.
  for (unsigned i : {0u, 3u, 4u, 6u}) EXPECT_EQ(e.GetVoiceNameAt(i), nullptr) << i;

  // The search looks for a voice's name in the text, not for the text in a name: "Bob is here"
  // finds "Bob", and "Ann" finds voice 2 although "Anna" contains it. Case matters, nameless
  // voices never match, and empty or null text gives 0, which is no voice number.
  struct Case {
    const char16_t* text;
    unsigned found;
  } cases[] = {{u"Anna", 1}, {u"Ann", 2}, {u"Bob is here", 5}, {u"Hidden Nameless", 0},
               {u"bob", 0},  {u"", 0},    {nullptr, 0}};
  for (const Case& c : cases) EXPECT_EQ(e.FindVoice(c.text), c.found) << Utf8(c.text);

  EXPECT_EQ(e.SelectVoiceByName(u"Bob the voice"), 1);
  EXPECT_EQ(e.GetVoiceIndex(), 5u);
  EXPECT_EQ(e.SelectVoiceByName(u"nobody"), 0);
  // A search without a match leaves the current voice alone.
  EXPECT_EQ(e.GetVoiceIndex(), 5u);
  EXPECT_EQ(Utf8(e.GetVoiceName()), "Bob");

  // The current token without its "Attributes" key, or without a "Name" value: no name.
  for (unsigned broken : {3u, 4u}) {
    ASSERT_EQ(e.SelectVoice(broken), 1);
    EXPECT_EQ(e.GetVoiceName(), nullptr);
    char16_t buf[16];
    EXPECT_EQ(e.CopyVoiceName(buf, 16), 0);
    EXPECT_EQ(e.CopyVoiceNameAt(broken, buf, 16), 0);
  }
  service.failing = {"GetVoice"};
  EXPECT_EQ(e.GetVoiceName(), nullptr);
}

// The answer is the room needed, length plus the closing zero, whether or not anything was
// written: 5 for "Anna". A caller knows the copy happened only if its buffer was not null and its
// size was at least the answer. There is no shortened copy.
TEST_F(MorvSapi5, CopyVoiceNameWritesOnlyWhenItFits) {
  CMorvSAPI5& e = Engine();  // current voice "Anna": length 4
  struct Case {
    bool nullBuffer;
    unsigned size;
    int answer;
    bool written;
  } cases[] = {{false, 4, 5, false}, {false, 5, 5, true}, {false, 16, 5, true}, {true, 16, 5, false}, {false, 0, 5, false}};
  for (const Case& c : cases) {
    char16_t buf[16];
    // The filler makes an untouched buffer recognisable, so the check can tell "not written" from
    // "written".
    std::fill(std::begin(buf), std::end(buf), u'#');
    EXPECT_EQ(e.CopyVoiceName(c.nullBuffer ? nullptr : buf, c.size), c.answer) << c.size;
    // Compares five units, so the closing zero is checked along with the four letters.
    EXPECT_EQ(std::u16string(buf, 5) == std::u16string(u"Anna\0", 5), c.written) << c.size;
    std::fill(std::begin(buf), std::end(buf), u'#');
    EXPECT_EQ(e.CopyVoiceNameAt(2, c.nullBuffer ? nullptr : buf, c.size), 4) << c.size;  // "Ann"
  }
  char16_t buf[8];
  // With three voices, 0 and 4 are just outside the valid numbers; 0 as an answer means there is
  // no name to copy.
  EXPECT_EQ(e.CopyVoiceNameAt(0, buf, 8), 0);
  EXPECT_EQ(e.CopyVoiceNameAt(4, buf, 8), 0);
}

TEST_F(MorvSapi5, SelectAndSwitchVoices) {
  CMorvSAPI5& e = Engine();
  EXPECT_EQ(e.SelectVoice(0), 0);
  EXPECT_EQ(e.SelectVoice(4), 0);
  EXPECT_EQ(service.Count("Purge(3)"), 0);  // selecting never stops speech itself

  EXPECT_EQ(e.SwitchVoice(0), 1);  // before 1 comes the last
  EXPECT_EQ(e.GetVoiceIndex(), 3u);
  // The service's own token agrees with the engine's number, so the switch reached the voice and
  // did not just change a counter.
  EXPECT_EQ(service.currentToken, 3u);
  EXPECT_EQ(e.SwitchVoice(1), 1);  // after the last comes 1
  EXPECT_EQ(e.GetVoiceIndex(), 1u);
  EXPECT_EQ(e.SwitchVoice(1), 1);
  EXPECT_EQ(e.GetVoiceIndex(), 2u);

  // A voice the service refuses: 0, and the engine stays on its voice.
  service.failing = {"SetVoice"};
  EXPECT_EQ(e.SelectVoice(3), 0);
  EXPECT_EQ(e.SwitchVoice(1), 1);  // its own answer does not depend on the selection
  EXPECT_EQ(e.GetVoiceIndex(), 2u);
  // Fails one step earlier than above: the token cannot be fetched, so there is nothing to hand to
  // SetVoice.
  service.failing = {"Item"};
  EXPECT_EQ(e.SelectVoice(1), 0);
  // The count depends on resetting the enumerator first, so a failed Reset reads as zero voices
  // and selecting is refused too.
  service.failing = {"Reset"};
  EXPECT_EQ(e.GetVoiceCount(), 0u);
  EXPECT_EQ(e.SelectVoice(1), 0);
}

// Devices are numbered from 0, unlike voices, but the spoken text of a switch counts from 1:
// device 0 gives "1Speakers".
TEST_F(MorvSapi5, DevicesSwitchAndWrap) {
  CMorvSAPI5& e = Engine();
  EXPECT_EQ(e.GetDeviceCount(), 2u);
  EXPECT_EQ(Utf8(e.GetDeviceName(1)), "Headset");
  EXPECT_EQ(Utf8(e.GetDeviceName(2)), "");
  char16_t buf[8];
  // Answers differ from those of the voice name copies: 1 when the name was written, the size
  // needed when it did not fit (7 letters plus the closing zero make 8), and 0 for a device that
  // does not exist.
  EXPECT_EQ(e.CopyDeviceName(1, buf, 8), 1);
  EXPECT_EQ(Utf8(std::u16string(buf)), "Headset");
  EXPECT_EQ(e.CopyDeviceName(1, buf, 7), 8);
  EXPECT_EQ(e.CopyDeviceName(2, buf, 8), 0);

  ASSERT_EQ(e.SetDevice(1), 1);
  // Speech is dropped first, then the output is pointed at the device, and then the output is
  // given to the voice again.
  EXPECT_EQ(service.calls, (std::vector<std::string>{"Purge(3)", "SetDeviceId(1)", "SetOutput"}));
  EXPECT_EQ(Utf8(e.SwitchDevice(1)), "1Speakers");  // forward from the last wraps to 0
  EXPECT_EQ(service.deviceId, 0u);
  EXPECT_EQ(Utf8(e.SwitchDevice(0)), "2Headset");  // backward from 0 wraps to the last
  int index = -1;
  e.GetDevice(&index);
  EXPECT_EQ(index, 1);

  // A device the output cannot reach: empty text, yet the new index is remembered.
  service.failing = {"SetDeviceId"};
  EXPECT_EQ(Utf8(e.SwitchDevice(1)), "");
  e.GetDevice(&index);
  EXPECT_EQ(index, 0);
  // Unlike SwitchDevice, a failing SetDevice keeps the old index: it stays 0 and does not become
  // 1.
  EXPECT_EQ(e.SetDevice(1), 0);
  e.GetDevice(&index);
  EXPECT_EQ(index, 0);

  // No devices: nothing to switch to.
  service.failing.clear();
  service.devices.clear();
  EXPECT_EQ(e.GetDeviceCount(), 0u);
  EXPECT_EQ(Utf8(e.SwitchDevice(1)), "");
  EXPECT_EQ(Utf8(e.GetDeviceName(0)), "");
}

// Through the facade, lyric lines go to the service as passing texts (which give way to other
// speech), status texts and the engine's own step texts as ordinary ones.
TEST_F(MorvSapi5, TheFacadeTellsLyricLinesFromStatusTexts) {
  CMorvSAPI facade;
  // The engine under the facade comes from the second factory. The lambda captures the fixture to
  // reach its service, which is fine because the facade is local to the test and is destroyed
  // before the fixture.
  facade.SetEngineFactories(nullptr, [this]() -> std::unique_ptr<CMorvSAPIBase> {
    return std::make_unique<CMorvSAPI5>(std::make_unique<FakePlatform>(&service));
  });
  ASSERT_EQ(facade.Init(), 1);
  struct Case {
    const char* name;
    std::function<int()> speak;
    std::string call;
  } cases[] = {
      {"lyric line", [&] { return facade.Speak(u"line", 0, SpeechKind::kLyricLine); },
       "Speak(" + std::to_string(kSpeakAsync | kSpeakPassing) + ")"},
      {"status text", [&] { return facade.Speak(u"status", 0); }, "Speak(" + std::to_string(kSpeakAsync) + ")"},
      {"answer", [&] { return facade.Speak(u"answer", 0, SpeechKind::kStatus); },
       "Speak(" + std::to_string(kSpeakAsync) + ")"},
      {"step text", [&] { return facade.SpeedUp(); }, "Speak(" + std::to_string(kSpeakAsync) + ")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    service.calls.clear();
    ASSERT_EQ(c.speak(), 1);
    ASSERT_FALSE(service.calls.empty());
    // Only the last call is compared, as a purge or, for the step, rate calls come before it. The
    // flags must match exactly, so a passing flag on a status text would fail here, as would its
    // absence on a lyric line.
    EXPECT_EQ(service.calls.back(), c.call);
  }
}

TEST_F(MorvSapi5, SpeakPassesTheTextAsWrittenAndNotifiesTheEnd) {
  CMorvSAPI5& e = Engine();
  ASSERT_EQ(e.SetPitch(75), 1);
  // Holds tags, an ampersand, quotes and a closing speak tag, so any escaping, stripping or
  // wrapping on the way to the voice would change the text. The pitch travels beside it as a
  // number: (75 - 50) / 5 = 5.
  const char16_t* lyric = u"<pitch absmiddle='10'/><audio src='x'/> & \"这是\" </speak>";
  ASSERT_EQ(e.Speak(lyric, 0), 1);
  EXPECT_EQ(service.calls, (std::vector<std::string>{"Purge(3)", "Speak(1)"}));
  ASSERT_EQ(service.spoken.size(), 1u);
  EXPECT_EQ(Utf8(service.spoken[0].text), Utf8(lyric));
  EXPECT_EQ(service.spoken[0].pitch, 5);

  service.calls.clear();
  ASSERT_EQ(e.Speak(u"next", 1), 1);  // queued: nothing is stopped
  EXPECT_EQ(service.calls, (std::vector<std::string>{"Speak(1)"}));

  EXPECT_EQ(e.Stop(), 1);
  EXPECT_EQ(e.Pause(), 1);
  EXPECT_EQ(e.Resume(), 1);
  // "Purge" is listed beside "Speak" because the fake voice logs a null text under that separate
  // name.
  service.failing = {"Speak", "Purge", "Pause", "Resume"};
  // Queued, so no purge comes first and the 0 is the answer to the failed Speak itself.
  EXPECT_EQ(e.Speak(u"x", 1), 0);
  EXPECT_EQ(e.Stop(), 0);
  EXPECT_EQ(e.Pause(), 0);
  EXPECT_EQ(e.Resume(), 0);

  // The end of a text reaches the done callback once one is set.
  s_doneCalls = 0;
  // Plays the service's part by calling the engine through the pointer it registered in Init. With
  // no done callback set, the notification has no effect.
  service.callback->NotifyCallback();
  EXPECT_EQ(s_doneCalls, 0);
  // Null is refused with 0.
  EXPECT_EQ(e.SetDoneCallback(nullptr), 0);
  EXPECT_EQ(e.SetDoneCallback(&CountDone), 1);
  service.callback->NotifyCallback();
  EXPECT_EQ(s_doneCalls, 1);
}

}  // namespace
