// The older engine as the program makes it, over real eSpeak NG and the speech output.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/speech_engines.h"
#include "speech/morv_sapi4.h"
#include "support/temp_env.h"

namespace {

// Drives the engine from CreateSapi4Engine through voice choice, percentage settings and spoken
// texts, with a shared counter raised by the done callback. Before each test the fixture makes and
// initialises a new engine, then resets the counter. The speaking tests register the callback
// first and then wait up to 10 seconds for the expected count, since the end of a text may be
// reported after Speak has returned.
int g_done = 0;
void OnDone() { ++g_done; }

class Sapi4EspeakTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    // These variables take precedence over LANG when the message language is chosen, so a value
    // left in the environment would override the Chinese LANG set below.
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES"}) unsetenv(name);
    setenv("LANG", "zh_CN.UTF-8", 1);
  }
  void SetUp() override {
    engine = CreateSapi4Engine();
    ASSERT_EQ(engine->Init(), 1);
    g_done = 0;
  }
  std::unique_ptr<CMorvSAPIBase> engine;
};

TEST_F(Sapi4EspeakTest, StartsOnMandarinForAChineseUserAndReportsTheEndOfALine) {
  EXPECT_EQ(std::u16string(engine->GetVoiceName()), u"Chinese (Mandarin, latin as Pinyin)");
  EXPECT_EQ(engine->GetVoiceIndex(), 1u);
  EXPECT_EQ(engine->GetVoiceCount(), CMorvSAPI4::kMaxModes) << "eSpeak NG has more voices than that";
  ASSERT_EQ(engine->SetDoneCallback(&OnDone), 1);
  ASSERT_EQ(engine->Speak(u"你好", 0), 1);
  EXPECT_TRUE(xqtest::WaitFor([] { return g_done == 1; }, 10000));
}

TEST_F(Sapi4EspeakTest, PercentagesReadBackThroughESpeakNGsRanges) {
  struct Case {
    int (CMorvSAPIBase::*set)(unsigned);
    int (CMorvSAPIBase::*get)(int*);
    unsigned percent;
    int readBack;
  };
  using B = CMorvSAPIBase;
  for (const Case& c : {Case{&B::SetSpeed, &B::GetSpeed, 37, 37}, Case{&B::SetVolume, &B::GetVolume, 80, 80},
                        Case{&B::SetPitch, &B::GetPitch, 50, 50}, Case{&B::SetVolume, &B::GetVolume, 33, 33},
                        Case{&B::SetPitch, &B::GetPitch, 100, 100}}) {
    ASSERT_EQ((engine.get()->*c.set)(c.percent), 1);
    int value = -1;
    ASSERT_EQ((engine.get()->*c.get)(&value), 1);
    EXPECT_EQ(value, c.readBack) << c.percent;
  }
}

TEST_F(Sapi4EspeakTest, AStepIsAnnouncedAndANewVoiceKeepsTheDoneCallback) {
  ASSERT_EQ(engine->SetDoneCallback(&OnDone), 1);
  ASSERT_EQ(engine->SetSpeed(99), 1);
  ASSERT_EQ(engine->SpeedUp(), 1);
  int speed = 0;
  engine->GetSpeed(&speed);
  EXPECT_EQ(speed, 100);
  ASSERT_TRUE(xqtest::WaitFor([] { return g_done == 1; }, 10000)) << "the status text was spoken";
  ASSERT_EQ(engine->SwitchVoice(1), 1);
  EXPECT_EQ(engine->GetVoiceIndex(), 2u);
  // The callback is not registered again after SwitchVoice, so the count reaches 2 only if the
  // engine carried it over to the new voice.
  ASSERT_EQ(engine->Speak(u"Hello", 0), 1);
  EXPECT_TRUE(xqtest::WaitFor([] { return g_done == 2; }, 10000));
}

}  // namespace
