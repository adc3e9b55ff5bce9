// The relay through the speech service: how an eSpeak NG voice is set on the service's eSpeak NG
// module, by table; and its connection against a real speech-dispatcher of the test's own (silent
// output), a stand-in that does not answer, and no service: opened off the UI thread, texts
// refused (so spoken on the own output) until it is open, dropped when the service goes, opened
// again by the next text once the service is back.
#include <gtest/gtest.h>

#include <QElapsedTimer>

#include "platform/a11y/screen_reader_watch_fake.h"
#include "support/speechd_daemon.h"
#include "platform/sapi5/speechd_relay.h"
#include "platform/sapi5/speechd_session.h"
#include "support/ssip_standin.h"
#include "support/temp_env.h"

namespace {

const EspeakRelayVoice kVoice{"gmw/en", "English (Great Britain)", 175, 50, 100};

TEST(SpeechdRelay, MapsTheEspeakVoiceOntoTheServiceScales) {
  struct Case {
    EspeakRelayVoice voice;
    sapi5::SpeechdVoiceSettings expected;
  } cases[] = {
      // eSpeak NG's defaults: its normal 175 words a minute is a little above the module's 170.
      {{"gmw/en", "English (Great Britain)", 175, 50, 100}, {"en", "English (Great Britain)", 2, 0, 0}},
      {{"sit/cmn-Latn-pinyin", "Chinese (Mandarin, latin as Pinyin)", 80, 0, 0},
       {"cmn-latn-pinyin", "Chinese (Mandarin, latin as Pinyin)", -100, -100, -100}},
      // eSpeak NG's top speed (450) is one above the module's (449).
      {{"gmw/en-US", "English (America)", 450, 100, 200}, {"en-us", "English (America)", 100, 100, 100}},
      {{"roa/fr", "French (France)", 125, 25, 50}, {"fr", "French (France)", -50, -50, -50}},
      {{"roa/fr", "French (France)", 170, 75, 150}, {"fr", "French (France)", 0, 50, 50}},
      {{"en", "English", 309, 50, 100}, {"en", "English", 50, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.voice.identifier + " " + std::to_string(c.voice.wordsPerMinute));
    const sapi5::SpeechdVoiceSettings got = sapi5::MapEspeakVoice(c.voice);
    EXPECT_EQ(got.language, c.expected.language);
    EXPECT_EQ(got.name, c.expected.name);
    EXPECT_EQ(got.rate, c.expected.rate);
    EXPECT_EQ(got.volume, c.expected.volume);
    EXPECT_EQ(got.pitch, c.expected.pitch);
  }
}

}  // namespace

namespace {

class SpeechdRelayConnection : public ::testing::Test {
protected:
  void SetUp() override {
    relay->SetListeners({[this] { ++ended; }, [this] { ++readerStarts; },
                         [this](const std::string& text, bool) { refused.push_back(text); }});
  }
  void TearDown() override {
    relay.reset();
    unsetenv("SPEECHD_ADDRESS");
  }
  static void UseServiceAt(const QString& socket) {
    setenv("SPEECHD_ADDRESS", qPrintable("unix_socket:" + socket), 1);
  }
  // Starts a stand-in service of the test's own on a socket of that name, the relay's service.
  static void UseStandIn(xqtest::SsipStandIn& standIn, const char* name) {
    const QString socket = xqtest::TempHome() + "/" + name;
    ASSERT_TRUE(standIn.Start(socket.toStdString()));
    UseServiceAt(socket);
  }
  // Gives the text every 50 ms until the service has it (the first ones open the connection).
  bool SpeakUntilHeard(const xqtest::SpeechdDaemon& daemon, const std::string& text) {
    return xqtest::WaitFor([&] {
      relay->Speak(text, kVoice, false);
      xqtest::WaitFor([] { return false; }, 50);
      return daemon.Log().contains(QString::fromStdString(text));
    }, 10000);
  }

