// The speech-service engine against a real speech-dispatcher that this test starts with a silent
// output (libao's null driver, in the test's own HOME), and against no service or a mute one.
#include <gtest/gtest.h>

#include <QDir>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLocale>
#include <QThread>
#include <QTimer>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <functional>
#include <set>

#include "platform/sapi5/sapi5_platform.h"
#include "platform/sapi5/voice_catalogue.h"
#include "app/speech_engines.h"
#include "platform/sapi5/speechd_session.h"
#include "speech/morv_sapi.h"
#include "speech/morv_sapi5.h"
#include "support/speechd_daemon.h"
#include "support/ssip_standin.h"
#include "support/temp_env.h"

extern char** environ;

namespace {

std::string Utf8(const char16_t* text) {
  return text ? QString::fromStdU16String(text).toStdString() : std::string("<null>");
}

// Points libspeechd at socketPath for the next connection.
void UseServiceAt(const QString& socketPath) {
  setenv("SPEECHD_ADDRESS", qPrintable("unix_socket:" + socketPath), 1);
}

// A speech-dispatcher of our own with a silent output, its HOME this process's temporary one.
class Daemon : public xqtest::SpeechdDaemon {
public:
  bool Start() { return SpeechdDaemon::Start(xqtest::TempHome()); }
};

Daemon* g_daemon = nullptr;
int s_done = 0;
bool s_doneOffUiThread = false;
void OnDone() {
  ++s_done;
  if (QThread::currentThread() != QCoreApplication::instance()->thread()) s_doneOffUiThread = true;
}

class SpeechdEngine : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    g_daemon = new Daemon;
    ASSERT_TRUE(g_daemon->Start()) << "speech-dispatcher did not start";
  }
  static void TearDownTestSuite() {
    delete g_daemon;
    g_daemon = nullptr;
  }
  void SetUp() override {
    ASSERT_NE(g_daemon, nullptr);
    UseServiceAt(g_daemon->Socket());
    s_done = 0;
    s_doneOffUiThread = false;
  }
  void TearDown() override {
    if (HasFailure()) std::fprintf(stderr, "service log:\n%s\n", qPrintable(g_daemon->Log().right(3000)));
  }
};

TEST_F(SpeechdEngine, ListsVoicesSpeaksAndNotifiesTheEnd) {
  QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
  std::unique_ptr<CMorvSAPIBase> engine = CreateSapi5Engine();
  QElapsedTimer timer;
  timer.start();
  ASSERT_EQ(engine->Init(), 1);
  std::fprintf(stderr, "Init against a running service: %lld ms\n", timer.elapsed());
  QLocale::setDefault(QLocale::c());

  // The service's default voice first; its synthesis voices join once fetched, one per voice.
  EXPECT_EQ(engine->GetVoiceIndex(), 1u);
  EXPECT_EQ(Utf8(engine->GetVoiceName()), "espeak-ng");
  ASSERT_TRUE(xqtest::WaitFor([&] { return engine->GetVoiceCount() > 1; }, 30000));
  const unsigned count = engine->GetVoiceCount();
  std::fprintf(stderr, "voices: %u after %lld ms\n", count, timer.elapsed());
  EXPECT_GT(count, 50u);
  EXPECT_LT(count, 1000u);  // variants would make it thousands
  std::set<std::string> names;
  for (unsigned i = 1; i <= count; ++i) {
    const std::string name = Utf8(engine->GetVoiceNameAt(i));
    EXPECT_EQ(name.find('+'), std::string::npos) << name;
    EXPECT_TRUE(names.insert(name).second) << name;
  }
  // Chinese user: the Mandarin voices come right after the default voice.
  EXPECT_EQ(Utf8(engine->GetVoiceNameAt(2)).rfind("Chinese (Mandarin", 0), 0u) << Utf8(engine->GetVoiceNameAt(2));

  ASSERT_EQ(engine->SetDoneCallback(&OnDone), 1);
  ASSERT_EQ(engine->SetSpeed(100), 1);
  ASSERT_EQ(engine->Speak(u"Hello from the player.", 0), 1);
  EXPECT_TRUE(xqtest::WaitFor([] { return s_done == 1; }, 20000));

  // Markup characters are read as text, with the pitch applied beside it.
  ASSERT_EQ(engine->SetPitch(80), 1);
  ASSERT_EQ(engine->Speak(u"<audio src='/nonexistent.wav'/><speak> a < b & c </speak>", 0), 1);
  EXPECT_TRUE(xqtest::WaitFor([] { return s_done == 2; }, 20000));
  const QString log = g_daemon->Log();
  EXPECT_TRUE(log.contains("&lt;audio src='/nonexistent.wav'/&gt;&lt;speak&gt; a &lt; b &amp; c &lt;/speak&gt;"));

  // Another voice of the service, found by name.
  ASSERT_EQ(engine->SelectVoiceByName(u"stored: English (America)"), 1);
  EXPECT_EQ(Utf8(engine->GetVoiceName()), "English (America)");
  ASSERT_EQ(engine->Speak(u"Another voice.", 0), 1);
  EXPECT_TRUE(xqtest::WaitFor([] { return s_done == 3; }, 20000));
  EXPECT_FALSE(s_doneOffUiThread);

  // Its own output stands as device 0; there is no other device to reach through it.
  EXPECT_EQ(engine->SetDevice(0), 1);
  EXPECT_EQ(engine->SetDevice(1), 0);

  int speed = -1;
  ASSERT_EQ(engine->SpeedDown(), 1);  // speaks "95减慢"
  EXPECT_EQ(engine->GetSpeed(&speed), 1);
  EXPECT_EQ(speed, 95);
  EXPECT_TRUE(xqtest::WaitFor([] { return s_done == 4; }, 20000));
}

