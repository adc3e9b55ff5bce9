// The real program beside a screen reader, on a private session bus with a real speech-dispatcher
// (silent output): a stand-in screen reader speaks its messages at "message" priority, as the
// real one does, and a stand-in accessibility status service says whether it runs. While lyric
// lines are read aloud every half second, with either engine's voice, every message of the
// stand-in is spoken and none is dropped; the eSpeak NG voice leaves its own output while the
// status is on and comes back to it once it is off. The waits of the stand-in's messages in the
// service's queue are printed, without and with the player speaking.
#include <gtest/gtest.h>

#include <libspeechd.h>

#include <QDBusConnection>
#include <QDir>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <numeric>

#include "support/speechd_daemon.h"
#include "support/private_bus.h"
#include "support/player_process.h"
#include "support/temp_env.h"
#include "support/test_media.h"

namespace {

using Clock = std::chrono::steady_clock;

// org.a11y.Status as the accessibility bus launcher serves it on the session bus.
class A11yStatusStandIn : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.a11y.Status")
  Q_PROPERTY(bool IsEnabled READ IsEnabled)
  Q_PROPERTY(bool ScreenReaderEnabled READ ScreenReaderEnabled)

public:
  explicit A11yStatusStandIn(QDBusConnection bus) : m_bus(bus) {}
  bool IsEnabled() const { return true; }
  bool ScreenReaderEnabled() const { return m_enabled; }
  bool Register() {
    return m_bus.registerService(QStringLiteral("org.a11y.Bus")) &&
           m_bus.registerObject(QStringLiteral("/org/a11y/bus"), this, QDBusConnection::ExportAllProperties);
  }
  void Set(bool enabled) {
    m_enabled = enabled;
    QDBusMessage changed = QDBusMessage::createSignal(
        QStringLiteral("/org/a11y/bus"), QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("PropertiesChanged"));
    changed << QStringLiteral("org.a11y.Status")
            << QVariantMap{{QStringLiteral("ScreenReaderEnabled"), enabled}} << QStringList();
    m_bus.send(changed);
  }

private:
  QDBusConnection m_bus;
  bool m_enabled = false;
};

// A client of the service that speaks as a screen reader does: every message at "message"
// priority; it hears when each begins, ends or is dropped.
class ScreenReaderStandIn {
public:
  bool Open() {
    char* error = nullptr;
    SPDConnectionAddress* address = spd_get_default_address(&error);
    free(error);
    if (!address) return false;
    m_connection = spd_open2("screen-reader", "main", nullptr, SPD_MODE_THREADED, address, 0, &error);
    SPDConnectionAddress__free(address);
    free(error);
    if (!m_connection) return false;
    s_self = this;
    m_connection->callback_begin = m_connection->callback_end = m_connection->callback_cancel = &OnEvent;
    return spd_set_notification_on(m_connection, SPD_BEGIN) == 0 &&
           spd_set_notification_on(m_connection, SPD_END) == 0 &&
           spd_set_notification_on(m_connection, SPD_CANCEL) == 0;
  }
  ~ScreenReaderStandIn() {
    if (m_connection) spd_close(m_connection);
    s_self = nullptr;
  }

  // Says count short messages, one every gapMs; answers how many the service took.
  int SayEvery(int count, int gapMs, const char* what) {
    int taken = 0;
    for (int i = 0; i < count; ++i) {
      const auto said = Clock::now();
      const std::string text = std::string(what) + " " + std::to_string(i + 1);
      const int id = spd_say(m_connection, SPD_MESSAGE, text.c_str());
      if (id > 0) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_said[id] = said;
        ++taken;
      }
      QThread::msleep(gapMs);
    }
    return taken;
  }

  struct Result {
    int said = 0, begun = 0, ended = 0, dropped = 0;
    double meanWaitS = 0, maxWaitS = 0;
  };
  // Waits until every message said has ended or was dropped, then reports and forgets them.
  Result Collect(int timeoutMs) {
    xqtest::WaitFor([&] {
      std::lock_guard<std::mutex> lock(m_mutex);
      for (const auto& [id, t] : m_said)
        if (!m_ended.count(id) && !m_dropped.count(id)) return false;
      return true;
    }, timeoutMs);
    std::lock_guard<std::mutex> lock(m_mutex);
    Result r;
    std::vector<double> waits;
    for (const auto& [id, said] : m_said) {
      ++r.said;
      if (m_dropped.count(id)) ++r.dropped;
      if (m_ended.count(id)) ++r.ended;
      if (auto b = m_begun.find(id); b != m_begun.end()) {
        ++r.begun;
        waits.push_back(std::max(0.0, std::chrono::duration<double>(b->second - said).count()));
      }
    }
    if (!waits.empty()) {
      r.meanWaitS = std::accumulate(waits.begin(), waits.end(), 0.0) / double(waits.size());
      r.maxWaitS = *std::max_element(waits.begin(), waits.end());
    }
    m_said.clear();
    return r;
  }

