// The last session on the real program, under Xvfb and a private session bus that activates
// nothing, observed through the desktop media interface: three songs, the second some
// seconds in, ended by each way out (close box, quit action, SIGTERM, a newer copy); the next
// start without songs has the same list and the second song paused at the place it was left, with
// its tags, and play-pause plays on from there: heard through a private sound server for the
// seconds listened, with nothing asking the player anything meanwhile. Songs given replace the
// list; --no-resume starts empty.
#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QFile>
#include <QElapsedTimer>
#include <QThread>
#include <QTemporaryDir>
#include <QUrl>

#include <X11/Xlib.h>

#include <memory>

#include "support/player_process.h"
#include "support/sound_server.h"
#include "support/temp_env.h"
#include "support/test_media.h"
#include "support/test_tags.h"
#include "support/xvfb_server.h"

namespace {

const QString kService = QStringLiteral("org.mpris.MediaPlayer2.xqplayer");
const QString kBusName = QStringLiteral("session-resume-test");

// A session bus of the test's own with no services to start: only the player is on it.
class PrivateBus {
public:
  explicit PrivateBus(const QString& folder) {
    const QString config = folder + "/bus.conf";
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly)) return;
    file.write(QStringLiteral(
                   "<busconfig><type>session</type><listen>unix:dir=%1</listen><auth>EXTERNAL</auth>"
                   "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                   "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n")
                   .arg(folder).toUtf8());
    file.close();
    m_daemon.start("dbus-daemon", {"--config-file=" + config, "--nofork", "--print-address=1"});
    if (!m_daemon.waitForStarted(5000) ||
        !xqtest::WaitFor([&] { return m_daemon.canReadLine(); }, 10000))
      return;
    m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
  }
  ~PrivateBus() {
    QDBusConnection::disconnectFromBus(kBusName);
    m_daemon.kill();
    m_daemon.waitForFinished(5000);
  }
  const QString& Address() const { return m_address; }

private:
  QProcess m_daemon;
  QString m_address;
};

class SessionResumeTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(m_xvfb.IsRunning()) << "Xvfb did not start";
    ASSERT_TRUE(m_home.isValid() && m_media.isValid());
    m_bus = std::make_unique<PrivateBus>(m_home.path());
    ASSERT_FALSE(m_bus->Address().isEmpty()) << "no private session bus";
    ASSERT_TRUE(QDBusConnection::connectToBus(m_bus->Address(), kBusName).isConnected());
    m_env = xqtest::PlayerEnvironment(m_home.path());
    m_env.insert("DBUS_SESSION_BUS_ADDRESS", m_bus->Address());
    xqtest::UseXServer(&m_env, m_xvfb.Display());
    if (const QString missing = xqtest::SoundServer::MissingProgram(xqtest::SoundServer::Kind::PulseAudio);
        !missing.isEmpty())
      GTEST_SKIP() << qPrintable(missing) << " is not installed (scripts/install-deps.sh installs it)";
    m_sound = std::make_unique<xqtest::SoundServer>(xqtest::SoundServer::Kind::PulseAudio,
                                                    m_home.filePath("sound"));
    ASSERT_TRUE(m_sound->IsRunning()) << qPrintable(m_sound->Error());
    m_sound->AddClientEnvironment(&m_env);
    m_env.remove("XQPLAYER_AUDIO_SINK");
    m_songs << xqtest::WriteTone(m_media.path(), "one.wav", xqtest::ToneFormat::Wav, 40000)
            << xqtest::WriteTaggedTone(m_media.path(), "two.flac", xqtest::ToneFormat::Flac,
                                       {.title = "Second", .artist = "Someone"}, 40000)
            << xqtest::WriteTone(m_media.path(), "three.wav", xqtest::ToneFormat::Wav, 40000);
    for (const QString& song : m_songs) ASSERT_FALSE(song.isEmpty());
  }

  // A copy started with arguments, once its window shows and it answers on the bus.
  std::unique_ptr<xqtest::PlayerProcess> Start(const QStringList& arguments = {}) {
    auto p = std::make_unique<xqtest::PlayerProcess>();
    EXPECT_TRUE(p->Start(m_env, arguments, QProcess::ForwardedErrorChannel));
    EXPECT_TRUE(p->WaitForWindow());
    EXPECT_TRUE(xqtest::WaitFor([&] { return !Property("PlaybackStatus").toString().isEmpty(); }, 10000));
    return p;
  }

  void Action(const char* name) {
    const xqtest::PlayerRun run = xqtest::RunPlayer(m_env, {"--action", name});
    ASSERT_EQ(run.exitCode, 0) << name << ": " << qPrintable(run.err);
  }

  QVariant Property(const char* name) const {
    QDBusMessage call = QDBusMessage::createMethodCall(
        kService, "/org/mpris/MediaPlayer2", "org.freedesktop.DBus.Properties", "Get");
    call << QStringLiteral("org.mpris.MediaPlayer2.Player") << QString::fromLatin1(name);
    const QDBusMessage reply = QDBusConnection(kBusName).call(call, QDBus::Block, 2000);
    if (reply.type() != QDBusMessage::ReplyMessage) return {};
    return reply.arguments().value(0).value<QDBusVariant>().variant();
  }
  qint64 PositionMs() const { return Property("Position").toLongLong() / 1000; }
  // The current song's row and file, as "<row> <file name>"; empty with no song open.
  QVariantMap Metadata() const {
    return qdbus_cast<QVariantMap>(Property("Metadata").value<QDBusArgument>());
  }
  QString Track() const {
    const QVariantMap metadata = Metadata();
    if (metadata.isEmpty()) return {};
    const QString id = metadata.value("mpris:trackid").value<QDBusObjectPath>().path();
    return id.mid(id.lastIndexOf('/') + 1) + ' ' +
           QUrl(metadata.value("xesam:url").toString()).fileName();
  }
  bool WaitForTrack(const QString& track) {
    return xqtest::WaitFor([&] { return Track() == track; }, 10000);
  }

  // The second song of the list, some seconds in by fast forward, playing. Answers the place
  // read just before the way out is taken, and the clock started with that reading.
  qint64 SecondSongSomeWayIn(int fastForwards, QElapsedTimer* sinceRead) {
    Action("next-song");
    EXPECT_TRUE(WaitForTrack("1 two.flac"));
    for (int i = 0; i < fastForwards; ++i) Action("fast-forward");
    EXPECT_EQ(Property("PlaybackStatus").toString(), "Playing");
    const qint64 place = PositionMs();
    sinceRead->start();
    EXPECT_GT(place, fastForwards * 3000);
    return place;
  }

  // The copy that came up has the second song open and paused where the last one left it: at
  // least the place read before the way out, at most what played until that copy ended.
  void ExpectPausedAt(qint64 place, qint64 playedAfterMs) {
    // The list is read off the window's thread: it comes soon after the window.
    EXPECT_TRUE(WaitForTrack("1 two.flac"));
    EXPECT_TRUE(xqtest::WaitFor([&] { return Property("PlaybackStatus").toString() == "Paused"; }, 10000));
    // The song brought back is named by its tags, as any song started from the list.
    EXPECT_TRUE(xqtest::WaitFor([&] { return Metadata().value("xesam:title") == "Second"; }, 5000));
    const qint64 now = PositionMs();
    EXPECT_GE(now, place - 50);
    EXPECT_LE(now, place + playedAfterMs + 50);
    // Play-pause plays on from there, not from the start: heard for the seconds listened, with
    // nothing asking the player where it stands meanwhile.
    Action("play-pause");
    xqtest::MonitorRecording recording(*m_sound);  // from the moment the action was handed over
    ASSERT_TRUE(recording.IsRecording());
    QThread::msleep(3000);
    const QByteArray samples = recording.Stop();
    const int playedMs = xqtest::MonitorRecording::DurationMs(samples);
    ASSERT_GE(playedMs, 1000) << "the sound server hardly ran";
    EXPECT_GE(xqtest::MonitorRecording::SoundingMs(samples),
              playedMs - xqtest::MonitorRecording::kStartAllowanceMs)
        << "the song was not heard throughout";
    EXPECT_EQ(Property("PlaybackStatus").toString(), "Playing");
    EXPECT_GE(PositionMs(), now + playedMs - xqtest::MonitorRecording::kStartAllowanceMs);
  }

  // The close box: the window manager's close request, as a window manager sends it.
  void CloseBox() {
    const QString id = xqtest::RunXdotool(m_env, {"search", "--onlyvisible", "--name", "^Plumtone$"})
                           .split('\n').first();
    ASSERT_FALSE(id.isEmpty());
    Display* display = XOpenDisplay(qPrintable(m_xvfb.Display()));
    ASSERT_NE(display, nullptr);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = id.toULong();
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, event.xclient.window, False, NoEventMask, &event);
    XCloseDisplay(display);
  }

  static void ExpectEndedWell(xqtest::PlayerProcess& p) {
    ASSERT_TRUE(p.waitForFinished(10000)) << "the copy did not end";
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);
  }

  xqtest::XvfbServer m_xvfb;
  QTemporaryDir m_home, m_media;
  std::unique_ptr<PrivateBus> m_bus;
  std::unique_ptr<xqtest::SoundServer> m_sound;
  QProcessEnvironment m_env;
  QStringList m_songs;
};