// Voices that share one session each report the end of their own texts, whatever the other
// voices do: a second Init of the engine makes a new voice on the session and lets the old one
// go, and two voices side by side hear only their own ends, also once the other has gone.
TEST_F(SpeechdEngine, EveryVoiceOfASessionReportsItsOwnEnds) {
  std::unique_ptr<CMorvSAPIBase> engine = CreateSapi5Engine();
  ASSERT_EQ(engine->Init(), 1);
  ASSERT_EQ(engine->Init(), 1);
  ASSERT_EQ(engine->SetDoneCallback(&OnDone), 1);
  ASSERT_EQ(engine->Speak(u"After a second start.", 0), 1);
  EXPECT_TRUE(xqtest::WaitFor([] { return s_done == 1; }, 20000)) << "the end was not reported";

  struct Ends : sapi5::SpNotifyCallback {
    int count = 0;
    void NotifyCallback() override { ++count; }
  } firstEnds, secondEnds;
  std::unique_ptr<sapi5::Sapi5Platform> platform = sapi5::CreateSpeechdPlatform();
  std::unique_ptr<sapi5::SpVoice> first = platform->CreateVoice();
  std::unique_ptr<sapi5::SpVoice> second = platform->CreateVoice();
  ASSERT_TRUE(first && second);
  for (auto [voice, ends] : {std::pair{first.get(), &firstEnds}, std::pair{second.get(), &secondEnds}}) {
    ASSERT_TRUE(voice->SetNotifyCallbackInterface(ends));
    ASSERT_TRUE(voice->SetInterest(sapi5::kEventEndInputStream, sapi5::kEventEndInputStream));
  }
  const std::u16string text = u"One voice of two.";
  // The new session fetches the voice list first, and the service answers nothing else
  // meanwhile: a text is asked for again until the service takes it.
  auto speak = [&](sapi5::SpVoice* voice) {
    return xqtest::WaitFor([&] { return voice->Speak(&text, sapi5::kSpeakAsync, std::nullopt); }, 30000);
  };
  ASSERT_TRUE(speak(first.get()));
  EXPECT_TRUE(xqtest::WaitFor([&] { return firstEnds.count == 1; }, 20000));
  ASSERT_TRUE(speak(second.get()));
  EXPECT_TRUE(xqtest::WaitFor([&] { return secondEnds.count == 1; }, 20000));
  EXPECT_EQ(firstEnds.count, 1) << "one voice heard the end of the other's text";
  first.reset();
  ASSERT_TRUE(speak(second.get()));
  EXPECT_TRUE(xqtest::WaitFor([&] { return secondEnds.count == 2; }, 20000))
      << "the end was not reported after the other voice had gone";
}