private:
  static void OnEvent(size_t id, size_t, SPDNotificationType type) {
    if (!s_self) return;
    std::lock_guard<std::mutex> lock(s_self->m_mutex);
    const auto now = Clock::now();
    if (type == SPD_EVENT_BEGIN) s_self->m_begun[int(id)] = now;
    else if (type == SPD_EVENT_END) s_self->m_ended[int(id)] = now;
    else if (type == SPD_EVENT_CANCEL) s_self->m_dropped[int(id)] = now;
  }

  static inline ScreenReaderStandIn* s_self = nullptr;
  SPDConnection* m_connection = nullptr;
  std::mutex m_mutex;
  std::map<int, Clock::time_point> m_said, m_begun, m_ended, m_dropped;
};

class ScreenReaderEndToEndTest : public ::testing::TestWithParam<const char*> {
protected:
  void SetUp() override {
    ASSERT_TRUE(m_home.isValid());
    ASSERT_TRUE(m_media.isValid());
    // A private session bus: only the stand-ins answer on it.
    m_bus = std::make_unique<xqtest::PrivateBus>();
    m_busAddress = m_bus->address();
    ASSERT_FALSE(m_busAddress.isEmpty()) << "no bus address";
    QDBusConnection bus = QDBusConnection::connectToBus(m_busAddress, QStringLiteral("a11y-standin"));
    ASSERT_TRUE(bus.isConnected());
    m_status = std::make_unique<A11yStatusStandIn>(bus);
    ASSERT_TRUE(m_status->Register());

    ASSERT_TRUE(m_daemon.Start(m_home.path())) << "speech-dispatcher did not start";
    setenv("SPEECHD_ADDRESS", qPrintable("unix_socket:" + m_daemon.Socket()), 1);
    ASSERT_TRUE(m_reader.Open()) << "the stand-in screen reader could not connect";

    m_speech = m_home.path() + "/speech.raw";
    m_env = xqtest::PlayerEnvironment(m_home.path());
    m_env.insert("DBUS_SESSION_BUS_ADDRESS", m_busAddress);
    m_env.insert("XDG_CACHE_HOME", m_home.path() + "/.cache");
    m_env.insert("SPEECHD_ADDRESS", "unix_socket:" + m_daemon.Socket());
    m_env.remove("DISPLAY");
    m_env.insert("QT_QPA_PLATFORM", "offscreen");
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES"}) m_env.remove(name);
    m_env.insert("LANG", "C.UTF-8");
    // The processes the program sees: none but those the test makes (no screen reader of the
    // machine's).
    m_procRoot = m_home.path() + "/proc";
    QDir().mkpath(m_procRoot);
    m_env.insert("XQPLAYER_PROC_ROOT", m_procRoot);
    // eSpeak NG's own output, captured in real time: it grows only while that voice speaks there.
    m_env.insert("XQPLAYER_SPEECH_SINK",
                 "audioconvert ! audioresample ! audio/x-raw,format=S16LE,channels=1,rate=16000 ! "
                 "filesink sync=true buffer-mode=unbuffered append=true location=\"" + m_speech + "\"");
  }

  void TearDown() override {
    if (m_player.state() != QProcess::NotRunning) {
      m_player.kill();
      m_player.waitForFinished(5000);
    }
    if (HasFailure()) {
      std::fprintf(stderr, "--- program output ---\n%s\n", m_player.readAll().constData());
      std::fprintf(stderr, "--- service log (end) ---\n%s\n", qPrintable(m_daemon.Log().right(4000)));
    }
    m_daemon.Stop();
    m_status.reset();
    QDBusConnection::disconnectFromBus(QStringLiteral("a11y-standin"));
    m_bus.reset();
    unsetenv("SPEECHD_ADDRESS");
  }

