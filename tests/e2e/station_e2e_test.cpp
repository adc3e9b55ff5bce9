// The real program and stations on the network, against servers on the loopback address: a
// station from a .pls file plays (heard in the capture by its tone) and its new titles reach the
// media interface (playerctl); a source that goes away and comes back is heard again without a
// key; hotkeys answer while a station stalls mid-stream or an address never answers, and
// addresses that cannot open are passed over with their reason, their secrets never written.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <signal.h>

#include <cmath>
#include <cstdint>
#include <memory>

#include "support/player_process.h"
#include "support/private_bus.h"
#include "support/stream_servers.h"
#include "support/temp_env.h"
#include "support/xvfb_server.h"

namespace {

constexpr int kRate = 8000;  // the capture: 16-bit mono at 8 kHz

class StationE2eTest : public ::testing::Test {
protected:
  void SetUp() override {
    if (const QString missing = xqtest::IcecastServer::MissingProgram(); !missing.isEmpty())
      GTEST_SKIP() << missing.toStdString() << " is not installed";
    ASSERT_TRUE(m_home.isValid());
    ASSERT_TRUE(m_xvfb.IsRunning());
    m_icecast = std::make_unique<xqtest::IcecastServer>();
    ASSERT_TRUE(m_icecast->IsRunning()) << m_icecast->Error().toStdString();
    ASSERT_TRUE(m_icecast->StartSource("live.mp3", 440, "Test Radio"));
    m_capture = m_home.path() + "/capture.raw";
    m_env = xqtest::PlayerEnvironment(m_home.path());
    xqtest::CaptureMusic(&m_env, m_capture);
    xqtest::UseXServer(&m_env, m_xvfb.Display());
  }

  void TearDown() override { m_player.Stop(); }

  // A .pls as radio sites hand them out, with the station and what follows it; in folder (the
  // home folder unless given: the server's web root serves it as a radio site's link).
  QString WritePls(const QStringList& addresses, QString folder = {}) {
    const QString path = (folder.isEmpty() ? m_home.path() : folder) + "/station.pls";
    QFile pls(path);
    EXPECT_TRUE(pls.open(QIODevice::WriteOnly));
    pls.write("[playlist]\n");
    for (int i = 0; i < addresses.size(); ++i)
      pls.write(QString("File%1=%2\nTitle%1=Station %1\n").arg(i + 1).arg(addresses[i]).toUtf8());
    pls.write(QString("NumberOfEntries=%1\nVersion=2\n").arg(addresses.size()).toUtf8());
    return path;
  }

  qint64 Captured() const { return QFileInfo(m_capture).size(); }
  // The tone of the last 200 ms captured, by its zero crossings; 0 when less was captured.
  int HeardHz() const {
    QFile file(m_capture);
    if (!file.open(QIODevice::ReadOnly) || file.size() < kRate * 2 / 5) return 0;
    file.seek(file.size() / 2 * 2 - kRate * 2 / 5);
    const QByteArray raw = file.read(kRate * 2 / 5);
    const auto* samples = reinterpret_cast<const int16_t*>(raw.constData());
    int crossings = 0;
    for (qsizetype i = 1; i < raw.size() / 2; ++i) crossings += (samples[i - 1] < 0) != (samples[i] < 0);
    return crossings * 5 / 2;
  }
  bool Hears(int hz, int timeoutMs = 10000) const {
    return xqtest::WaitFor([&] { return std::abs(HeardHz() - hz) < hz / 20; }, timeoutMs);
  }
  void Keys(const QString& combination) {
    int rc = -1;
    xqtest::RunXdotool(m_env, {"key", combination}, &rc);
    ASSERT_EQ(rc, 0) << combination.toStdString();
  }
  qint64 VolumeKey(const QString& combination) {
    return xqtest::VolumeKeyAnswerMs(m_env, m_home.path(), combination);
  }