std::vector<std::string> VoiceNames(CMorvSAPIBase* engine) {
  std::vector<std::string> names;
  const unsigned count = engine->GetVoiceCount();
  for (unsigned i = 2; i <= count; ++i) names.push_back(Utf8(engine->GetVoiceNameAt(i)));
  return names;
}

// The voice list of the last run is there at once on the next start, so a stored voice can be
// chosen right after Init; a fresh list that differs replaces it, in the engine and the cache.
// The service restarts under a running voice: the next text connects again (off the UI thread)
// and is spoken once the new connection has the voice's settings; so are the texts after it.
TEST_F(SpeechdEngine, TheVoiceSpeaksAgainAfterTheServiceRestarts) {
  std::unique_ptr<CMorvSAPIBase> engine = CreateSapi5Engine();
  ASSERT_EQ(engine->Init(), 1);
  ASSERT_EQ(engine->SetDoneCallback(&OnDone), 1);
  ASSERT_EQ(engine->SetSpeed(100), 1);
  ASSERT_EQ(engine->Speak(u"Before the restart.", 0), 1);
  ASSERT_TRUE(xqtest::WaitFor([] { return s_done == 1; }, 20000));

  g_daemon->Stop();
  ASSERT_TRUE(g_daemon->Start()) << "speech-dispatcher did not start again";
  QElapsedTimer timer;
  timer.start();
  EXPECT_EQ(engine->Speak(u"Back again.", 0), 1);
  std::fprintf(stderr, "the first text after the restart returned after %lld ms\n", static_cast<long long>(timer.elapsed()));
  EXPECT_LT(timer.elapsed(), 250) << "the text waited for the connection";
  EXPECT_TRUE(xqtest::WaitFor([] { return s_done == 2; }, 20000)) << "its end was not reported";
  EXPECT_TRUE(g_daemon->Log().contains("Back again.")) << "not spoken through the restarted service";
  EXPECT_TRUE(g_daemon->Log().contains("SET SELF RATE 100")) << "the new connection lost the voice's speed";
  ASSERT_EQ(engine->Speak(u"And once more.", 0), 1);
  EXPECT_TRUE(xqtest::WaitFor([] { return s_done == 3; }, 20000));
  EXPECT_TRUE(g_daemon->Log().contains("And once more."));
}

TEST_F(SpeechdEngine, RemembersTheVoiceListForTheNextStart) {
  const QString cacheHome = xqtest::TempHome() + "/voice-cache";
  QDir(cacheHome).removeRecursively();
  setenv("XDG_CACHE_HOME", qPrintable(cacheHome), 1);
  const std::string cachePath = sapi5::VoiceCachePath();
  ASSERT_TRUE(sapi5::WriteVoiceCache(cachePath, {{"Nobody Here", "zz"}}));

  std::vector<std::string> fresh;
  {
    std::unique_ptr<CMorvSAPIBase> engine = CreateSapi5Engine();
    ASSERT_EQ(engine->Init(), 1);
    EXPECT_EQ(VoiceNames(engine.get()), std::vector<std::string>{"Nobody Here"});
    ASSERT_TRUE(xqtest::WaitFor([&] { return engine->GetVoiceCount() > 2; }, 30000));
    fresh = VoiceNames(engine.get());
    ASSERT_GT(fresh.size(), 50u);
    EXPECT_EQ(std::count(fresh.begin(), fresh.end(), "Nobody Here"), 0);
    auto cachedNames = [&] {
      std::vector<std::string> names;
      for (const sapi5::ServiceVoice& voice : sapi5::ReadVoiceCache(cachePath)) names.push_back(voice.name);
      return names;
    };
    EXPECT_TRUE(xqtest::WaitFor([&] { return cachedNames() == fresh; }, 5000));
  }

  // A new session: the whole list right after Init, and a voice far down it can be chosen.
  std::unique_ptr<CMorvSAPIBase> engine = CreateSapi5Engine();
  ASSERT_EQ(engine->Init(), 1);
  EXPECT_EQ(engine->GetVoiceCount(), fresh.size() + 1);
  EXPECT_EQ(VoiceNames(engine.get()), fresh);
  const std::string chosen = fresh.back();
  const std::u16string stored = u"stored: " + QString::fromStdString(chosen).toStdU16String();
  ASSERT_EQ(engine->SelectVoiceByName(stored.c_str()), 1);
  EXPECT_EQ(Utf8(engine->GetVoiceName()), chosen);
  ASSERT_EQ(engine->SetDoneCallback(&OnDone), 1);
  ASSERT_EQ(engine->Speak(u"The stored voice.", 0), 1);
  EXPECT_TRUE(xqtest::WaitFor([] { return s_done == 1; }, 20000));

  engine.reset();
  unsetenv("XDG_CACHE_HOME");
}

