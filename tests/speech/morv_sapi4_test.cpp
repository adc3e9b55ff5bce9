// The older engine's rules over scripted text-to-speech objects: the order of its calls, the
// percentage scales, steps and status texts, the mode list and names, devices and failures.
#include <gtest/gtest.h>

#include <QString>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "speech/morv_sapi4.h"

namespace {

// Everything the fake objects share: what they answer and what was done to them.
struct World {
  // SetUp fills this with three modes. A test that needs another list replaces it before Init,
  // because that is when the engine enumerates the modes.
  std::vector<TtsModeInfo> modes;
  // The setters limit current to min..max, so an engine that sets an extreme and reads back learns
  // the range. Change a range before Init, which is when the engine probes it.
  struct {
    uint32_t min = 50, max = 250, current = 150;
  } speed;
  struct {
    uint16_t min = 100, max = 103, current = 101;
  } pitch;
  struct {
    uint32_t min = 0, max = 200, current = 100;
  } volume;
  std::vector<std::u16string> devices{u"Speakers", u"Headphones"};
  std::set<std::string> failing;  // operation names that answer kTtsFail
  // Kept apart from failing because Register must be able to answer kTtsFalse, which is neither
  // kTtsOk nor the kTtsFail that failing produces.
  TtsResult registerAnswer = kTtsOk;
  std::vector<std::string> log;
  std::vector<std::u16string> spoken;
  std::vector<uint32_t> spokenBytes;
  std::vector<uint32_t> spokenFlags;
  // Set by Register and cleared by UnRegister. Tests call AudioStart and AudioStop through it to
  // play the part of the speech object reporting progress.
  ITtsNotifySink* sink = nullptr;
  // Live objects, not totals: constructors count up and destructors count down, so an object the
  // engine fails to release shows as a number that is too high.
  int centrals = 0;
  int dests = 0;