  xqtest::XvfbServer m_xvfb;
  QTemporaryDir m_home;
  std::unique_ptr<xqtest::IcecastServer> m_icecast;
  QString m_capture;
  QProcessEnvironment m_env;
  xqtest::PlayerProcess m_player;
};

// The .pls is given as the radio site's link: the player fetches it and plays its station.
TEST_F(StationE2eTest, AStationFromAPlsPlaysAndItsTitlesReachTheMediaInterface) {
  xqtest::PrivateBus bus;
  ASSERT_FALSE(bus.address().isEmpty());
  m_env.insert("DBUS_SESSION_BUS_ADDRESS", bus.address());
  ASSERT_TRUE(m_icecast->SetTitle("live.mp3", "First Song"));
  WritePls({m_icecast->Url("live.mp3")}, m_icecast->WebRoot());
  ASSERT_TRUE(m_player.Start(m_env, {m_icecast->Url("station.pls")}));
  ASSERT_TRUE(m_player.WaitForWindow());
  QElapsedTimer sinceShown;
  sinceShown.start();
  ASSERT_TRUE(Hears(440)) << "the station was not heard";
  RecordProperty("station_heard_ms_after_window", static_cast<int>(sinceShown.elapsed()));

  const auto title = [&] {
    QProcess playerctl;
    playerctl.setProcessEnvironment(m_env);
    playerctl.start("playerctl", {"metadata", "title"});
    playerctl.waitForFinished(5000);
    return QString::fromUtf8(playerctl.readAllStandardOutput()).trimmed();
  };
  EXPECT_TRUE(xqtest::WaitFor([&] { return title() == "First Song"; }, 10000)) << title().toStdString();
  ASSERT_TRUE(m_icecast->SetTitle("live.mp3", "Second Song"));
  QElapsedTimer sinceChange;
  sinceChange.start();
  EXPECT_TRUE(xqtest::WaitFor([&] { return title() == "Second Song"; }, 10000)) << title().toStdString();
  RecordProperty("title_reached_playerctl_ms", static_cast<int>(sinceChange.elapsed()));
}

TEST_F(StationE2eTest, ASourceThatGoesAwayAndComesBackIsHeardAgainWithoutAKey) {
  ASSERT_TRUE(m_player.Start(m_env, {m_icecast->Url("live.mp3")}));
  ASSERT_TRUE(m_player.WaitForWindow());
  ASSERT_TRUE(Hears(440));
  m_icecast->StopSource();
  // The source stays away for five seconds, as a station that drops does, and comes back with
  // another tone: hearing it shows the player connected again by itself.
  QThread::sleep(5);
  ASSERT_TRUE(m_icecast->StartSource("live.mp3", 880, "Test Radio"));
  EXPECT_TRUE(Hears(880, 20000)) << "the station was not heard again";
}

TEST_F(StationE2eTest, HotkeysAnswerWhileAStationStallsAndWhileAnAddressNeverAnswers) {
  xqtest::SilentServer silent;
  const QString refused = QString("http://listener:s3cret@127.0.0.1:%1/gone.mp3?token=t0ken")
                              .arg(xqtest::FreeLoopbackPort());
  ASSERT_TRUE(m_player.Start(
      m_env, {WritePls({m_icecast->Url("live.mp3"), silent.Url("never.mp3?token=t0ken"), refused})}));
  ASSERT_TRUE(m_player.WaitForWindow());
  ASSERT_TRUE(Hears(440)) << "the station was not heard";

  // The server stalls mid-stream (stopped, its connections left open).
  ASSERT_EQ(kill(static_cast<pid_t>(m_icecast->ServerPid()), SIGSTOP), 0);
  const qint64 stalled = VolumeKey("ctrl+super+Down");
  kill(static_cast<pid_t>(m_icecast->ServerPid()), SIGCONT);
  ASSERT_GE(stalled, 0) << "the hotkey waited for the stalled station";
  RecordProperty("hotkey_ms_station_stalled", static_cast<int>(stalled));

  // The next address never answers: its open holds for 10 s beside the window.
  Keys("alt+shift+Next");
  QElapsedTimer opening;
  opening.start();
  const qint64 held = VolumeKey("ctrl+super+Up");
  ASSERT_GE(held, 0) << "the hotkey waited for the network";
  EXPECT_LT(opening.elapsed(), 9000) << "the key was not answered while the address was opening";
  RecordProperty("hotkey_ms_address_never_answers", static_cast<int>(held));

  // It is passed over after 10 s with its reason, and so is the refused one after it.
  const auto log = [&] { return QString::fromUtf8(m_player.readAll()); };
  QString said;
  EXPECT_TRUE(xqtest::WaitFor([&] { return (said += log()).contains("the server cannot be reached"); }, 20000))
      << said.toStdString();
  EXPECT_TRUE(said.contains("no answer within 10 s")) << said.toStdString();
  EXPECT_FALSE(said.contains("s3cret") || said.contains("t0ken")) << said.toStdString();
}

}  // namespace
