// The real program under its own Xvfb and HOME, driven by xdotool: the global hotkeys hide and
// show the window, switch read-aloud and quit; an accelerator in the window changes the play
// mode; every change is in the settings hive.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "support/xvfb_server.h"
#include "support/player_process.h"
#include "support/temp_env.h"

namespace {

class HotkeysEndToEndTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(m_xvfb.IsRunning()) << "Xvfb did not start";
    ASSERT_TRUE(m_home.isValid());
    m_env = xqtest::PlayerEnvironment(m_home.path());
    xqtest::UseXServer(&m_env, m_xvfb.Display());  // a real window on the private server
  }

  // Runs xdotool on the private server; answers its output.
  QString Xdotool(const QStringList& args, int* exitCode = nullptr) {
    return xqtest::RunXdotool(m_env, args, exitCode);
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
  int Stored(const QString& name) const { return xqtest::StoredDword(m_home.path(), name); }

  xqtest::XvfbServer m_xvfb;
  QTemporaryDir m_home;
  QProcessEnvironment m_env;
  xqtest::PlayerProcess m_player;
};

TEST_F(HotkeysEndToEndTest, HotkeysAndAnAcceleratorDriveTheRunningPlayer) {
  ASSERT_TRUE(m_player.Start(m_env));
  // The window is shown after the hotkeys are registered.
  ASSERT_TRUE(m_player.WaitForWindow());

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