  // Logs before it looks up the failure, so refused calls appear in the log as well. The lookup
  // uses op alone: "SpeedSet" in failing also stops the call logged as "SpeedSet 110".
  TtsResult Call(const std::string& op, const std::string& args = {}) {
    log.push_back(args.empty() ? op : op + " " + args);
    return failing.count(op) ? kTtsFail : kTtsOk;
  }
  void ClearLog() { log.clear(); }
  bool Logged(const std::string& entry) const {
    return std::find(log.begin(), log.end(), entry) != log.end();
  }
};

// Compares as 64-bit values and narrows afterwards, so the probing extremes are not cut off first:
// 4294967295 in 50..250 gives 250, and 0 gives 50.
template <typename T>
T Clamp(uint64_t v, T min, T max) {
  return T(std::min<uint64_t>(std::max<uint64_t>(v, min), max));
}

class FakeAttributes : public ITtsAttributes {
public:
  explicit FakeAttributes(World& w) : w(w) {}
  // Writes the value even when the answer is a failure, so a test can tell whether the engine
  // heeds the answer instead of passing the number on.
  TtsResult SpeedGet(uint32_t* v) override {
    *v = w.speed.current;
    return w.Call("SpeedGet");
  }
  // A refused set leaves current as it was, while the log still holds the value that was asked
  // for, before any limiting.
  TtsResult SpeedSet(uint32_t v) override {
    const TtsResult r = w.Call("SpeedSet", std::to_string(v));
    if (r == kTtsOk) w.speed.current = Clamp(v, w.speed.min, w.speed.max);
    return r;
  }
  TtsResult PitchGet(uint16_t* v) override {
    *v = w.pitch.current;
    return w.Call("PitchGet");
  }
  TtsResult PitchSet(uint16_t v) override {
    const TtsResult r = w.Call("PitchSet", std::to_string(v));
    if (r == kTtsOk) w.pitch.current = Clamp(v, w.pitch.min, w.pitch.max);
    return r;
  }
  TtsResult VolumeGet(uint32_t* v) override {
    *v = w.volume.current;
    return w.Call("VolumeGet");
  }
  TtsResult VolumeSet(uint32_t v) override {
    const TtsResult r = w.Call("VolumeSet", std::to_string(v));
    if (r == kTtsOk) w.volume.current = Clamp(v, w.volume.min, w.volume.max);
    return r;
  }
  World& w;
};

// Owns the attributes object it hands out, so the pointer from QueryAttributes is valid only as
// long as this object. World is held by reference and must outlive it; the fixture's member w
// does, as the engines are locals of the tests.
class FakeCentral : public ITtsCentral {
public:
  FakeCentral(World& w, TtsModeInfo mode) : w(w), attributes(w), mode(std::move(mode)) {
    ++w.centrals;
  }
  ~FakeCentral() override { --w.centrals; }
  TtsResult QueryAttributes(ITtsAttributes** out) override {
    *out = &attributes;
    return w.Call("QueryAttributes");
  }
  // Remembers the sink whatever the answer is. The key is fixed at 7 so that the closing test can
  // expect "UnRegister 7".
  TtsResult Register(ITtsNotifySink* s, uint32_t* key) override {
    w.Call("Register");
    w.sink = s;
    *key = 7;
    return w.registerAnswer;
  }
  TtsResult UnRegister(uint32_t key) override {
    w.sink = nullptr;
    return w.Call("UnRegister", std::to_string(key));
  }
  // Records text, byte count and flags before the answer is decided, so spoken also holds texts
  // whose TextData failed. One entry goes into each of the three lists per call, which keeps their
  // indexes aligned.
  TtsResult TextData(const char16_t* text, uint32_t bytes, ITtsBufNotifySink* buf, uint32_t flags) override {
    EXPECT_NE(buf, nullptr);
    w.spoken.push_back(text);
    w.spokenBytes.push_back(bytes);
    w.spokenFlags.push_back(flags);
    return w.Call("TextData");
  }
  TtsResult ModeGet(TtsModeInfo* info) override {
    *info = mode;
    return w.Call("ModeGet");
  }
  TtsResult AudioReset() override { return w.Call("AudioReset"); }
  TtsResult AudioPause() override { return w.Call("AudioPause"); }
  TtsResult AudioResume() override { return w.Call("AudioResume"); }
  bool Speaking() override { return false; }
  World& w;
  FakeAttributes attributes;
  TtsModeInfo mode;
};

class FakeDest : public IAudioDest {
public:
  explicit FakeDest(World& w) : w(w) { ++w.dests; }
  ~FakeDest() override { --w.dests; }
  // Like the real destination: device 0 is the default output even when none is listed.
  TtsResult DeviceNumSet(unsigned i) override {
    const TtsResult r = w.Call("DeviceNumSet", std::to_string(i));
    return i < std::max<size_t>(1, w.devices.size()) ? r : kTtsFail;
  }
  World& w;
};

class FakeEnum : public ITtsEnum {
public:
  explicit FakeEnum(World& w) : w(w) {}
  // Reset and Next read failing directly and do not log, so neither appears in the expected call
  // order of the Init test.
  TtsResult Reset() override {
    pos = 0;
    return w.failing.count("Reset") ? kTtsFail : kTtsOk;
  }
  // Answers kTtsOk for a full batch and kTtsFalse for a short one. With three modes asked for two
  // at a time, the first call gives 2 and kTtsOk, the second 1 and kTtsFalse.
  TtsResult Next(unsigned count, TtsModeInfo* records, unsigned* fetched) override {
    unsigned n = 0;
    for (; n < count && pos < w.modes.size(); ++n) records[n] = w.modes[pos++];
    *fetched = n;
    if (w.failing.count("Next")) return kTtsFail;
    return n == count ? kTtsOk : kTtsFalse;
  }
  // The central gets its own copy of the mode, so later changes to w.modes do not alter an open
  // one. The destination is not kept after the return, so w.dests counts those still held by the
  // engine.
  TtsResult Select(const std::string& id, std::unique_ptr<ITtsCentral>* central,
                   std::shared_ptr<IAudioDest> dest) override {
    EXPECT_NE(dest, nullptr);
    const TtsResult r = w.Call("Select", id);
    if (r != kTtsOk) return r;
    for (const TtsModeInfo& m : w.modes)
      if (m.modeId == id) *central = std::make_unique<FakeCentral>(w, m);
    return r;
  }
  World& w;
  size_t pos = 0;
};

class FakeRuntime : public ITtsRuntime {
public:
  explicit FakeRuntime(World& w) : w(w) {}
  std::unique_ptr<ITtsEnum> CreateEnum() override {
    if (TtsFailed(w.Call("CreateEnum"))) return nullptr;
    return std::make_unique<FakeEnum>(w);
  }
  std::shared_ptr<IAudioDest> CreateAudioDest() override {
    if (TtsFailed(w.Call("CreateAudioDest"))) return nullptr;
    return std::make_shared<FakeDest>(w);
  }
  World& w;
};

// The id is built from the size before the insertion, so the first mode is "id1" and ids match the
// engine's voice numbers.
std::vector<TtsModeInfo> Modes(std::initializer_list<const char16_t*> names) {
  std::vector<TtsModeInfo> modes;
  for (const char16_t* n : names) modes.push_back({"id" + std::to_string(modes.size() + 1), n});
  return modes;
}

// The callback takes no context argument, so it has to count in a global; a test sets it to 0
// before it counts.
int g_doneCalls = 0;
void OnSapi4Done() { ++g_doneCalls; }

class Sapi4Test : public ::testing::Test {
protected:
  void SetUp() override { w.modes = Modes({u"Anna", u"Anna Pro", u"Bert"}); }

