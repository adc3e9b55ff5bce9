// The real program under its own Xvfb and HOME, driven by xdotool: the global hotkeys hide and
// show the window, switch read-aloud and quit; an accelerator in the window changes the play
// mode; every change is in the settings hive.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cstdio>

#include "platform/keyboard/xvfb_server.h"
#include "support/temp_env.h"

namespace {

class HotkeysEndToEndTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(m_xvfb.IsRunning()) << "Xvfb did not start";
    ASSERT_TRUE(m_home.isValid());
    QDir().mkpath(m_home.path() + "/.config");
    QDir().mkpath(m_home.path() + "/runtime");
    QFile::setPermissions(m_home.path() + "/runtime",
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    m_env = QProcessEnvironment::systemEnvironment();
    m_env.insert("HOME", m_home.path());
    m_env.insert("XDG_CONFIG_HOME", m_home.path() + "/.config");
    m_env.insert("XDG_RUNTIME_DIR", m_home.path() + "/runtime");
    m_env.insert("DISPLAY", m_xvfb.Display());
    m_env.insert("QT_QPA_PLATFORM", "xcb");  // a real window on the private server
  }

  void TearDown() override {
    if (m_player.state() != QProcess::NotRunning) {
      m_player.kill();
      m_player.waitForFinished(5000);
    }
    if (HasFailure())
      std::fprintf(stderr, "--- program output ---\n%s\n", m_player.readAll().constData());
  }

  // Runs xdotool on the private server; answers its output.
  QString Xdotool(const QStringList& args, int* exitCode = nullptr) {
    QProcess p;
    p.setProcessEnvironment(m_env);
    p.start(QStringLiteral("xdotool"), args);
    p.waitForFinished(10000);
    if (exitCode) *exitCode = p.exitCode();
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
  }
  void Keys(const QString& combination) {
    int rc = -1;
    Xdotool({QStringLiteral("key"), combination}, &rc);
    ASSERT_EQ(0, rc) << qPrintable(combination);
  }
  QString VisibleWindow() {
    return Xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                    QStringLiteral("--name"), QStringLiteral("^Plumtone$")});
  }

  // A DWORD of the hive as the program stored it, or -1.
  int Stored(const QString& name) const {
    QFile hive(m_home.path() + "/.config/xqplayer/registry.reg");
    if (!hive.open(QIODevice::ReadOnly)) return -1;
    const QRegularExpression line(QStringLiteral("^\"%1\"=dword:([0-9a-f]{8})$").arg(name),
                                  QRegularExpression::MultilineOption);
    const auto m = line.match(QString::fromUtf8(hive.readAll()));
    return m.hasMatch() ? static_cast<int>(m.captured(1).toUInt(nullptr, 16)) : -1;
  }

  xqtest::XvfbServer m_xvfb;
  QTemporaryDir m_home;
  QProcessEnvironment m_env;
  QProcess m_player;
};

TEST_F(HotkeysEndToEndTest, HotkeysAndAnAcceleratorDriveTheRunningPlayer) {
  m_player.setProcessEnvironment(m_env);
  m_player.setProcessChannelMode(QProcess::MergedChannels);
  m_player.start(QStringLiteral(XQ_BINARY_DIR "/xqplayer"), {});
  ASSERT_TRUE(m_player.waitForStarted(5000));
  // The window is shown after the hotkeys are registered.
  ASSERT_TRUE(xqtest::WaitFor([&] { return !VisibleWindow().isEmpty(); }, 30000));

  Keys(QStringLiteral("ctrl+super+Return"));
  ASSERT_TRUE(xqtest::WaitFor([&] { return VisibleWindow().isEmpty(); }, 10000));
  EXPECT_TRUE(xqtest::WaitFor([&] { return Stored("ShowWindow") == 1; }, 5000));

  Keys(QStringLiteral("ctrl+super+Return"));
  ASSERT_TRUE(xqtest::WaitFor([&] { return !VisibleWindow().isEmpty(); }, 10000));
  EXPECT_TRUE(xqtest::WaitFor([&] { return Stored("ShowWindow") == 0; }, 5000));

  Keys(QStringLiteral("ctrl+super+l"));
  EXPECT_TRUE(xqtest::WaitFor([&] { return Stored("ReadLrc") == 1; }, 5000));

  // Alt+R typed into the player window: the play-mode command, stored at once.
  int rc = -1;
  Xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), VisibleWindow()}, &rc);
  ASSERT_EQ(0, rc);
  Keys(QStringLiteral("alt+r"));
  EXPECT_TRUE(xqtest::WaitFor([&] { return Stored("sound_re") == 1; }, 5000));

  Keys(QStringLiteral("ctrl+super+Escape"));
  ASSERT_TRUE(m_player.waitForFinished(15000)) << "the quit hotkey did not end the program";
  EXPECT_EQ(QProcess::NormalExit, m_player.exitStatus());
  EXPECT_EQ(0, m_player.exitCode());
}

}  // namespace
