// The real program on a real KDE Plasma stack, headless and private: KWin (kwin_wayland
// --virtual, a copy without the file capability the installed one has, so that it runs with the
// test's environment), which also holds the desktop's global shortcuts, the desktop portal
// (xdg-desktop-portal) with KDE's back end, all on a private session bus that starts only those.
// The player binds every action through the portal, a real Ctrl+Meta+R pressed inside KWin
// (through KWin's fake-input protocol, which KWin grants to the test's key program through its
// desktop file) steps the play mode, and so it does again after the portal restarts.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>
#include <cstdio>

#include "support/player_process.h"
#include "support/standin_portal.h"
#include "support/temp_env.h"

namespace {

const QString kKwin = QStringLiteral("/usr/bin/kwin_wayland");
const QString kSocket = QStringLiteral("wayland-xqplayer-test");
const QString kProgram = QStringLiteral(XQ_BINARY_DIR "/xqplayer");
// evdev key codes: Ctrl, Meta, R.
const QString kCtrlMetaR = QStringLiteral("29+125+19");

// The desktop's own services, as its session bus would start them.
const std::pair<const char*, const char*> kServices[] = {
    {"org.freedesktop.portal.Desktop", "/usr/libexec/xdg-desktop-portal"},
    {"org.freedesktop.impl.portal.desktop.kde", XQ_PORTAL_KDE},
    {"org.freedesktop.impl.portal.PermissionStore", "/usr/libexec/xdg-permission-store"},
};

void Write(const QString& path, const QByteArray& text) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
  file.write(text);
}

class PlasmaPortalTest : public ::testing::Test {
protected:
  void SetUp() override {
    for (const auto& [name, program] : kServices)
      ASSERT_TRUE(QFile::exists(program)) << program << " is needed (scripts/install-deps.sh)";
    ASSERT_TRUE(QFile::exists(kKwin)) << "kwin-wayland is needed (scripts/install-deps.sh)";
    ASSERT_TRUE(m_dir.isValid());
    const QString home = m_dir.filePath("home");
    m_env = xqtest::PlayerEnvironment(home);
    m_env.remove("DISPLAY");
    m_env.insert("XDG_CACHE_HOME", home + "/.cache");
    m_env.insert("XDG_DATA_HOME", home + "/.local/share");
    m_env.insert("XDG_DATA_DIRS", m_dir.filePath("data") + ":/usr/local/share:/usr/share");
    m_env.insert("XDG_CURRENT_DESKTOP", "KDE");
    m_env.insert("XDG_SESSION_TYPE", "wayland");
    m_env.insert("KDE_FULL_SESSION", "true");
    m_env.insert("WAYLAND_DISPLAY", kSocket);
    m_env.insert("QT_QPA_PLATFORM", "wayland");

    // KWin offers its fake-input protocol to the program whose desktop file asks for it.
    ASSERT_TRUE(QDir().mkpath(m_dir.filePath("data/applications")));
    Write(m_dir.filePath("data/applications/xqplayer-test-keys.desktop"),
          "[Desktop Entry]\nType=Application\nName=xqplayer test keys\nNoDisplay=true\n"
          "Exec=" XQ_FAKE_KEYS "\nX-KDE-Wayland-Interfaces=org_kde_kwin_fake_input\n");
    ASSERT_TRUE(QDir().mkpath(m_dir.filePath("services")));
    for (const auto& [name, program] : kServices)
      Write(m_dir.filePath(QStringLiteral("services/%1.service").arg(name)),
            QStringLiteral("[D-BUS Service]\nName=%1\nExec=%2\n").arg(name, program).toUtf8());

    m_bus = std::make_unique<xqtest::PrivateBus>(m_dir.filePath("services"), m_env);
    ASSERT_FALSE(m_bus->address().isEmpty()) << "dbus-daemon did not start";
    m_env.insert("DBUS_SESSION_BUS_ADDRESS", m_bus->address());
    m_conn = std::make_unique<QDBusConnection>(
        QDBusConnection::connectToBus(m_bus->address(), "plasma-test"));
    ASSERT_TRUE(m_conn->isConnected());

    // The installed KWin carries a file capability, with which the loader ignores the
    // environment that points it at the test's folders; a copy has none.
    const QString kwin = m_dir.filePath("kwin_wayland");
    ASSERT_TRUE(QFile::copy(kKwin, kwin));
    m_kwin.setProcessEnvironment(m_env);
    m_kwin.setProcessChannelMode(QProcess::MergedChannels);
    m_kwin.start(kwin, {"--virtual", "--socket", kSocket, "--no-lockscreen"});
    ASSERT_TRUE(m_kwin.waitForStarted(5000));
    const bool up = xqtest::WaitFor(
        [&] {
          return m_kwin.state() == QProcess::Running &&
                 QFile::exists(m_env.value("XDG_RUNTIME_DIR") + "/" + kSocket) &&
                 Owner("org.kde.kglobalaccel") != 0;
        },
        30000);
    if (!up) {
      // KWin could not run here at all (no rendering, no shared memory): nothing to test on.
      m_kwin.waitForFinished(100);
      GTEST_SKIP() << "kwin_wayland --virtual did not come up: "
                   << m_kwin.readAll().right(2000).toStdString();
    }
    QObject::connect(&m_player, &QProcess::readyRead, [this] { m_output += m_player.readAll(); });
  }