  // A minute of tone with a long lyric line every half second, read aloud with voice.
  void StartPlayer(const char* voice) {
    QDir().mkpath(m_home.path() + "/.config/xqplayer");
    QFile hive(m_home.path() + "/.config/xqplayer/registry.reg");
    ASSERT_TRUE(hive.open(QIODevice::WriteOnly));
    hive.write("Windows Registry Editor Version 5.00\n\n"
               "[HKEY_LOCAL_MACHINE\\SOFTWARE\\XQ\\XQPlayer]\n\"ReadLrc\"=dword:00000001\n");
    if (*voice) hive.write(QByteArray("\"VoiceName\"=\"") + voice + "\"\n");
    hive.close();
    const QString song = xqtest::WriteTone(m_media.path(), "song.wav", xqtest::ToneFormat::Wav, 60000, 440);
    ASSERT_FALSE(song.isEmpty());
    QFile lrc(m_media.filePath("song.lrc"));
    ASSERT_TRUE(lrc.open(QIODevice::WriteOnly));
    for (int tenths = 5; tenths < 600; tenths += 5)
      lrc.write(QString("[%1:%2.%3]lyric line %4 goes on and on for a while longer than half a second\n")
                    .arg(tenths / 600, 2, 10, QChar('0')).arg(tenths / 10 % 60, 2, 10, QChar('0'))
                    .arg(tenths % 10).arg(tenths).toUtf8());
    lrc.close();
    m_player.setProcessEnvironment(m_env);
    m_player.setProcessChannelMode(QProcess::MergedChannels);
    m_player.start(QStringLiteral(XQ_BINARY_DIR "/xqplayer"), {song});
    ASSERT_TRUE(m_player.waitForStarted(5000));
  }

  static bool Poll(const std::function<bool()>& fn, int timeoutMs) {
    return xqtest::WaitFor([&] {
      if (fn()) return true;
      QThread::msleep(50);
      return false;
    }, timeoutMs);
  }
  qint64 OwnOutputBytes() const { return QFileInfo(m_speech).size(); }
  // Lyric lines the service has been given, and at which priority.
  int ServiceLines() const { return m_daemon.Log().count(QStringLiteral("lyric line")); }
  int ServiceCommands(const QString& command) const {
    return m_daemon.Log().count(command, Qt::CaseInsensitive);
  }
  static void Print(const char* what, const ScreenReaderStandIn::Result& r) {
    std::fprintf(stderr, "%s: %d said, %d begun, %d ended, %d dropped; queue wait mean %.3f s, max %.3f s\n",
                 what, r.said, r.begun, r.ended, r.dropped, r.meanWaitS, r.maxWaitS);
  }

  QTemporaryDir m_home;
  QTemporaryDir m_media;
  std::unique_ptr<xqtest::PrivateBus> m_bus;
  QString m_busAddress;
  std::unique_ptr<A11yStatusStandIn> m_status;
  xqtest::SpeechdDaemon m_daemon;
  ScreenReaderStandIn m_reader;
  QString m_speech;
  QString m_procRoot;
  QProcessEnvironment m_env;
  QProcess m_player;
};

constexpr int kMessages = 10;
constexpr int kGapMs = 700;

TEST_P(ScreenReaderEndToEndTest, TheScreenReaderIsNeverHeldUpByThePlayer) {
  const bool espeak = std::string(GetParam()).empty();
  // The stand-in alone: how long its messages wait with nobody else speaking.
  ASSERT_EQ(m_reader.SayEvery(kMessages, kGapMs, "button"), kMessages);
  const ScreenReaderStandIn::Result alone = m_reader.Collect(20000);
  Print("screen reader alone", alone);

  ASSERT_NO_FATAL_FAILURE(StartPlayer(GetParam()));
  // The service answers nobody while it sends the player its voice list (seconds, at start).
  ASSERT_TRUE(Poll([&] { return QFileInfo::exists(m_home.path() + "/.cache/xqplayer/speechd-voices"); }, 60000))
      << "the player never had the service's voice list";
  if (espeak) {
    // No screen reader yet: the eSpeak NG voice speaks on its own output, as always.
    ASSERT_TRUE(Poll([&] { return OwnOutputBytes() > 16000; }, 30000)) << "the eSpeak NG voice is silent";
  } else {
    ASSERT_TRUE(Poll([&] { return ServiceLines() >= 2; }, 30000)) << "the service's voice is silent";
  }

  // The screen reader starts: from now on the player's lines go to the service as notifications.
  m_status->Set(true);
  const int notificationsBefore = ServiceCommands("PRIORITY notification");
  ASSERT_TRUE(Poll([&] { return ServiceCommands("PRIORITY notification") >= notificationsBefore + 2; }, 15000))
      << "no lyric line reached the service as a notification";
  if (espeak) {
    EXPECT_GE(ServiceCommands("OUTPUT_MODULE espeak-ng"), 1);
    EXPECT_GE(ServiceCommands("SET SELF LANGUAGE en"), 1);
  }
  const qint64 ownBefore = OwnOutputBytes();
  const int linesBefore = ServiceLines();
  ASSERT_EQ(m_reader.SayEvery(kMessages, kGapMs, "button"), kMessages);
  const ScreenReaderStandIn::Result beside = m_reader.Collect(20000);
  Print(espeak ? "beside the player's eSpeak NG voice" : "beside the player's service voice", beside);
  const int linesDuring = ServiceLines() - linesBefore;
  std::fprintf(stderr, "lyric lines given to the service meanwhile: %d\n", linesDuring);
  EXPECT_GE(linesDuring, 3) << "the player did not go on reading lyric lines";
  EXPECT_EQ(beside.begun, kMessages);
  EXPECT_EQ(beside.ended, kMessages);
  EXPECT_EQ(beside.dropped, 0);
  // The service never queues a "message" behind "text" or "notification": nobody but the stand-in
  // spoke at "message" (the player at that priority is what held the screen reader up).
  EXPECT_EQ(ServiceCommands("SET SELF PRIORITY message"), 2 * kMessages);
  EXPECT_GE(ServiceCommands("SET SELF PRIORITY notification"), 3);
  if (espeak) {
    // A grace of one buffer for speech already on its way when the status changed.
    std::fprintf(stderr, "own output while the screen reader ran: %.2f s\n", (OwnOutputBytes() - ownBefore) / 32000.0);
    EXPECT_LE(OwnOutputBytes() - ownBefore, 32000) << "the eSpeak NG voice spoke over the screen reader";

    // The status goes off: the voice comes back to its own output.
    m_status->Set(false);
    const qint64 ownAtOff = OwnOutputBytes();
    EXPECT_TRUE(Poll([&] { return OwnOutputBytes() > ownAtOff + 16000; }, 15000))
        << "the eSpeak NG voice did not come back to its own output";
  }
}