  // The device function reads w.devices at each call, so a test may change the list without making
  // a new engine. Answering false past the end is how the list's length is found.
  std::unique_ptr<CMorvSAPI4> Make() {
    return std::make_unique<CMorvSAPI4>(std::make_shared<FakeRuntime>(w),
                                        [this](unsigned i, AudioDeviceInfo* info) {
                                          if (i >= w.devices.size()) return false;
                                          info->name = w.devices[i];
                                          return true;
                                        });
  }
  // Clears the log after Init, so entries and positions in it refer to the test's own calls.
  // Ranges, modes and settings that Init should see must be scripted before this call.
  std::unique_ptr<CMorvSAPI4> Started() {
    auto e = Make();
    EXPECT_EQ(e->Init(), 1);
    w.ClearLog();
    return e;
  }

  World w;
};

TEST_F(Sapi4Test, InitOpensModeOneInTheOrderOfTheCalls) {
  auto e = Make();
  ASSERT_EQ(e->Init(), 1);
  // After the first value is put back, pitch and volume are read once more but speed is not.
  // Register comes only after all three ranges, and the device is applied last, behind an
  // AudioReset.
  const std::vector<std::string> expected = {
      "CreateEnum", "CreateAudioDest", "CreateAudioDest", "Select id1", "QueryAttributes",
      // speed, pitch and volume ranges read through the extremes, the first value put back
      "SpeedGet", "SpeedSet 0", "SpeedGet", "SpeedSet 4294967295", "SpeedGet", "SpeedSet 150",
      "PitchGet", "PitchSet 0", "PitchGet", "PitchSet 65535", "PitchGet", "PitchSet 101",
      "PitchGet", "VolumeGet", "VolumeSet 0", "VolumeGet", "VolumeSet 4294967295", "VolumeGet",
      "VolumeSet 100", "VolumeGet", "Register", "AudioReset", "DeviceNumSet 0"};
  EXPECT_EQ(w.log, expected);
  EXPECT_EQ(w.dests, 1) << "the destination made first is replaced, not kept";
  EXPECT_EQ(e->GetVoiceIndex(), 1u);
  int speed, pitch, volume;
  ASSERT_TRUE(e->GetSpeed(&speed) && e->GetPitch(&pitch) && e->GetVolume(&volume));
  EXPECT_EQ(speed, 50);   // 150 in 50..250
  EXPECT_EQ(pitch, 33);   // 101 in 100..103, rounded down
  EXPECT_EQ(volume, 50);  // 100 in 0..200
  EXPECT_EQ(w.speed.current, 150u);
  EXPECT_EQ(w.pitch.current, 101);
  EXPECT_EQ(w.volume.current, 100u);
}

TEST_F(Sapi4Test, InitFailsWhenAnyStepFails) {
  struct Case {
    std::string failing;
    TtsResult registerAnswer;
  };
  for (const Case& c : {Case{"CreateEnum", kTtsOk}, Case{"CreateAudioDest", kTtsOk},
                        Case{"Reset", kTtsOk}, Case{"Next", kTtsOk}, Case{"Select", kTtsOk},
                        Case{"QueryAttributes", kTtsOk}, Case{"DeviceNumSet", kTtsOk},
                        Case{"", kTtsFalse} /* Register must answer exactly success */}) {
    // Both settings are overwritten in every round, so a case does not inherit the failure of the
    // one before it.
    w.failing = {c.failing};
    w.registerAnswer = c.registerAnswer;
    EXPECT_EQ(Make()->Init(), 0) << c.failing << " " << c.registerAnswer;
  }
  w.failing.clear();
  w.registerAnswer = kTtsOk;
  w.modes.clear();
  EXPECT_EQ(Make()->Init(), 0) << "no modes";
}

TEST_F(Sapi4Test, RangeBlocksStopAtTheirFirstFailureButTheNextBlockRuns) {
  w.failing = {"PitchSet"};
  w.pitch = {10, 20, 15};
  auto e = Make();
  ASSERT_EQ(e->Init(), 1);
  // The refused "PitchSet 0" is logged too, so a missing upper probe shows that the block stopped
  // at that first set.
  EXPECT_FALSE(w.Logged("PitchSet 65535")) << "the pitch block goes on after a failure";
  EXPECT_TRUE(w.Logged("VolumeSet 4294967295"));
  w.failing.clear();
  // 25 percent of the probed 0..200 is 50, a value the engine could not work out if the pitch
  // failure had kept it from reading the volume range.
  ASSERT_EQ(e->SetVolume(25), 1);
  EXPECT_EQ(w.log.back(), "VolumeSet 50") << "the volume range was read";
}

TEST_F(Sapi4Test, PercentagesMapOntoTheModesRangesRoundingUp) {
  struct Case {
    const char* what;
    unsigned percent;
    std::string set;
  };
  w.speed = {50, 250, 150};
  w.pitch = {100, 103, 101};
  w.volume = {0x10000 + 10, 0x10000 + 30, 20};  // only the low 16 bits of the range count
  auto e = Started();
  // Any fraction rounds up: pitch 1 of a span of 3 is 0.03, which becomes 1 and gives 101; pitch
  // 50 is 1.5, which becomes 2 and gives 102. For volume the low bits leave 10..30, so 33 percent
  // is 6.6, which becomes 7 and gives 17.
  for (const Case& c : {Case{"speed", 30, "SpeedSet 110"}, Case{"speed", 1, "SpeedSet 52"},
                        Case{"speed", 0, "SpeedSet 50"}, Case{"speed", 100, "SpeedSet 250"},
                        Case{"pitch", 50, "PitchSet 102"}, Case{"pitch", 1, "PitchSet 101"},
                        Case{"pitch", 100, "PitchSet 103"}, Case{"volume", 50, "VolumeSet 20"},
                        Case{"volume", 33, "VolumeSet 17"}}) {
    w.ClearLog();
    const std::string what = c.what;
    const int r = what == "speed"   ? e->SetSpeed(c.percent)
                  : what == "pitch" ? e->SetPitch(c.percent)
                                    : e->SetVolume(c.percent);
    EXPECT_EQ(r, 1);
    // Checks the logged request rather than w.volume.current, because the fake would limit a
    // request of 20 to its own minimum of 0x1000A.
    EXPECT_EQ(w.log.back(), c.set) << what << " " << c.percent;
  }
}

TEST_F(Sapi4Test, PitchAndVolumeReadBackRoundedDownVolumeFromItsLowBits) {
  w.pitch = {100, 103, 101};
  w.volume = {0, 200, 100};
  auto e = Started();
  int percent = -1;
  // 2 of a span of 3 is 66.7 percent, read back as 66; setting rounds the other way.
  w.pitch.current = 102;
  ASSERT_EQ(e->GetPitch(&percent), 1);
  EXPECT_EQ(percent, 66);
  // Written straight into the field, as VolumeSet would limit it to 200. The low 16 bits are 150,
  // which is 75 percent of 200.
  w.volume.current = 0xABCD0000u + 150;
  ASSERT_EQ(e->GetVolume(&percent), 1);
  EXPECT_EQ(percent, 75);
}

TEST_F(Sapi4Test, SetRefusesAbove100AndOnlySpeedStopsSpeech) {
  auto e = Started();
  EXPECT_EQ(e->SetSpeed(101), 0);
  EXPECT_EQ(e->SetPitch(101), 0);
  EXPECT_EQ(e->SetVolume(101), 0);
  EXPECT_TRUE(w.log.empty()) << "nothing is called, nothing stopped";
  e->SetPitch(40);
  e->SetVolume(40);
  EXPECT_FALSE(w.Logged("AudioReset"));
  e->SetSpeed(40);
  // The last entry is the SpeedSet itself, so the one before it shows that speech is stopped ahead
  // of the change, not after it.
  EXPECT_EQ(w.log[w.log.size() - 2], "AudioReset");
}

TEST_F(Sapi4Test, GetSpeedAnswersTheRememberedValue) {
  w.speed = {0, 3, 1};  // a coarse range: 37% is set as 2, which reads back as 66%
  auto e = Started();
  ASSERT_EQ(e->SetSpeed(37), 1);
  int speed = -1;
  ASSERT_EQ(e->GetSpeed(&speed), 1);
  EXPECT_EQ(speed, 37);
  EXPECT_TRUE(w.Logged("SpeedGet")) << "SpeedGet is still asked";
  w.failing = {"SpeedGet"};
  speed = -1;
  // The fake fills its output even on failure, so the untouched -1 below shows that the engine
  // writes to the caller only after success.
  EXPECT_EQ(e->GetSpeed(&speed), 0);
  EXPECT_EQ(speed, -1);
}

TEST_F(Sapi4Test, StepsOfOneSpeakTheirStatusTexts) {
  struct Case {
    const char* what;
    unsigned start;
    int (CMorvSAPI4::*step)();
    std::u16string text;
  };
  using E = CMorvSAPI4;
  // The limit wording depends on the value reached, not on whether it moved: 99 up and 100 up both
  // say "100最快". Likewise 1 down and 0 down both say "0最慢".
  const Case cases[] = {
      {"speed", 50, &E::SpeedUp, u"51加快"},     {"speed", 99, &E::SpeedUp, u"100最快"},
      {"speed", 100, &E::SpeedUp, u"100最快"},   {"speed", 50, &E::SpeedDown, u"49减慢"},
      {"speed", 1, &E::SpeedDown, u"0最慢"},     {"speed", 0, &E::SpeedDown, u"0最慢"},
      {"pitch", 98, &E::PitchUp, u"99升高"},     {"pitch", 99, &E::PitchUp, u"100最高"},
      {"pitch", 2, &E::PitchDown, u"1降低"},     {"pitch", 0, &E::PitchDown, u"0最低"},
      {"volume", 7, &E::VolumeUp, u"8增大"},     {"volume", 100, &E::VolumeUp, u"100最大"},
      {"volume", 3, &E::VolumeDown, u"2减小"},   {"volume", 1, &E::VolumeDown, u"0最小"},
  };
  auto e = Started();
  for (const Case& c : cases) {
    const std::string what = c.what;
    if (what == "speed") e->SetSpeed(c.start);
    else if (what == "pitch") e->SetPitch(c.start);
    else e->SetVolume(c.start);
    // Setting the start value makes calls of its own, which must be gone before the checks below
    // look at what the step alone did.
    w.ClearLog();
    w.spoken.clear();
    w.spokenBytes.clear();
    EXPECT_EQ((e.get()->*c.step)(), 1);
    ASSERT_EQ(w.spoken.size(), 1u) << what << " " << c.start;
    EXPECT_EQ(w.spoken[0], c.text) << what << " " << c.start;
    // Two bytes for each UTF-16 unit plus two for the terminator: "51加快" has four units and is
    // sent as 10 bytes.
    EXPECT_EQ(w.spokenBytes[0], 2 * c.text.size() + 2);
    EXPECT_FALSE(w.Logged("SpeedGet") || w.Logged("PitchGet") || w.Logged("VolumeGet"))
        << "the base is the remembered value";
    // Speaking with queue 0 stops what is spoken and applies the device again, then queues.
    const size_t n = w.log.size();
    ASSERT_GE(n, 3u);
    EXPECT_EQ(w.log[n - 3], "AudioReset");
    EXPECT_EQ(w.log[n - 2], "DeviceNumSet 0");
    EXPECT_EQ(w.log[n - 1], "TextData");
  }
}

TEST_F(Sapi4Test, StepWhoseSetFailsSpeaksNothing) {
  auto e = Started();
  e->SetVolume(50);
  w.failing = {"VolumeSet"};
  EXPECT_EQ(e->VolumeUp(), 0);
  EXPECT_TRUE(w.spoken.empty());
  w.failing.clear();
  // A second step that spoke 52 would mean the failed one had already moved the remembered value.
  ASSERT_EQ(e->VolumeUp(), 1);
  EXPECT_EQ(w.spoken.back(), u"51增大") << "the remembered value kept 50";
}

TEST_F(Sapi4Test, ANewModeStartsWithItsOwnSettings) {
  auto e = Started();
  ASSERT_EQ(e->SetSpeed(90), 1);
  // 70 lies 20 above the minimum in a span of 200, hence the 10 percent expected below. If the
  // remembered 90 survived the change of mode, GetSpeed would answer that instead.
  w.speed.current = 70;  // what the next mode reads as its own speed
  ASSERT_EQ(e->SelectVoice(3), 1);
  int speed;
  ASSERT_EQ(e->GetSpeed(&speed), 1);
  EXPECT_EQ(speed, 10);
}

TEST_F(Sapi4Test, ModeListStopsAt80) {
  std::vector<TtsModeInfo> modes;
  // The full stop closes each name, because a search looks for names contained in the text.
  // Without it "Voice 8" would be found in "Voice 83", and the check that mode 83 is unknown would
  // get 8 instead of 0.
  for (int i = 1; i <= 85; ++i)
    modes.push_back({"id" + std::to_string(i), u"Voice " + QString::number(i).toStdU16String() + u"."});
  w.modes = modes;
  auto e = Started();
  EXPECT_EQ(e->GetVoiceCount(), 80u);
  EXPECT_EQ(std::u16string(e->GetVoiceNameAt(80)), u"Voice 80.");
  EXPECT_EQ(e->GetVoiceNameAt(81), nullptr);
  EXPECT_EQ(e->GetVoiceNameAt(0), nullptr);
  EXPECT_EQ(e->SelectVoice(81), 0);
  EXPECT_EQ(e->FindVoice(u"Voice 83."), 0u);
  ASSERT_EQ(e->SelectVoice(80), 1);
  EXPECT_EQ(e->SwitchVoice(1), 1);
  EXPECT_EQ(e->GetVoiceIndex(), 1u) << "after the last comes 1";
  EXPECT_EQ(e->SwitchVoice(0), 1);
  EXPECT_EQ(e->GetVoiceIndex(), 80u) << "before 1 comes the last";
}

TEST_F(Sapi4Test, VoicesAreFoundByTheFirstNameContainedInTheText) {
  auto e = Started();
  EXPECT_EQ(e->FindVoice(u"Anna Pro, my favourite"), 1u) << "the earlier name wins";
  EXPECT_EQ(e->FindVoice(u"I like Bert"), 3u);
  EXPECT_EQ(e->FindVoice(u"anna"), 0u) << "case matters";
  EXPECT_EQ(e->FindVoice(u""), 0u);
  EXPECT_EQ(e->SelectVoiceByName(u"nobody"), 0);
  ASSERT_EQ(e->SelectVoiceByName(u"Bert"), 1);
  EXPECT_TRUE(w.Logged("Select id3"));
  // Mode 2 is open from here on, yet the index below is 1, because it comes from searching the
  // open mode's name in the list and not from the number passed in.
  ASSERT_EQ(e->SelectVoice(2), 1);
  EXPECT_EQ(std::u16string(e->GetVoiceName()), u"Anna Pro");
  EXPECT_EQ(e->GetVoiceIndex(), 1u) << "Anna occurs in the open mode's name Anna Pro";
}

TEST_F(Sapi4Test, NameCopiesAnswerLengthPlusOneAndWriteOnlyWhenItFits) {
  auto e = Started();
  char16_t buf[8];
  // Filled with a marker so that a refused copy can be told apart from one that wrote something,
  // even a terminator.
  std::fill(std::begin(buf), std::end(buf), u'#');
  EXPECT_EQ(e->CopyVoiceName(buf, 4), 5);  // "Anna" needs 5
  EXPECT_EQ(buf[0], u'#');
  EXPECT_EQ(e->CopyVoiceName(nullptr, 0), 5);
  EXPECT_EQ(e->CopyVoiceName(buf, 5), 5);
  EXPECT_EQ(std::u16string(buf), u"Anna");
  EXPECT_EQ(e->CopyVoiceNameAt(3, buf, 8), 5);
  EXPECT_EQ(std::u16string(buf), u"Bert");
  EXPECT_EQ(e->CopyVoiceNameAt(4, buf, 8), 0);
  EXPECT_EQ(e->CopyVoiceNameAt(0, buf, 8), 0);
}

TEST_F(Sapi4Test, DeviceOperations) {
  auto e = Started();
  EXPECT_EQ(e->GetDeviceCount(), 2u);
  EXPECT_EQ(std::u16string(e->GetDeviceName(1)), u"Headphones");
  EXPECT_EQ(std::u16string(e->GetDeviceName(2)), u"");
  char16_t buf[16] = {};
  EXPECT_EQ(e->CopyDeviceName(0, buf, 8), 9) << "too small: length + 1, nothing written";
  EXPECT_EQ(buf[0], 0);
  EXPECT_EQ(e->CopyDeviceName(0, buf, 9), 1);
  EXPECT_EQ(std::u16string(buf), u"Speakers");
  EXPECT_EQ(e->CopyDeviceName(2, buf, 16), 0);

  EXPECT_EQ(std::u16string(e->SwitchDevice(1)), u"2Headphones");
  EXPECT_EQ(w.log.back(), "DeviceNumSet 1");
  EXPECT_EQ(std::u16string(e->SwitchDevice(1)), u"1Speakers") << "wraps forward";
  EXPECT_EQ(std::u16string(e->SwitchDevice(0)), u"2Headphones") << "wraps backward";
  int device = -1;
  e->GetDevice(&device);
  EXPECT_EQ(device, 1);

  w.failing = {"DeviceNumSet"};
  EXPECT_EQ(std::u16string(e->SwitchDevice(1)), u"");
  e->GetDevice(&device);
  EXPECT_EQ(device, 0) << "the new index is remembered before it is applied";
  // Unlike SwitchDevice, SetDevice remembers the index only once it has been applied, so the
  // refused 1 leaves device 0 in place.
  EXPECT_EQ(e->SetDevice(1), 0);
  e->GetDevice(&device);
  EXPECT_EQ(device, 0);
}

TEST_F(Sapi4Test, SwitchDeviceWithoutDevicesStaysOnTheDefault) {
  w.devices.clear();
  auto e = Started();
  // Backward from 0 is the telling direction: wrapping to the last of no devices would leave an
  // index that DeviceNumSet refuses, and the SwitchVoice below could not open its mode.
  EXPECT_EQ(std::u16string(e->SwitchDevice(0)), u"");
  int device = -1;
  e->GetDevice(&device);
  EXPECT_EQ(device, 0);
  ASSERT_EQ(e->SwitchVoice(0), 1);
  EXPECT_EQ(e->GetVoiceIndex(), 3u) << "the next voice still opens on device 0";
}

// Lyric lines go out as passing texts, everything else (the steps' status texts too) not.
TEST_F(Sapi4Test, LyricLinesAreMarkedAsPassingTexts) {
  auto e = Started();
  ASSERT_EQ(e->SpeakKind(u"line", 0, SpeechKind::kLyricLine), 1);
  ASSERT_EQ(e->SpeakKind(u"answer", 0, SpeechKind::kStatus), 1);
  ASSERT_EQ(e->Speak(u"status", 0), 1);
  ASSERT_EQ(e->SpeedUp(), 1);
  // One flag entry per text, in speaking order: the lyric line, the status text, plain Speak, and
  // the text spoken by SpeedUp.
  EXPECT_EQ(w.spokenFlags, (std::vector<uint32_t>{kTtsTextPassing, 0, 0, 0}));
}

TEST_F(Sapi4Test, DoneCallbackFollowsAudioStopIntoEveryNewMode) {
  auto e = Started();
  EXPECT_EQ(e->SetDoneCallback(nullptr), 0);
  ASSERT_EQ(e->SetDoneCallback(&OnSapi4Done), 1);
  g_doneCalls = 0;
  ASSERT_NE(w.sink, nullptr);
  w.sink->AudioStart(0);
  EXPECT_EQ(g_doneCalls, 0);
  w.sink->AudioStop(0);
  EXPECT_EQ(g_doneCalls, 1);
  // Closing the old mode clears w.sink through UnRegister, so a sink found afterwards was
  // registered by the new mode. The callback itself is not set again.
  ASSERT_EQ(e->SelectVoice(2), 1);
  ASSERT_NE(w.sink, nullptr);
  w.sink->AudioStop(0);
  EXPECT_EQ(g_doneCalls, 2);
}

TEST_F(Sapi4Test, ClosingAModeReleasesItsObjects) {
  auto e = Started();
  ASSERT_EQ(e->SelectVoice(2), 1);
  const std::vector<std::string> closing = {"AudioReset", "UnRegister 7"};
  // Started emptied the log, so its first two entries are the closing steps: speech is stopped
  // first, then the sink is taken back, and only then is the next mode opened.
  EXPECT_EQ(std::vector<std::string>(w.log.begin(), w.log.begin() + 2), closing);
  EXPECT_EQ(w.centrals, 1);
  EXPECT_EQ(w.dests, 1);
}

TEST_F(Sapi4Test, FailureAnswers) {
  auto e = Started();
  w.failing = {"AudioReset"};
  EXPECT_EQ(e->Stop(), 0);
  // Closing begins with AudioReset, so its failure ends the selection before anything is released,
  // and the old mode can still be asked for its name.
  EXPECT_EQ(e->SelectVoice(2), 0) << "the mode cannot be closed";
  EXPECT_EQ(std::u16string(e->GetVoiceName()), u"Anna") << "and stays open";
  w.failing = {"TextData"};
  EXPECT_EQ(e->Speak(u"hello", 0), 1) << "Speak does not look at TextData";
  w.failing = {"AudioPause", "AudioResume", "ModeGet"};
  EXPECT_EQ(e->Pause(), 0);
  EXPECT_EQ(e->Resume(), 0);
  EXPECT_EQ(e->GetVoiceName(), nullptr);
  EXPECT_EQ(e->CopyVoiceName(nullptr, 0), 0);
  // The index is worked out from the open mode's name, so a failing ModeGet makes it 0, and
  // SwitchVoice then has no place to step from.
  EXPECT_EQ(e->GetVoiceIndex(), 0u);
  EXPECT_EQ(e->SwitchVoice(1), 0);

  // A selection that fails after closing leaves no mode open.
  w.failing = {"Select"};
  // The old mode is closed before the new one is selected, so a failure at this point cannot fall
  // back to it. The engine then refuses speech, settings and searches, though the mode list stays
  // readable.
  EXPECT_EQ(e->SelectVoice(3), 0);
  w.failing.clear();
  EXPECT_EQ(w.centrals, 0);
  int v;
  EXPECT_EQ(e->Speak(u"hello", 0), 0);
  EXPECT_EQ(e->Stop(), 0);
  EXPECT_EQ(e->GetVoiceName(), nullptr);
  EXPECT_EQ(e->GetVoiceIndex(), 0u);
  EXPECT_EQ(e->FindVoice(u"Anna"), 0u);
  EXPECT_EQ(e->SetSpeed(50), 0);
  EXPECT_EQ(e->GetVolume(&v), 0);
  EXPECT_EQ(std::u16string(e->GetVoiceNameAt(1)), u"Anna") << "the list needs no open mode";
  // The list survived the failure, so a successful selection is enough to recover and Init need
  // not run again.
  EXPECT_EQ(e->SelectVoice(1), 1) << "until a selection succeeds";
  EXPECT_EQ(e->Speak(u"hello", 1), 1);
}

}  // namespace