// Without a service, or with one that never answers, Init answers without a long wait, with no
// voices yet (they come if a service answers later), and the engine goes without a long wait.
TEST(SpeechdEngineAbsent, InitAnswersQuicklyWithNoVoicesYet) {
  const QString dir = xqtest::TempHome() + "/absent";
  QDir().mkpath(dir);

  struct Case {
    const char* name;
    bool listening;
  } cases[] = {{"no service", false}, {"a service that never answers", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = dir + (c.listening ? "/mute.sock" : "/none.sock");
    int listener = -1;
    if (c.listening) {
      listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      std::strncpy(address.sun_path, qPrintable(path), sizeof(address.sun_path) - 1);
      ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
      ASSERT_EQ(listen(listener, 4), 0);
    }
    UseServiceAt(path);
    std::unique_ptr<CMorvSAPIBase> engine = CreateSapi5Engine();
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(engine->Init(), 1);
    std::fprintf(stderr, "Init with %s: %lld ms\n", c.name, timer.elapsed());
    EXPECT_LT(timer.elapsed(), 5000);  // a hang guard, not a speed target
    EXPECT_EQ(engine->GetVoiceCount(), 0u);
    EXPECT_EQ(engine->SetSpeed(60), 0);
    timer.restart();
    engine.reset();
    EXPECT_LT(timer.elapsed(), 5000);  // a hang guard
    if (listener >= 0) close(listener);
  }
}

// A service that starts with the desktop, as the player does, and answers only after the player
// has stopped waiting for it at start (not yet listening, or listening but busy): the engine
// tries again off the UI thread, and once the service answers its voices join the list, and the
// voice chosen then speaks.
TEST(SpeechdEngineLate, TheVoicesComeWhenTheServiceAnswersLate) {
  struct Case {
    const char* name;
    bool listening;  // at start, silent
  } cases[] = {{"a service not started yet", false}, {"a service that answers late", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = (xqtest::TempHome() + (c.listening ? "/busy.sock" : "/later.sock")).toStdString();
    xqtest::SsipStandIn service;
    if (c.listening) {
      service.SetSilent(true);
      ASSERT_TRUE(service.Start(path));
    }
    UseServiceAt(QString::fromStdString(path));
    CMorvSAPI speech;
    speech.SetEngineFactories(nullptr, [] { return CreateSapi5Engine(); });
    ASSERT_EQ(speech.Init(), 1);
    EXPECT_EQ(speech.GetVoiceCount(), 0u);

    if (c.listening) service.SetSilent(false);
    else ASSERT_TRUE(service.Start(path));
    QElapsedTimer late;
    late.start();
    ASSERT_TRUE(xqtest::WaitFor([&] { return speech.GetVoiceCount() == 2; }, 20000)) << "the voices never came";
    std::fprintf(stderr, "%s: the voices came %lld ms after it answered\n", c.name, static_cast<long long>(late.elapsed()));
    EXPECT_EQ(Utf8(speech.GetVoiceNameAt(1)), xqtest::SsipStandIn::kModule);
    EXPECT_EQ(Utf8(speech.GetVoiceNameAt(2)), "Stand-in Voice");
    ASSERT_EQ(speech.SelectVoice(2), 1);
    ASSERT_EQ(speech.Speak(u"late but here", 0), 1);
    const auto heard = [&](const std::string& line) {
      const std::vector<std::string> sequence = service.Sequence();
      return std::find(sequence.begin(), sequence.end(), line) != sequence.end();
    };
    EXPECT_TRUE(xqtest::WaitFor([&] { return heard("= late but here"); }, 5000));
    EXPECT_TRUE(heard("SET SELF SYNTHESIS_VOICE STAND-IN VOICE")) << "spoken in another voice";
  }
}

// The same with the real service, started only after the engine: its voices come, and one of
// them speaks a text to its end.
TEST(SpeechdEngineLate, TheRealServiceStartedAfterThePlayerSpeaks) {
  Daemon daemon;
  UseServiceAt(xqtest::TempHome() + "/speechd/speechd.sock");
  std::unique_ptr<CMorvSAPIBase> engine = CreateSapi5Engine();
  ASSERT_EQ(engine->Init(), 1);
  ASSERT_EQ(engine->SetDoneCallback(&OnDone), 1);
  EXPECT_EQ(engine->GetVoiceCount(), 0u);
  s_done = 0;

  ASSERT_TRUE(daemon.Start()) << "speech-dispatcher did not start";
  ASSERT_TRUE(xqtest::WaitFor([&] { return engine->GetVoiceCount() > 2; }, 60000)) << "the voices never came";
  const std::vector<std::string> names = VoiceNames(engine.get());
  const std::string chosen = names.back();
  const std::u16string name = QString::fromStdString(chosen).toStdU16String();
  ASSERT_EQ(engine->SelectVoiceByName(name.c_str()), 1);
  EXPECT_EQ(Utf8(engine->GetVoiceName()), chosen);
  ASSERT_EQ(engine->Speak(u"The service came late.", 0), 1);
  EXPECT_TRUE(xqtest::WaitFor([] { return s_done == 1; }, 20000)) << "its end was not reported";
  EXPECT_TRUE(daemon.Log().contains("The service came late.")) << qPrintable(daemon.Log().right(3000));
  engine.reset();
}

// A service that stops answering: every call comes back well within a second, and fails once
// the silence is known, the UI thread's timer keeps ticking meanwhile, and once the service
// answers again so does the engine. The text that finds the silence was handed over: it stays the
// voice's, as the service may yet take it.
TEST(SpeechdEngineSilent, CallsFailQuicklyAndRecoverWhenTheServiceAnswersAgain) {
  const std::string path = (xqtest::TempHome() + "/standin.sock").toStdString();
  xqtest::SsipStandIn service;
  ASSERT_TRUE(service.Start(path));
  UseServiceAt(QString::fromStdString(path));
  std::unique_ptr<CMorvSAPIBase> engine = CreateSapi5Engine();
  ASSERT_EQ(engine->Init(), 1);
  EXPECT_EQ(Utf8(engine->GetVoiceName()), xqtest::SsipStandIn::kModule);
  ASSERT_EQ(engine->Speak(u"before", 0), 1);
  ASSERT_TRUE(xqtest::WaitFor([&] { return service.SpokenCount() == 1; }, 5000));

  service.SetSilent(true);
  int ticks = 0;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
  timer.start(10);
  QElapsedTimer first;
  first.start();
  EXPECT_EQ(engine->Speak(u"while silent", 0), 1);
  EXPECT_LT(first.elapsed(), 500);  // a hang guard: the deadline is a tenth of a second
  struct Call {
    const char* name;
    std::function<int()> run;
  } calls[] = {
      {"Stop", [&] { return engine->Stop(); }},
      {"SetSpeed", [&] { return engine->SetSpeed(60); }},
      {"Speak again", [&] { return engine->Speak(u"still silent", 0); }},
      {"SetVolume", [&] { return engine->SetVolume(40); }},
  };
  for (const Call& call : calls) {
    SCOPED_TRACE(call.name);
    QElapsedTimer took;
    took.start();
    EXPECT_EQ(call.run(), 0);
    EXPECT_LT(took.elapsed(), 500);  // a hang guard: the deadline is a tenth of a second
    QCoreApplication::processEvents();
  }
  const int ticksBefore = ticks;
  EXPECT_TRUE(xqtest::WaitFor([&] { return ticks > ticksBefore + 5; }, 2000)) << "the timer stopped";
  EXPECT_EQ(service.SpokenCount(), 1);

  // Answering again: the call it was stuck in returns, and the engine speaks again.
  service.SetSilent(false);
  EXPECT_TRUE(xqtest::WaitFor([&] { return engine->Speak(u"after", 0) == 1; }, 5000));
  EXPECT_TRUE(xqtest::WaitFor([&] { return service.SpokenCount() >= 2; }, 5000));

  // Torn down while the service is silent: the stuck call is cut short, nothing waits long.
  service.SetSilent(true);
  EXPECT_EQ(engine->Speak(u"at the end", 0), 1);
  QElapsedTimer took;
  took.start();
  engine.reset();
  EXPECT_LT(took.elapsed(), 1500);
}

// An answer cuts off what was said before it: a cancel goes to the service only while a text of
// the voice's is there to stop, and ahead of the next text.
TEST(SpeechdEngineStandIn, CancelsOnlyWhatItStillSpeaks) {
  const std::string path = (xqtest::TempHome() + "/cancels.sock").toStdString();
  xqtest::SsipStandIn service;
  ASSERT_TRUE(service.Start(path));
  UseServiceAt(QString::fromStdString(path));
  std::unique_ptr<CMorvSAPIBase> engine = CreateSapi5Engine();
  ASSERT_EQ(engine->Init(), 1);
  ASSERT_EQ(engine->Speak(u"first", 0), 1);
  ASSERT_TRUE(xqtest::WaitFor([&] { return service.SpokenCount() == 1; }, 5000));
  EXPECT_EQ(service.Answered("CANCEL"), 0) << "a cancel with nothing to stop";
  // The stand-in never ends a text: the first is still the voice's.
  ASSERT_EQ(engine->Speak(u"second", 0), 1);
  ASSERT_TRUE(xqtest::WaitFor([&] { return service.SpokenCount() == 2; }, 5000));
  EXPECT_EQ(service.Answered("CANCEL"), 1);
}

// An answer the service takes only after the UI thread has stopped waiting for its id (the
// service may be busy stopping what it spoke before) is still the voice's: a lyric line that
// comes while it is spoken waits for its end, and nothing cancels it or is spoken over it.
TEST(SpeechdEngineStandIn, AnAnswerTakenLateIsStillHeardWhole) {
  const std::string path = (xqtest::TempHome() + "/late.sock").toStdString();
  xqtest::SsipStandIn service;
  ASSERT_TRUE(service.Start(path));
  UseServiceAt(QString::fromStdString(path));
  CMorvSAPI speech;
  speech.SetEngineFactories(nullptr, [] { return CreateSapi5Engine(); });
  ASSERT_EQ(speech.Init(), 1);
  // Something of the voice's is spoken (the stand-in ends no text): the answer cancels it.
  ASSERT_EQ(speech.Speak(u"before", 0), 1);
  ASSERT_TRUE(xqtest::WaitFor([&] { return service.SpokenCount() == 1; }, 5000));

  service.SetTextAnswerDelay(3 * sapi5::SpeechdSession::kAnswerDeadlineMs);
  EXPECT_EQ(speech.Speak(u"the answer", 0), 1);
  ASSERT_TRUE(xqtest::WaitFor([&] { return service.SpokenCount() == 2; }, 5000));
  // The stand-in's late answer reaches the voice, and the service answers at once again.
  const auto settle = [] {
    QElapsedTimer waited;
    waited.start();
    xqtest::WaitFor([&] { return waited.elapsed() > 3 * sapi5::SpeechdSession::kAnswerDeadlineMs + 200; }, 5000);
  };
  settle();
  service.SetTextAnswerDelay(0);
  EXPECT_EQ(speech.Speak(u"a line", 0, SpeechKind::kLyricLine), 1);
  settle();

  const std::vector<std::string> sequence = service.Sequence();
  const auto answer = std::find(sequence.begin(), sequence.end(), "= the answer");
  ASSERT_NE(answer, sequence.end());
  for (auto it = answer; it != sequence.end(); ++it) {
    EXPECT_NE(*it, "CANCEL SELF") << "the answer was cancelled";
    EXPECT_NE(*it, "= a line") << "the line was spoken over the answer";
  }
  EXPECT_EQ(std::count(sequence.begin(), sequence.end(), "CANCEL SELF"), 1) << "the text before was not cancelled";
}

}  // namespace