// The eSpeak NG voice speaks on its own output when a screen reader starts, seen by its bus name
// or by its process: the own output stops at once (what it spoke then goes through the service).
TEST_P(ScreenReaderEndToEndTest, AScreenReaderThatStartsStopsTheOwnOutputAtOnce) {
  if (*GetParam()) GTEST_SKIP() << "the service's voice has no output of its own";
  ASSERT_NO_FATAL_FAILURE(StartPlayer(""));
  // The service answers nobody while it sends the player its voice list (seconds, at start).
  ASSERT_TRUE(Poll([&] { return QFileInfo::exists(m_home.path() + "/.cache/xqplayer/speechd-voices"); }, 60000))
      << "the player never had the service's voice list";
  QDBusConnection bus = QDBusConnection::connectToBus(m_busAddress, QStringLiteral("a11y-standin"));
  const QString reader = m_procRoot + "/4242";
  struct Way {
    const char* name;
    std::function<void()> start, end;
  } ways[] = {
      {"bus name", [&] { ASSERT_TRUE(bus.registerService(QStringLiteral("org.gnome.Orca.Service"))); },
       [&] { bus.unregisterService(QStringLiteral("org.gnome.Orca.Service")); }},
      {"process",
       [&] {
         // Written whole, then moved in: the watch never reads half a name.
         QDir().mkpath(m_procRoot + "/.4242");
         QFile comm(m_procRoot + "/.4242/comm");
         ASSERT_TRUE(comm.open(QIODevice::WriteOnly));
         comm.write("orca\n");
         comm.close();
         ASSERT_TRUE(QDir().rename(m_procRoot + "/.4242", reader));
       },
       [&] { QDir(reader).removeRecursively(); }},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    // Speaking on its own output.
    const qint64 from = OwnOutputBytes();
    ASSERT_TRUE(Poll([&] { return OwnOutputBytes() > from + 16000; }, 30000)) << "the eSpeak NG voice is silent";
    const qint64 before = OwnOutputBytes();
    QThread::msleep(100);
    ASSERT_GT(OwnOutputBytes(), before) << "not speaking when the screen reader starts";
    const int serviceLines = ServiceLines();
    const qint64 atStart = OwnOutputBytes();
    QElapsedTimer clock;
    clock.start();
    ASSERT_NO_FATAL_FAILURE(way.start());
    // The capture grows in real time while the voice speaks: when did it stop?
    qint64 last = atStart, lastGrowthMs = 0;
    while (clock.elapsed() < lastGrowthMs + 600 && clock.elapsed() < 10000) {
      const qint64 now = OwnOutputBytes();
      if (now != last) {
        last = now;
        lastGrowthMs = clock.elapsed();
      }
      QThread::msleep(2);
    }
    std::fprintf(stderr, "%s: own output stopped %lld ms after the screen reader started (%.3f s of speech after it)\n",
                 way.name, static_cast<long long>(lastGrowthMs), (last - atStart) / 32000.0);
    EXPECT_LE(lastGrowthMs, 100) << "the own output went on over the screen reader";
    EXPECT_TRUE(Poll([&] { return ServiceLines() > serviceLines; }, 10000)) << "the lines did not go to the service";
    way.end();
  }
}

INSTANTIATE_TEST_SUITE_P(EitherEngine, ScreenReaderEndToEndTest,
                         ::testing::Values("", "espeak-ng"),
                         [](const auto& info) { return std::string(*info.param ? "ServiceVoice" : "EspeakVoice"); });

}  // namespace

#include "screen_reader_e2e_test.moc"