  std::shared_ptr<ScreenReaderWatchFake> watch = std::make_shared<ScreenReaderWatchFake>();
  std::shared_ptr<EspeakRelay> relay = sapi5::CreateSpeechdRelay(watch);
  int ended = 0;
  int readerStarts = 0;
  std::vector<std::string> refused;
};

// A screen reader starts: the connection is opened at once, off the UI thread. Texts given
// meanwhile wait for it; when the service does not answer they are handed back, in order, to be
// spoken on the own output. Nothing waits for the connection's deadline.
TEST_F(SpeechdRelayConnection, WhileTheServiceDoesNotAnswerTextsGoBackToTheOwnOutput) {
  xqtest::SsipStandIn mute;
  ASSERT_NO_FATAL_FAILURE(UseStandIn(mute, "mute.sock"));
  mute.SetSilent(true);
  QElapsedTimer timer;
  timer.start();
  watch->Set(true);
  EXPECT_TRUE(relay->Active());
  EXPECT_TRUE(relay->Speak("first text", kVoice, false));
  EXPECT_TRUE(relay->Speak("second text", kVoice, true));
  std::fprintf(stderr, "screen reader seen and two texts given in %lld ms\n", static_cast<long long>(timer.elapsed()));
  EXPECT_LT(timer.elapsed(), 250) << "the relay waited for the service";
  EXPECT_TRUE(relay->Speaking());
  ASSERT_TRUE(xqtest::WaitFor([&] { return refused.size() == 2; }, 5000)) << "the waiting texts were lost";
  EXPECT_EQ(refused, (std::vector<std::string>{"first text", "second text"}));
  EXPECT_FALSE(relay->Speaking());
  EXPECT_EQ(ended, 1);
  EXPECT_EQ(mute.SpokenCount(), 0);
}

// The service refuses the first of the texts held while connecting and closes: that one and
// every other held text go back to the own output, in order, and the next text connects again.
TEST_F(SpeechdRelayConnection, HeldTextsAfterTheServiceClosesGoBackToTheOwnOutput) {
  xqtest::SsipStandIn refusing;
  ASSERT_NO_FATAL_FAILURE(UseStandIn(refusing, "refusing.sock"));
  refusing.SetRefusingTexts(true);
  watch->Set(true);
  EXPECT_TRUE(relay->Speak("first text", kVoice, false));
  EXPECT_TRUE(relay->Speak("second text", kVoice, true));
  EXPECT_TRUE(relay->Speak("third text", kVoice, false));
  ASSERT_TRUE(xqtest::WaitFor([&] { return refused.size() == 3; }, 5000)) << "the held texts were lost";
  EXPECT_EQ(refused, (std::vector<std::string>{"first text", "second text", "third text"}));
  EXPECT_FALSE(relay->Speaking());
  EXPECT_GE(ended, 1);
  EXPECT_FALSE(relay->Speak("after the close", kVoice, false)) << "a text was taken without a connection";
}

// A service that does not answer while a screen reader runs (it sends a client its voice list at
// start, say) is tried again without a text asking: the first answer after that goes through it.
TEST_F(SpeechdRelayConnection, ConnectsAgainWithoutATextOnceTheServiceAnswers) {
  xqtest::SsipStandIn late;
  ASSERT_NO_FATAL_FAILURE(UseStandIn(late, "late.sock"));
  late.SetSilent(true);
  watch->Set(true);
  EXPECT_TRUE(relay->Speak("while connecting", kVoice, false));
  ASSERT_TRUE(xqtest::WaitFor([&] { return refused.size() == 1; }, 5000)) << "the first attempt never failed";
  late.SetSilent(false);
  // Connected: the relay has asked for its texts' end notices.
  ASSERT_TRUE(xqtest::WaitFor([&] { return late.Answered("SET SELF NOTIFICATION") > 0; }, 10000))
      << "the relay never connected again";
  EXPECT_TRUE(relay->Speak("the first answer", kVoice, false));
  EXPECT_TRUE(xqtest::WaitFor([&] { return late.SpokenCount() == 1; }, 5000));
  EXPECT_EQ(refused.size(), 1u);
}

// An answer cuts off what was said before it: a cancel goes to the service only while a text of
// ours is there to stop, and ahead of the next text.
TEST_F(SpeechdRelayConnection, CancelsOnlyWhatItStillSpeaks) {
  xqtest::SsipStandIn service;
  ASSERT_NO_FATAL_FAILURE(UseStandIn(service, "service.sock"));
  watch->Set(true);
  ASSERT_TRUE(xqtest::WaitFor([&] { return service.Answered("SET SELF NOTIFICATION") > 0; }, 10000));
  relay->Cancel();  // nothing of ours yet
  ASSERT_TRUE(relay->Speak("first text", kVoice, false));
  ASSERT_TRUE(xqtest::WaitFor([&] { return service.SpokenCount() == 1; }, 5000));
  EXPECT_EQ(service.Answered("CANCEL"), 0);
  relay->Cancel();  // the stand-in never ends a text: it is still ours
  relay->Cancel();  // nothing left
  ASSERT_TRUE(relay->Speak("second text", kVoice, false));
  ASSERT_TRUE(xqtest::WaitFor([&] { return service.SpokenCount() == 2; }, 5000));
  EXPECT_EQ(service.Answered("CANCEL"), 1);
}

// A text the service takes only after the UI thread has stopped waiting for its id is still ours:
// the relay speaks until it ends, and the next answer cancels it.
TEST_F(SpeechdRelayConnection, ATextTakenLateIsStillOurs) {
  xqtest::SsipStandIn service;
  ASSERT_NO_FATAL_FAILURE(UseStandIn(service, "slow.sock"));
  watch->Set(true);
  ASSERT_TRUE(xqtest::WaitFor([&] { return service.Answered("SET SELF NOTIFICATION") > 0; }, 10000));
  service.SetTextAnswerDelay(3 * sapi5::SpeechdSession::kAnswerDeadlineMs);
  ASSERT_TRUE(relay->Speak("the answer", kVoice, false));
  ASSERT_TRUE(xqtest::WaitFor([&] { return service.SpokenCount() == 1; }, 5000));
  // Its id has come, late; the service answers at once again.
  QElapsedTimer waited;
  waited.start();
  xqtest::WaitFor([&] { return waited.elapsed() > 3 * sapi5::SpeechdSession::kAnswerDeadlineMs + 200; }, 5000);
  EXPECT_TRUE(relay->Speaking()) << "the answer was taken for refused";
  EXPECT_TRUE(refused.empty());
  relay->Cancel();
  ASSERT_TRUE(xqtest::WaitFor([&] { return service.Answered("CANCEL") == 1; }, 5000)) << "the answer was not cancelled";
  EXPECT_FALSE(relay->Speaking());
}

// Connect, speak to the end, lose the service, fall back, connect again once it is back.
TEST_F(SpeechdRelayConnection, ConnectsDropsAndConnectsAgain) {
  xqtest::SpeechdDaemon daemon;
  ASSERT_TRUE(daemon.Start(xqtest::TempHome()));
  UseServiceAt(daemon.Socket());
  watch->Set(true);

  EXPECT_TRUE(relay->Speak("first text", kVoice, false)) << "a text given while connecting waits for it";
  EXPECT_TRUE(relay->Speaking());
  EXPECT_TRUE(xqtest::WaitFor([&] { return daemon.Log().contains("first text"); }, 5000));
  EXPECT_TRUE(xqtest::WaitFor([&] { return !relay->Speaking(); }, 15000)) << "its end never came";
  EXPECT_EQ(ended, 1);
  EXPECT_TRUE(refused.empty());

  // A cancelled text ends at once.
  EXPECT_TRUE(relay->Speak("a long text that is cut off before it could ever end", kVoice, false));
  relay->Cancel();
  EXPECT_FALSE(relay->Speaking());
  EXPECT_EQ(ended, 2);

  daemon.Stop();
  // Gone: texts are refused (and so spoken on the own output), and nothing of ours is pending.
  EXPECT_TRUE(xqtest::WaitFor([&] { return !relay->Speak("while it is away", kVoice, false); }, 5000));
  EXPECT_FALSE(relay->Speaking());

  ASSERT_TRUE(daemon.Start(xqtest::TempHome()));
  EXPECT_TRUE(SpeakUntilHeard(daemon, "after the restart")) << "no text reached the restarted service";
  EXPECT_TRUE(xqtest::WaitFor([&] { return !relay->Speaking(); }, 15000));
}

// Without a service, a text is refused at once: the own output speaks it.
TEST_F(SpeechdRelayConnection, WithoutAServiceTextsAreRefused) {
  UseServiceAt(xqtest::TempHome() + "/no-service.sock");
  watch->Set(true);
  EXPECT_TRUE(xqtest::WaitFor([&] { return !relay->Speak("a text", kVoice, false); }, 5000));
  EXPECT_FALSE(relay->Speaking());
}

TEST_F(SpeechdRelayConnection, FollowsTheWatch) {
  UseServiceAt(xqtest::TempHome() + "/no-service.sock");
  relay->SetPlayerSpeaking(true);
  EXPECT_TRUE(watch->watchingClosely);
  relay->SetPlayerSpeaking(false);
  EXPECT_FALSE(watch->watchingClosely);
  EXPECT_FALSE(relay->Active());
  EXPECT_EQ(readerStarts, 0);
  watch->Set(true);
  EXPECT_TRUE(relay->Active());
  EXPECT_EQ(readerStarts, 1);
}

}  // namespace