  void TearDown() override {
    m_player.Stop();
    // What the bus started for the test, then KWin and the bus.
    for (const auto& [name, program] : kServices)
      if (const uint pid = Owner(name)) ::kill(pid_t(pid), SIGTERM);
    if (m_kwin.state() != QProcess::NotRunning) {
      m_kwin.terminate();
      if (!m_kwin.waitForFinished(5000)) m_kwin.kill();
    }
    if (HasFailure())
      std::fprintf(stderr, "--- program output ---\n%s\n--- KWin ---\n%s\n", m_output.constData(),
                   m_kwin.readAll().right(4000).constData());
    m_conn.reset();
    m_bus.reset();
  }

  // The process that owns name on the private bus, or 0.
  uint Owner(const QString& name) {
    const QDBusReply<uint> pid = m_conn->interface()->servicePid(name);
    return pid.isValid() ? pid.value() : 0;
  }

  int Actions() {
    const xqtest::PlayerRun run = xqtest::RunPlayer(m_env, {"--list-actions"});
    return int(run.out.split('\n', Qt::SkipEmptyParts).size());
  }
  // Bindings reported so far, and those of them with every action bound.
  int Bindings() { return int(m_output.count("bound through the desktop portal: ")); }
  int FullBindings() {
    return int(m_output.count(QStringLiteral("bound through the desktop portal: %1 of %1")
                                  .arg(m_actions)
                                  .toUtf8()));
  }
  // Presses the keys inside KWin as a keyboard would.
  void Press(const QString& chord) {
    QProcess keys;
    keys.setProcessEnvironment(m_env);
    keys.start(XQ_FAKE_KEYS, {chord});
    ASSERT_TRUE(keys.waitForFinished(10000));
    ASSERT_EQ(0, keys.exitCode()) << keys.readAllStandardError().toStdString();
  }
  int Stored(const QString& name) {
    return xqtest::StoredDword(m_dir.filePath("home"), name);
  }

  QTemporaryDir m_dir;
  QProcessEnvironment m_env;
  std::unique_ptr<xqtest::PrivateBus> m_bus;
  std::unique_ptr<QDBusConnection> m_conn;
  QProcess m_kwin;
  xqtest::PlayerProcess m_player;
  QByteArray m_output;
  int m_actions = 0;
};

TEST_F(PlasmaPortalTest, EveryActionIsBoundAndARealKeyPressActsAlsoAfterThePortalRestarts) {
  m_actions = Actions();
  ASSERT_GT(m_actions, 0);
  ASSERT_TRUE(m_player.Start(m_env));
  ASSERT_TRUE(xqtest::WaitFor([&] { return Bindings() == 1; }, 60000)) << "not bound";
  ASSERT_EQ(1, FullBindings()) << "not all bound";
  EXPECT_FALSE(m_output.contains("No global hotkeys"));

  Press(kCtrlMetaR);
  ASSERT_TRUE(xqtest::WaitFor([&] { return Stored("sound_re") == 1; }, 10000));

  // The portal ends (as when it is restarted); the next call to it starts it again.
  const uint portal = Owner("org.freedesktop.portal.Desktop");
  ASSERT_NE(0u, portal);
  ASSERT_EQ(0, ::kill(pid_t(portal), SIGTERM));
  ASSERT_TRUE(xqtest::WaitFor([&] { return Bindings() == 2; }, 60000)) << "not bound again";
  ASSERT_EQ(2, FullBindings()) << "not all bound again";
  EXPECT_NE(portal, Owner("org.freedesktop.portal.Desktop"));
  Press(kCtrlMetaR);
  EXPECT_TRUE(xqtest::WaitFor([&] { return Stored("sound_re") == 2; }, 10000));
  EXPECT_FALSE(m_output.contains("No global hotkeys"));
  EXPECT_EQ(QProcess::Running, m_player.state());
}

}  // namespace