TEST_F(SessionResumeTest, EveryWayOutBringsTheSessionBack) {
  QElapsedTimer sinceRead;

  // The close box.
  auto copy = Start(m_songs);
  ASSERT_TRUE(WaitForTrack("0 one.wav"));
  qint64 place = SecondSongSomeWayIn(6, &sinceRead);
  CloseBox();
  ExpectEndedWell(*copy);
  qint64 played = sinceRead.elapsed();
  copy = Start();
  ExpectPausedAt(place, played);
  // The same list: the songs on either side of the second.
  Action("next-song");
  EXPECT_TRUE(WaitForTrack("2 three.wav"));
  Action("previous-song");
  Action("previous-song");
  EXPECT_TRUE(WaitForTrack("0 one.wav"));

  // The quit action (the quit hotkey's).
  place = SecondSongSomeWayIn(2, &sinceRead);
  Action("quit");
  ExpectEndedWell(*copy);
  played = sinceRead.elapsed();
  copy = Start();
  ExpectPausedAt(place, played);

  // SIGTERM.
  Action("previous-song");
  place = SecondSongSomeWayIn(2, &sinceRead);
  copy->terminate();
  ExpectEndedWell(*copy);
  played = sinceRead.elapsed();
  copy = Start();
  ExpectPausedAt(place, played);

  // A newer copy: it reads the session once the running one has written it and ended.
  Action("previous-song");
  place = SecondSongSomeWayIn(2, &sinceRead);
  auto newer = std::make_unique<xqtest::PlayerProcess>();
  ASSERT_TRUE(newer->Start(m_env, {}, QProcess::ForwardedErrorChannel));
  ExpectEndedWell(*copy);
  played = sinceRead.elapsed();
  ASSERT_TRUE(newer->WaitForWindow());
  ASSERT_TRUE(xqtest::WaitFor([&] { return !Property("PlaybackStatus").toString().isEmpty(); }, 10000));
  ExpectPausedAt(place, played);

  // Songs given replace the list, and the next start brings that list back.
  copy = Start({m_songs[2]});
  ExpectEndedWell(*newer);
  EXPECT_TRUE(WaitForTrack("0 three.wav"));
  EXPECT_TRUE(xqtest::WaitFor([&] { return Property("PlaybackStatus").toString() == "Playing"; }, 10000));
  copy->terminate();
  ExpectEndedWell(*copy);
  copy = Start();
  EXPECT_TRUE(WaitForTrack("0 three.wav"));
  EXPECT_TRUE(xqtest::WaitFor([&] { return Property("PlaybackStatus").toString() == "Paused"; }, 10000));
  copy->terminate();
  ExpectEndedWell(*copy);

  // --no-resume: an empty list, nothing open.
  copy = Start({"--no-resume"});
  EXPECT_EQ(Track(), "");
  EXPECT_EQ(Property("PlaybackStatus").toString(), "Stopped");
  EXPECT_FALSE(Property("CanGoNext").toBool());
  copy->terminate();
  ExpectEndedWell(*copy);
}

}  // namespace
