// "xqplayer --action NAME" against the real running program, offscreen and on a private Xvfb:
// the running copy runs the action as its hotkey would (the stored setting changes) and stays;
// quit through it ends the copy with 0; without a running copy nothing is started (exit 1); an
// unknown name lists the valid ones (exit 2). "--list-actions" prints the table.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <memory>

#include "support/xvfb_server.h"
#include "support/player_process.h"
#include "support/temp_env.h"

namespace {

// Each case pairs a long-lived copy, started by StartPlayer, with short command runs through
// RunPlayer. Both get the same m_env, so they meet in one temporary home, where the tests also
// look for the socket and the stored settings. SetUp must finish the environment first, because
// the test's parameter picks the Qt platform there.
class ActionCommandTest : public ::testing::TestWithParam<const char*> {
protected:
  void SetUp() override {
    ASSERT_TRUE(m_home.isValid());
    m_env = xqtest::PlayerEnvironment(m_home.path());
    // Otherwise the desktop session the tests run in could steer which platform Qt picks.
    m_env.remove("WAYLAND_DISPLAY");
    m_env.remove("XDG_SESSION_TYPE");
    if (QString::fromLatin1(GetParam()) == QLatin1String("xcb")) {
      m_xvfb = std::make_unique<xqtest::XvfbServer>();
      ASSERT_TRUE(m_xvfb->IsRunning());
      xqtest::UseXServer(&m_env, m_xvfb->Display());
    } else {
      m_env.remove("DISPLAY");
      m_env.insert("QT_QPA_PLATFORM", "offscreen");
    }
  }

  bool SocketUp() const { return QFile::exists(m_home.path() + "/runtime/xqplayer.sock"); }
  // Reads the settings store, not the player; -1 is what a home gives where the value was never
  // written.
  int Stored(const QString& name) const { return xqtest::StoredDword(m_home.path(), name); }

  void StartPlayer() {
    ASSERT_TRUE(m_player.Start(m_env));
    ASSERT_TRUE(m_player.WaitUntilListening());
    // Only the xcb case has a server in m_xvfb; offscreen there is no X window to wait for.
    if (m_xvfb) ASSERT_TRUE(m_player.WaitForWindow());
  }

  // Members are destroyed in reverse order, so the player goes before its home folder and the X
  // server it draws on.
  std::unique_ptr<xqtest::XvfbServer> m_xvfb;
  QTemporaryDir m_home;
  QProcessEnvironment m_env;
  xqtest::PlayerProcess m_player;
};

TEST_P(ActionCommandTest, WithoutARunningCopyNothingStarts) {
  const xqtest::PlayerRun r = xqtest::RunPlayer(m_env, {"--action", "read-lyrics"});
  EXPECT_EQ(1, r.exitCode);
  EXPECT_TRUE(r.err.contains("no player is running")) << qPrintable(r.err);
  EXPECT_FALSE(SocketUp()) << "no player was started";
  // The command must not do the action itself either: the setting is still unwritten.
  EXPECT_EQ(-1, Stored("ReadLrc"));
}

TEST_P(ActionCommandTest, RunsActionsInTheRunningCopyAndQuitEndsIt) {
  StartPlayer();

  struct Case {
    QStringList args;
    int exitCode;
    const char* setting;  // a DWORD the action stores, or null
    int stored;
  };
  // The rows share one running copy and build on each other: read-lyrics stores 1, then its second
  // run, in the other option spelling, stores 0. Reordering them changes the expected values.
  const Case cases[] = {
      {{"--action", "read-lyrics"}, 0, "ReadLrc", 1},
      {{"--action=read-lyrics"}, 0, "ReadLrc", 0},
      {{"--action", "play-mode"}, 0, "sound_re", 1},
      {{"--action", "show-hide"}, 0, "ShowWindow", 1},
      {{"--action", "show-hide"}, 0, "ShowWindow", 0},
      {{"--action", "no-such-action"}, 2, nullptr, 0},
      {{"--action"}, 2, nullptr, 0},  // a usage error
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(qPrintable(c.args.join(' ')));
    const xqtest::PlayerRun r = xqtest::RunPlayer(m_env, c.args);
    EXPECT_EQ(c.exitCode, r.exitCode) << qPrintable(r.err);
    if (c.setting) {
      // Polled, since the command may return before the running copy has stored the value.
      EXPECT_TRUE(xqtest::WaitFor([&] { return Stored(c.setting) == c.stored; }, 5000));
    }
    // Picks only the unknown name; the bare "--action" also exits with 2 but has one argument.
    if (c.args.size() == 2 && c.exitCode == 2) {
      // The valid names follow on stderr.
      for (const char* name : {"fast-forward", "quit", "show-hide", "next-song"})
        EXPECT_TRUE(r.err.contains(QLatin1String(name))) << name;
    }
    ASSERT_EQ(QProcess::Running, m_player.state()) << "an action request never closes the player";
  }

  const xqtest::PlayerRun quit = xqtest::RunPlayer(m_env, {"--action", "quit"});
  EXPECT_EQ(0, quit.exitCode) << qPrintable(quit.err);
  ASSERT_TRUE(m_player.waitForFinished(10000)) << "quit through --action ends the player";
  // Checked apart from the exit code, which means nothing after a crash.
  EXPECT_EQ(QProcess::NormalExit, m_player.exitStatus());
  EXPECT_EQ(0, m_player.exitCode());
}

INSTANTIATE_TEST_SUITE_P(Platforms, ActionCommandTest, ::testing::Values("offscreen", "xcb"));

TEST(ListActionsTest, PrintsEveryNameWithItsDefaultKeysAndDescription) {
  QTemporaryDir home;
  QProcessEnvironment env = xqtest::PlayerEnvironment(home.path());
  // Printing the table has to work without an X server.
  env.remove("DISPLAY");
  const xqtest::PlayerRun r = xqtest::RunPlayer(env, {"--list-actions"});
  ASSERT_EQ(0, r.exitCode) << qPrintable(r.err);
  const QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
  // Also guards the indexing below, whose highest line is 21. A new action changes this count and
  // may shift the rows' zero-based line numbers.
  ASSERT_EQ(22, lines.size());
  struct Row {
    int line;
    const char* name;
    const char* keys;
    const char16_t* description;
  };
  const Row rows[] = {
      {0, "fast-forward", "Ctrl+Super+Right", u"快进三秒"},
      {4, "choose-files", "Ctrl+Super+O", u"选择文件"},
      {6, "quit", "Ctrl+Super+Escape", u"退出"},
      {13, "speech-louder", "Ctrl+Super+Page_Up", u"朗读音量加"},
      {20, "next-song", "Alt+Shift+Page_Down", u"下一首"},
      {21, "now-playing", "Ctrl+Super+I", u"说出当前歌曲和时间"},
  };
  for (const Row& row : rows) {
    // Fields are split at tabs and trimmed, so padding for alignment does not matter.
    const QStringList fields = lines[row.line].split('\t');
    ASSERT_EQ(3, fields.size()) << qPrintable(lines[row.line]);
    EXPECT_EQ(QLatin1String(row.name), fields[0].trimmed());
    EXPECT_EQ(QLatin1String(row.keys), fields[1].trimmed());
    EXPECT_EQ(QString::fromUtf16(row.description), fields[2].trimmed());
  }
}

}  // namespace
