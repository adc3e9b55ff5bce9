// The facade over two scripted engines: one voice list across both, forwarding to the engine of
// the current voice, and the answers without engines.
#include "speech/morv_sapi.h"

#include <gtest/gtest.h>

#include <QString>

#include <string>

#include "speech/fake_engine.h"

using xqtest::FakeEngine;

namespace {

void DoneA() {}
void DoneB() {}

std::u16string Str(const char16_t* text) { return text ? std::u16string(text) : u"<null>"; }

// A facade whose factories hand out the given engines (null = that engine cannot exist).
// The raw pointers stay valid while the facade owns the engines.
struct Facade {
  CMorvSAPI speech;
  FakeEngine* sapi4 = nullptr;
  FakeEngine* sapi5 = nullptr;

  Facade(FakeEngine* four, FakeEngine* five) : sapi4(four), sapi5(five) {
    speech.SetEngineFactories(
        [four] { return std::unique_ptr<CMorvSAPIBase>(four); },
        [five] { return std::unique_ptr<CMorvSAPIBase>(five); });
  }
};

// Engine 4 has voices "Anna", "Ann" (contained in the first one's name), engine 5 "Bob", "Ann",
// "Carl": global numbers 1 to 5.
Facade TwoEngines() {
  return Facade(new FakeEngine({u"Anna", u"Ann"}, {u"Speakers", u"Headset"}),
                new FakeEngine({u"Bob", u"Ann", u"Carl"}, {u"Speakers", u"Headset", u"HDMI"}));
}

TEST(MorvSapiFacade, InitTakesWhicheverEnginesInitialise) {
  struct Case {
    const char* name;
    bool have4, ok4, have5, ok5;
    int answer;
    int current;  // 4, 5 or 0 for none
    unsigned voices;
  } cases[] = {
      {"both", true, true, true, true, 1, 4, 5},
      {"only the first", true, true, true, false, 1, 4, 2},
      {"only the second", true, false, true, true, 1, 5, 3},
      {"second without first factory", false, false, true, true, 1, 5, 3},
      {"neither initialises", true, false, true, false, 0, 0, 0},
      {"no engines at all", false, false, false, false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* four = c.have4 ? new FakeEngine({u"Anna", u"Ann"}) : nullptr;
    auto* five = c.have5 ? new FakeEngine({u"Bob", u"Ann", u"Carl"}) : nullptr;
    if (four && !c.ok4) four->failing.insert("Init");
    if (five && !c.ok5) five->failing.insert("Init");
    Facade f(four, five);

    EXPECT_EQ(f.speech.Init(), c.answer);
    CMorvSAPIBase* expected = c.current == 4 ? four : c.current == 5 ? five : nullptr;
    EXPECT_EQ(f.speech.CurrentEngine(), expected);
    EXPECT_EQ(f.speech.GetVoiceCount(), c.voices);
    EXPECT_EQ(f.speech.GetVoiceIndex(), c.answer ? 1u : 0u);
    int device = -1;
    if (c.answer) {
      EXPECT_EQ(Str(f.speech.GetVoiceNameAt(1)), c.current == 4 ? u"Anna" : u"Bob");
      EXPECT_EQ(f.speech.GetDevice(&device), 1);
      EXPECT_EQ(device, 0);
    }
  }
}

TEST(MorvSapiFacade, NumbersVoicesOfBothEnginesInOneList) {
  Facade f = TwoEngines();
  ASSERT_EQ(f.speech.Init(), 1);

  const char16_t* expected[] = {u"Anna", u"Ann", u"Bob", u"Ann", u"Carl"};
  for (unsigned g = 1; g <= 5; ++g) EXPECT_EQ(Str(f.speech.GetVoiceNameAt(g)), expected[g - 1]) << g;
  EXPECT_EQ(f.speech.GetVoiceNameAt(0), nullptr);
  EXPECT_EQ(f.speech.GetVoiceNameAt(6), nullptr);
  EXPECT_EQ(f.speech.GetVoiceNameAt(0xFFFFFFFFu), nullptr);

  // The owning engine is asked with its own number.
  char16_t buf[16] = {};
  f.sapi5->ClearCalls();
  EXPECT_EQ(f.speech.CopyVoiceNameAt(5, buf, 16), 5);
  EXPECT_EQ(std::u16string(buf), u"Carl");
  EXPECT_TRUE(f.sapi5->Called("CopyVoiceNameAt(3)"));
  EXPECT_EQ(f.speech.CopyVoiceNameAt(0, buf, 16), 0);
  EXPECT_EQ(f.speech.CopyVoiceNameAt(6, buf, 16), 0);

  // The counts are asked afresh: a voice gained by an engine joins the list at once.
  f.sapi5->voices.push_back(u"Dora");
  EXPECT_EQ(f.speech.GetVoiceCount(), 6u);
  EXPECT_EQ(Str(f.speech.GetVoiceNameAt(6)), u"Dora");
}

TEST(MorvSapiFacade, FindVoiceTakesTheFirstContainedNameInNumberingOrder) {
  Facade f = TwoEngines();
  ASSERT_EQ(f.speech.Init(), 1);
  struct Case {
    const char16_t* text;
    unsigned found;
  } cases[] = {
      {u"Anna", 1},              // "Anna" contains both "Anna" and "Ann": the first numbered wins
      {u"Ann", 2},               // only the second voice's name occurs in it
      {u"Bob the builder", 3},   // a stored text longer than the name
      {u"Carl", 5},              // second engine: count4 + its local number
      {u"carl", 0},              // case matters
      {u"", 0},
      {nullptr, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(f.speech.FindVoice(c.text), c.found) << QString::fromStdU16String(Str(c.text)).toStdString();

  // Without voices in the first engine the second one's numbers start at 1.
  f.sapi4->voices.clear();
  EXPECT_EQ(f.speech.FindVoice(u"Ann"), 2u);
}

TEST(MorvSapiFacade, SelectVoiceAcrossEnginesStopsTheCurrentOneFirst) {
  Facade f = TwoEngines();
  ASSERT_EQ(f.speech.Init(), 1);
  ASSERT_EQ(f.speech.SetDoneCallback(&DoneA), 1);
  f.sapi4->ClearCalls();
  f.sapi5->ClearCalls();

  EXPECT_EQ(f.speech.SelectVoice(3), 1);
  EXPECT_EQ(f.sapi4->calls, (std::vector<std::string>{"Stop"}));
  EXPECT_EQ(f.sapi5->calls, (std::vector<std::string>{"SelectVoice(1)", "SetDoneCallback"}));
  EXPECT_EQ(f.sapi5->done, &DoneA);
  EXPECT_EQ(f.speech.CurrentEngine(), f.sapi5);
  EXPECT_EQ(f.speech.GetVoiceIndex(), 3u);
  EXPECT_EQ(Str(f.speech.GetVoiceName()), u"Bob");

  // Forwarded operations now reach the second engine.
  EXPECT_EQ(f.speech.Speak(u"line", 0), 1);
  EXPECT_EQ(f.sapi5->spoken, (std::vector<std::u16string>{u"line"}));
  EXPECT_TRUE(f.sapi4->spoken.empty());

  // Back to the first engine; selecting stops the second one and does not touch the device.
  f.sapi5->ClearCalls();
  EXPECT_EQ(f.speech.SelectVoice(2), 1);
  EXPECT_EQ(f.sapi5->calls, (std::vector<std::string>{"Stop"}));
  EXPECT_EQ(f.speech.CurrentEngine(), f.sapi4);
  EXPECT_EQ(f.sapi4->voiceIndex, 2u);
  EXPECT_FALSE(f.sapi4->Called("SetDevice(0)"));
}

// A text longer than the limit (a lyric file of one huge line) is spoken only up to the limit,
// never cutting a character in two; shorter texts pass whole.
TEST(MorvSapiFacade, SpeaksAtMostTheLimitOfOneText) {
  Facade f = TwoEngines();
  ASSERT_EQ(f.speech.Init(), 1);
  const size_t limit = CMorvSAPI::kMaxSpokenUnits;
  const std::u16string pair = u"\U0001F3B5";  // one character, two units
  struct Case {
    const char* name;
    std::u16string text;
    std::u16string spoken;
  } cases[] = {
      {"at the limit", std::u16string(limit, u'a'), std::u16string(limit, u'a')},
      {"4 MiB line", std::u16string(2 * 1024 * 1024, u'b'), std::u16string(limit, u'b')},
      {"pair across the limit", std::u16string(limit - 1, u'c') + pair + u"d",
       std::u16string(limit - 1, u'c')},
      {"pair before the limit", std::u16string(limit - 2, u'e') + pair + u"f",
       std::u16string(limit - 2, u'e') + pair},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    f.sapi4->spoken.clear();
    EXPECT_EQ(f.speech.Speak(c.text.c_str(), 0), 1);
    ASSERT_EQ(f.sapi4->spoken.size(), 1u);
    EXPECT_EQ(f.sapi4->spoken[0], c.spoken);
  }
}

TEST(MorvSapiFacade, SelectVoiceFailuresKeepTheCurrentVoice) {
  Facade f = TwoEngines();
  ASSERT_EQ(f.speech.Init(), 1);
  f.sapi4->ClearCalls();

  // Out of range: refused before anything is stopped.
  EXPECT_EQ(f.speech.SelectVoice(0), 0);
  EXPECT_EQ(f.speech.SelectVoice(6), 0);
  EXPECT_TRUE(f.sapi4->calls.empty());

  // The owning engine refuses: the current engine was stopped but stays current.
  f.sapi5->failing.insert("SelectVoice");
  EXPECT_EQ(f.speech.SelectVoice(4), 0);
  EXPECT_TRUE(f.sapi4->Called("Stop"));
  EXPECT_EQ(f.speech.CurrentEngine(), f.sapi4);
  EXPECT_EQ(f.speech.GetVoiceIndex(), 1u);

  // By name: 0 when no voice is found, 1 once found even when selecting it fails.
  EXPECT_EQ(f.speech.SelectVoiceByName(u""), 0);
  EXPECT_EQ(f.speech.SelectVoiceByName(u"Nobody"), 0);
  EXPECT_EQ(f.speech.SelectVoiceByName(u"Carl"), 1);
  EXPECT_EQ(f.speech.GetVoiceIndex(), 1u);
  f.sapi5->failing.clear();
  EXPECT_EQ(f.speech.SelectVoiceByName(u"my voice is Carl"), 1);
  EXPECT_EQ(f.speech.GetVoiceIndex(), 5u);
}

TEST(MorvSapiFacade, SwitchVoiceWrapsAndReappliesTheDevice) {
  Facade f = TwoEngines();
  ASSERT_EQ(f.speech.Init(), 1);
  ASSERT_EQ(f.speech.SetDevice(1), 1);

  // Backward from voice 1 goes to the last voice, in the second engine, on device 1.
  f.sapi5->ClearCalls();
  EXPECT_EQ(f.speech.SwitchVoice(0), 1);
  EXPECT_EQ(f.speech.GetVoiceIndex(), 5u);
  EXPECT_EQ(f.sapi5->calls, (std::vector<std::string>{"SelectVoice(3)", "SetDoneCallback", "SetDevice(1)"}));

  // Forward from the last voice wraps to voice 1, back in the first engine, device re-applied.
  f.sapi4->ClearCalls();
  EXPECT_EQ(f.speech.SwitchVoice(1), 1);
  EXPECT_EQ(f.speech.GetVoiceIndex(), 1u);
  EXPECT_EQ(f.speech.CurrentEngine(), f.sapi4);
  EXPECT_EQ(f.sapi4->calls, (std::vector<std::string>{"SelectVoice(1)", "SetDoneCallback", "SetDevice(1)"}));

  // Forward through the middle crosses into the second engine.
  EXPECT_EQ(f.speech.SwitchVoice(1), 1);
  EXPECT_EQ(f.speech.SwitchVoice(1), 1);
  EXPECT_EQ(f.speech.GetVoiceIndex(), 3u);
  EXPECT_EQ(f.speech.CurrentEngine(), f.sapi5);

  // A device the new engine cannot reach: the voice is selected, the answer is 0.
  f.sapi5->failing.insert("SetDevice");
  EXPECT_EQ(f.speech.SwitchVoice(1), 0);
  EXPECT_EQ(f.speech.GetVoiceIndex(), 4u);
  int device = -1;
  EXPECT_EQ(f.speech.GetDevice(&device), 1);
  EXPECT_EQ(device, 1);

  // A voice that cannot be selected: 0, and the device is not touched.
  f.sapi5->failing = {"SelectVoice"};
  f.sapi5->ClearCalls();
  EXPECT_EQ(f.speech.SwitchVoice(1), 0);
  EXPECT_EQ(f.speech.GetVoiceIndex(), 4u);
  EXPECT_FALSE(f.sapi5->Called("SetDevice(1)"));
}

TEST(MorvSapiFacade, RemembersCallbackAndDeviceOnlyWhenTheEngineAccepts) {
  Facade f = TwoEngines();
  ASSERT_EQ(f.speech.Init(), 1);

  EXPECT_EQ(f.speech.SetDoneCallback(&DoneA), 1);
  EXPECT_EQ(f.speech.SetDoneCallback(nullptr), 0);  // refused by the engine
  f.sapi4->failing.insert("SetDoneCallback");
  EXPECT_EQ(f.speech.SetDoneCallback(&DoneB), 0);
  f.sapi4->failing.insert("SetDevice");
  EXPECT_EQ(f.speech.SetDevice(2), 0);

  // The remembered values are what the next engine receives.
  ASSERT_EQ(f.speech.SwitchVoice(0), 1);
  EXPECT_EQ(f.sapi5->done, &DoneA);
  EXPECT_TRUE(f.sapi5->Called("SetDevice(0)"));
}

TEST(MorvSapiFacade, SwitchDeviceKeepsItsOwnCopyAndRemembersTheDevice) {
  Facade f = TwoEngines();
  ASSERT_EQ(f.speech.Init(), 1);
  ASSERT_EQ(f.speech.SelectVoice(3), 1);

  const char16_t* text = f.speech.SwitchDevice(1);
  EXPECT_EQ(Str(text), u"2Headset");
  f.sapi5->SwitchDevice(1);  // the engine's own text becomes "3HDMI"
  EXPECT_EQ(Str(text), u"2Headset");

  // The facade remembers the device the engine reported after its switch.
  f.sapi4->ClearCalls();
  ASSERT_EQ(f.speech.SwitchVoice(0), 1);
  EXPECT_EQ(f.sapi4->calls.back(), "SetDevice(1)");

  // When the engine cannot report its device the facade keeps what it had.
  f.sapi4->failing.insert("GetDevice");
  EXPECT_EQ(Str(f.speech.SwitchDevice(0)), u"1Speakers");
  f.sapi5->ClearCalls();
  ASSERT_EQ(f.speech.SwitchVoice(1), 1);
  EXPECT_EQ(f.sapi5->calls.back(), "SetDevice(1)");

  // An engine that cannot switch answers an empty text.
  f.sapi5->failing.insert("SwitchDevice");
  EXPECT_EQ(Str(f.speech.SwitchDevice(1)), u"");
}

TEST(MorvSapiFacade, ForwardsToTheCurrentEngine) {
  Facade f = TwoEngines();
  ASSERT_EQ(f.speech.Init(), 1);
  f.sapi5->ClearCalls();
  int value = -1;
  EXPECT_EQ(f.speech.SetSpeed(70), 1);
  EXPECT_EQ(f.speech.GetSpeed(&value), 1);
  EXPECT_EQ(value, 70);
  EXPECT_EQ(f.speech.SetSpeed(101), 0);
  EXPECT_EQ(f.speech.VolumeDown(), 1);
  EXPECT_EQ(f.speech.GetVolume(&value), 1);
  EXPECT_EQ(value, 95);
  EXPECT_EQ(f.speech.PitchUp(), 1);
  EXPECT_EQ(f.speech.GetPitch(&value), 1);
  EXPECT_EQ(value, 55);
  EXPECT_EQ(f.speech.Pause(), 1);
  EXPECT_TRUE(f.sapi4->paused);
  EXPECT_EQ(f.speech.Resume(), 1);
  EXPECT_EQ(f.speech.GetDeviceCount(), 2u);
  EXPECT_EQ(Str(f.speech.GetDeviceName(1)), u"Headset");
  char16_t buf[4];
  EXPECT_EQ(f.speech.CopyDeviceName(1, buf, 4), 8);
  f.sapi4->failing.insert("Speak");
  EXPECT_EQ(f.speech.Speak(u"x", 0), 0);
  EXPECT_TRUE(f.sapi5->calls.empty());  // nothing reached the other engine
}

TEST(MorvSapiFacade, WithoutEnginesEveryOperationFails) {
  Facade f(nullptr, nullptr);
  ASSERT_EQ(f.speech.Init(), 0);
  int value = -1;
  char16_t buf[8] = {u'x'};
  EXPECT_EQ(f.speech.SetDoneCallback(&DoneA), 0);
  EXPECT_EQ(f.speech.SetDevice(0), 0);
  EXPECT_EQ(f.speech.GetDevice(&value), 0);
  EXPECT_EQ(f.speech.GetDeviceCount(), 0u);
  EXPECT_EQ(Str(f.speech.GetDeviceName(0)), u"");
  EXPECT_EQ(f.speech.CopyDeviceName(0, buf, 8), 0);
  EXPECT_EQ(Str(f.speech.SwitchDevice(1)), u"");
  for (auto op : {&CMorvSAPI::SpeedUp, &CMorvSAPI::SpeedDown, &CMorvSAPI::PitchUp, &CMorvSAPI::PitchDown,
                  &CMorvSAPI::VolumeUp, &CMorvSAPI::VolumeDown, &CMorvSAPI::Stop, &CMorvSAPI::Pause,
                  &CMorvSAPI::Resume})
    EXPECT_EQ((f.speech.*op)(), 0);
  EXPECT_EQ(f.speech.SetSpeed(50), 0);
  EXPECT_EQ(f.speech.GetSpeed(&value), 0);
  EXPECT_EQ(f.speech.SetPitch(50), 0);
  EXPECT_EQ(f.speech.GetPitch(&value), 0);
  EXPECT_EQ(f.speech.SetVolume(50), 0);
  EXPECT_EQ(f.speech.GetVolume(&value), 0);
  EXPECT_EQ(value, -1);
  EXPECT_EQ(f.speech.GetVoiceCount(), 0u);
  EXPECT_EQ(f.speech.SelectVoiceByName(u""), 0);
  EXPECT_EQ(f.speech.SelectVoice(1), 0);
  EXPECT_EQ(f.speech.GetVoiceIndex(), 0u);
  EXPECT_EQ(f.speech.GetVoiceName(), nullptr);
  EXPECT_EQ(f.speech.CopyVoiceName(buf, 8), 0);
  EXPECT_EQ(f.speech.GetVoiceNameAt(1), nullptr);
  EXPECT_EQ(f.speech.CopyVoiceNameAt(1, buf, 8), 0);
  EXPECT_EQ(f.speech.FindVoice(u"Anna"), 0u);
  EXPECT_EQ(f.speech.SwitchVoice(1), 0);
  EXPECT_EQ(f.speech.Speak(u"line", 0), 0);
  EXPECT_EQ(buf[0], u'x');
}

}  // namespace
