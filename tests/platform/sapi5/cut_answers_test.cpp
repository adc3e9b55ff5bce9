// Answers a screen reader cuts off at their start: the rule by table (with a clock the test
// moves), and on a real speech-dispatcher playing in real time to a private PulseAudio, with a
// stand-in screen reader speaking at its "message" priority just after the answer (as Orca says
// the focused window again when a hotkey's grab ends): through the relay and through the
// speech-service voice, the answer is handed over again behind the screen reader's words and
// spoken to its end, and its end is reported once, then. Without a screen reader the service
// voice leaves a cut answer cut.
#include <gtest/gtest.h>

#include <QProcessEnvironment>
#include <QRegularExpression>

#include <libspeechd.h>

#include "platform/a11y/screen_reader_watch_fake.h"
#include "platform/sapi5/cut_answers.h"
#include "platform/sapi5/sapi5_platform.h"
#include "platform/sapi5/speechd_relay.h"
#include "support/sound_server.h"
#include "support/speechd_daemon.h"
#include "support/temp_env.h"

namespace {

using std::chrono::milliseconds;

TEST(CutAnswers, AnAnswerCutAtItsStartIsTakenAgainAFewTimesOnly) {
  struct Step {
    const char* what;
    int atMs;        // the clock, from the first hand-over
    bool retaken;    // the cut answer is to be handed over again
  };
  struct Case {
    const char* name;
    std::vector<Step> cuts;
  } cases[] = {
      {"cut at once", {{"cut", 0, true}}},
      {"the window's two messages", {{"cut", 60, true}, {"cut", 100, true}}},
      {"at the window's end", {{"cut", 3000, true}}},
      {"after the window", {{"cut", 3001, false}}},
      {"a retake cut after the window", {{"cut", 1700, true}, {"cut", 3500, false}}},
      {"more cuts than retakes", {{"cut", 10, true}, {"cut", 20, true}, {"cut", 30, true}, {"cut", 40, false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto now = std::chrono::steady_clock::time_point{};
    sapi5::CutAnswers<std::string> answers([&] { return now; });
    size_t id = 1;
    answers.Given(id, "the answer");
    for (const Step& step : c.cuts) {
      now = std::chrono::steady_clock::time_point{} + milliseconds(step.atMs);
      auto answer = answers.Cut(id);
      ASSERT_EQ(answer.has_value(), step.retaken) << "at " << step.atMs << " ms";
      if (!answer) break;
      EXPECT_EQ(answer->text, "the answer");
      answers.Retaken(++id, std::move(*answer));
    }
  }
  // Not an answer, ended, or cancelled by ourselves: nothing to take again.
  sapi5::CutAnswers<std::string> answers;
  EXPECT_FALSE(answers.Cut(7));
  answers.Given(1, "ended");
  answers.Ended(1);
  EXPECT_FALSE(answers.Cut(1));
  answers.Given(2, "cancelled by us");
  answers.Clear();
  EXPECT_FALSE(answers.Cut(2));
}

const EspeakRelayVoice kRelayVoice{"gmw/en", "English (Great Britain)", 175, 50, 100};
constexpr char kAnswer[] = "sunrise, twenty three seconds of one minute";
constexpr char kWindow[] = "Other program frame.";
constexpr char kFocus[] = "Open the door push button.";

class CutAnswersOnTheService : public ::testing::Test {
protected:
  void SetUp() override {
    m_pulse = std::make_unique<xqtest::SoundServer>(xqtest::SoundServer::Kind::PulseAudio,
                                                    xqtest::TempHome() + "/pulse");
    ASSERT_TRUE(m_pulse->IsRunning()) << m_pulse->Error().toStdString();
    QProcessEnvironment client;
    m_pulse->AddClientEnvironment(&client);
    ASSERT_TRUE(m_daemon.Start(xqtest::TempHome(), client.value("PULSE_SERVER"))) << "speech-dispatcher did not start";
    setenv("SPEECHD_ADDRESS", qPrintable("unix_socket:" + m_daemon.Socket()), 1);
    char* error = nullptr;
    m_reader = spd_open2("orca", "main", nullptr, SPD_MODE_SINGLE, nullptr, 0, &error);
    free(error);
    ASSERT_NE(m_reader, nullptr);
  }
  void TearDown() override {
    if (HasFailure()) std::fprintf(stderr, "service log:\n%s\n", qPrintable(Digest(m_daemon.Log())));
    if (m_reader) spd_close(m_reader);
    unsetenv("SPEECHD_ADDRESS");
  }

  // The answer is handed over (by speak, which answers false until the service takes it), then
  // the screen reader says the window and its focus as a hotkey's release makes it do.
  void CutAtItsStart(const std::function<bool()>& speak) {
    ASSERT_TRUE(xqtest::WaitFor(speak, 30000)) << "the player never took the answer";
    ASSERT_TRUE(xqtest::WaitFor([&] { return m_daemon.Log().contains(QString("Queueing message |") + kAnswer); }, 10000))
        << "the answer never reached the service";
    ASSERT_GE(spd_say(m_reader, SPD_MESSAGE, kWindow), 0);
    xqtest::WaitFor([] { return false; }, 40);  // the focus follows the window 40 ms later
    ASSERT_GE(spd_say(m_reader, SPD_MESSAGE, kFocus), 0);
  }

  // Checks the service's log: the answer was queued again after the screen reader's last
  // message, and that last hand-over was spoken to its end.
  void ExpectSpokenWholeAfterTheReader() {
    const QString log = m_daemon.Log();
    const qsizetype focus = log.indexOf(QString("Queueing message |") + kFocus);
    ASSERT_GE(focus, 0) << "the screen reader's message never came";
    const qsizetype answer = log.lastIndexOf(QString("Queueing message |") + kAnswer);
    ASSERT_GT(answer, focus) << "the answer was not handed over again after the screen reader";
    static const QRegularExpression queued(R"((\d+):REPLY:\|225-(\d+))");
    const QRegularExpressionMatch id = queued.match(log, answer);
    ASSERT_TRUE(id.hasMatch());
    EXPECT_TRUE(log.contains(id.captured(1) + ":REPLY:|702-" + id.captured(2)))
        << "the answer handed over again was not spoken to its end";
  }

  // The log's lines about texts and their events, for a failure's message.
  static QString Digest(const QString& log) {
    QStringList lines;
    for (const QString& line : log.split('\n'))
      if (line.contains("Queueing message") || line.contains(":REPLY:|70") || line.contains(":REPLY:|225"))
        lines << line.left(160);
    return lines.join('\n');
  }

  std::unique_ptr<xqtest::SoundServer> m_pulse;  // goes after the service that plays to it
  xqtest::SpeechdDaemon m_daemon;
  SPDConnection* m_reader = nullptr;
};

TEST_F(CutAnswersOnTheService, TheRelaySaysTheAnswerAfterTheScreenReader) {
  auto watch = std::make_shared<ScreenReaderWatchFake>();
  std::shared_ptr<EspeakRelay> relay = sapi5::CreateSpeechdRelay(watch);
  int ended = 0;
  relay->SetListeners({[&] { ++ended; }, nullptr, nullptr});
  watch->Set(true);
  ASSERT_NO_FATAL_FAILURE(CutAtItsStart([&] { return relay->Speak(kAnswer, kRelayVoice, false); }));
  ASSERT_TRUE(xqtest::WaitFor([&] { return !relay->Speaking(); }, 30000)) << "the answer never ended";
  EXPECT_EQ(ended, 1);
  ExpectSpokenWholeAfterTheReader();
}

// The service voice speaks with or without a screen reader: without one, what cuts an answer off
// is another program's text, which the answer must not cut off in turn.
class CutAnswersOfTheServiceVoice : public CutAnswersOnTheService, public ::testing::WithParamInterface<bool> {};

TEST_P(CutAnswersOfTheServiceVoice, SaysTheAnswerAfterTheScreenReaderOnly) {
  const bool screenReaderRuns = GetParam();
  auto watch = std::make_shared<ScreenReaderWatchFake>();
  watch->Set(screenReaderRuns);
  std::unique_ptr<sapi5::Sapi5Platform> platform = sapi5::CreateSpeechdPlatform(watch);
  ASSERT_TRUE(platform->Initialize());
  std::unique_ptr<sapi5::SpVoice> voice = platform->CreateVoice();
  ASSERT_TRUE(voice);
  struct Ends : sapi5::SpNotifyCallback {
    int count = 0;
    void NotifyCallback() override { ++count; }
  } ends;
  ASSERT_TRUE(voice->SetNotifyCallbackInterface(&ends));
  ASSERT_TRUE(voice->SetInterest(sapi5::kEventEndInputStream, sapi5::kEventEndInputStream));
  ASSERT_TRUE(voice->SetPriorityOver());
  // The new session fetches the voice list first, and the service answers nothing else meanwhile
  // (a text handed over again then would not be answered in time): the list is awaited.
  std::unique_ptr<sapi5::SpTokenCategory> category = platform->CreateTokenCategory();
  std::unique_ptr<sapi5::SpEnumTokens> tokens;
  ASSERT_TRUE(category->SetId(sapi5::kVoicesCategoryId, false) && category->EnumTokens(&tokens));
  ASSERT_TRUE(xqtest::WaitFor([&] {
    unsigned long count = 0;
    return tokens->Reset() && tokens->GetCount(&count) && count > 1;
  }, 30000)) << "the service's voice list never came";
  const std::u16string answer = QString(kAnswer).toStdU16String();
  ASSERT_NO_FATAL_FAILURE(CutAtItsStart([&] { return voice->Speak(&answer, sapi5::kSpeakAsync, std::nullopt); }));
  ASSERT_TRUE(xqtest::WaitFor([&] { return ends.count > 0; }, 30000)) << "the answer never ended";
  EXPECT_EQ(ends.count, 1);
  if (screenReaderRuns) {
    ExpectSpokenWholeAfterTheReader();
  } else {
    const QString log = m_daemon.Log();
    EXPECT_EQ(log.count(QString("Queueing message |") + kAnswer), 1) << "the cut answer was handed over again";
  }
}

INSTANTIATE_TEST_SUITE_P(ScreenReader, CutAnswersOfTheServiceVoice, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "Runs" : "DoesNotRun");
                         });

}  // namespace
