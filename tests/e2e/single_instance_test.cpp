// Two real copies of the program: starting the second closes the first, also when hidden; the
// global keys pass to the newer copy; without XDG_RUNTIME_DIR the socket lives in a folder of
// the user's own, never in one another user made.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <QFileInfo>
#include <QThread>

#include <sys/stat.h>
#include <unistd.h>

#include "support/xvfb_server.h"
#include "support/player_process.h"
#include "support/temp_env.h"

namespace {

class SingleInstanceTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(m_home.isValid());
    m_env = xqtest::PlayerEnvironment(m_home.path());
    m_env.insert("QT_QPA_PLATFORM", "offscreen");
    m_env.remove("DISPLAY");
  }

  std::unique_ptr<xqtest::PlayerProcess> Start() {
    auto p = std::make_unique<xqtest::PlayerProcess>();
    EXPECT_TRUE(p->Start(m_env, {}, QProcess::ForwardedErrorChannel));
    return p;
  }

  bool SocketUp() const { return QFile::exists(m_home.path() + "/runtime/xqplayer.sock"); }

  QTemporaryDir m_home;
  QProcessEnvironment m_env;
};

TEST_F(SingleInstanceTest, SecondCopyClosesTheFirstShownOrHidden) {
  for (bool hidden : {false, true}) {
    if (hidden) {
      QDir().mkpath(m_home.path() + "/.config/xqplayer");
      QFile hive(m_home.path() + "/.config/xqplayer/registry.reg");
      ASSERT_TRUE(hive.open(QIODevice::WriteOnly));
      hive.write("Windows Registry Editor Version 5.00\n\n"
                 "[HKEY_LOCAL_MACHINE\\SOFTWARE\\XQ\\XQPlayer]\n\"ShowWindow\"=dword:00000001\n");
    }
    auto first = Start();
    ASSERT_TRUE(xqtest::WaitFor([&] { return SocketUp(); }, 10000));
    auto second = Start();
    ASSERT_TRUE(first->waitForFinished(10000)) << "the first copy did not close";
    EXPECT_EQ(first->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first->exitCode(), 0);
    EXPECT_EQ(second->state(), QProcess::Running) << "the second copy starts normally";
    ASSERT_TRUE(xqtest::WaitFor([&] { return SocketUp(); }, 10000)) << "the second copy listens";

    // A third copy closes the second in turn, so each copy leaves cleanly.
    auto third = Start();
    ASSERT_TRUE(second->waitForFinished(10000));
    EXPECT_EQ(second->exitCode(), 0);
    // A termination signal ends a copy like a close request, and it gives up its socket.
    third->terminate();
    ASSERT_TRUE(third->waitForFinished(10000));
    EXPECT_EQ(third->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(third->exitCode(), 0);
    EXPECT_FALSE(SocketUp());
  }
}

// --help, --version and a usage error only print: the running copy keeps running and keeps its
// socket. With QT_QPA_PLATFORM=xcb and no display, any window or toolkit start would fail.
TEST_F(SingleInstanceTest, HelpAndVersionLeaveARunningCopyAlone) {
  auto running = Start();
  ASSERT_TRUE(xqtest::WaitFor([&] { return SocketUp(); }, 10000));

  QProcessEnvironment printing = m_env;
  printing.insert("QT_QPA_PLATFORM", "xcb");
  const struct {
    QStringList arguments;
    int exitCode;
    const char* stdoutStart;  // nullptr: nothing on stdout
    const char* stderrStart;  // nullptr: nothing on stderr
  } cases[] = {
      {{"--help"}, 0, "Usage: xqplayer ", nullptr},
      {{"-h", "song.mp3"}, 0, "Usage: xqplayer ", nullptr},
      {{"--version"}, 0, "xqplayer " XQ_VERSION "\n", nullptr},
      {{"--bogus"}, 2, nullptr, "xqplayer: unknown option '--bogus'\nUsage: xqplayer "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.join(' ').toStdString());
    const xqtest::PlayerRun run = xqtest::RunPlayer(printing, c.arguments, 10000);
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_TRUE(c.stdoutStart ? run.out.startsWith(c.stdoutStart) : run.out.isEmpty())
        << run.out.toStdString();
    EXPECT_TRUE(c.stderrStart ? run.err.startsWith(c.stderrStart) : run.err.isEmpty())
        << run.err.toStdString();
  }
  EXPECT_EQ(running->state(), QProcess::Running) << "the running copy was not closed";
  EXPECT_TRUE(SocketUp());
  // It is still the copy that answers: a copy that really starts closes it.
  auto next = Start();
  EXPECT_TRUE(running->waitForFinished(30000)) << "the running copy did not answer a close request";
  EXPECT_EQ(running->exitCode(), 0);
}

// Under X: the second copy, started while the first holds the global keys, gets them, and a
// hotkey no longer reaches the focused program.
TEST_F(SingleInstanceTest, TheKeysPassToTheNewerCopy) {
  xqtest::XvfbServer xvfb;
  ASSERT_TRUE(xvfb.IsRunning()) << "Xvfb did not start";
  xqtest::UseXServer(&m_env, xvfb.Display());
  auto first = Start();
  // The window is shown after the keys are taken.
  ASSERT_TRUE(first->WaitForWindow());
  auto second = Start();
  ASSERT_TRUE(first->waitForFinished(10000)) << "the first copy did not close";
  ASSERT_TRUE(second->WaitForWindow());

  // A program with the focus that prints every key it gets.
  QProcess focused;
  focused.setProcessEnvironment(m_env);
  focused.start(QStringLiteral("xev"), {"-event", "keyboard", "-name", "xq-focus"});
  ASSERT_TRUE(focused.waitForStarted(5000));
  QString focusWindow;
  ASSERT_TRUE(xqtest::WaitFor([&] {
    focusWindow = xqtest::RunXdotool(m_env, {"search", "--onlyvisible", "--name", "^xq-focus$"});
    return !focusWindow.isEmpty();
  }, 10000));
  int rc = -1;
  xqtest::RunXdotool(m_env, {"windowfocus", "--sync", focusWindow.split('\n').first()}, &rc);
  ASSERT_EQ(rc, 0);

  xqtest::RunXdotool(m_env, {"key", "ctrl+super+l"}, &rc);
  ASSERT_EQ(rc, 0);
  EXPECT_TRUE(xqtest::WaitFor([&] { return xqtest::StoredDword(m_home.path(), "ReadLrc") == 1; }, 5000))
      << "the newer copy did not act on the hotkey";
  // A plain key after it shows what reached the focused program, in order.
  xqtest::RunXdotool(m_env, {"key", "x"}, &rc);
  QByteArray seen;
  EXPECT_TRUE(xqtest::WaitFor([&] {
    seen += focused.readAllStandardOutput();
    return seen.contains("keysym 0x78, x");
  }, 5000));
  EXPECT_FALSE(seen.contains("keysym 0x6c, l")) << "the hotkey also reached the focused program:\n"
                                               << seen.toStdString();

  focused.kill();
  focused.waitForFinished(5000);
  second->terminate();
  ASSERT_TRUE(second->waitForFinished(10000));
  EXPECT_EQ(second->exitCode(), 0);
}

// Without XDG_RUNTIME_DIR: the socket goes into <tmp>/xqplayer-<uid>, a folder of the user's own
// (0700). When another user made that folder first (planting a lock file that claims a live
// copy), it is not used: the socket goes into the home folder, and the copies still hand over.
TEST_F(SingleInstanceTest, WithoutARuntimeFolderTheSocketIsInAFolderOfTheUsersOwn) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user (setpriv)";
  struct Case {
    const char* name;
    bool squatted;
    QString socketFolder;  // under the temporary folder or the home folder
  };
  QTemporaryDir tmp;
  ASSERT_TRUE(tmp.isValid());
  ASSERT_EQ(chmod(QFile::encodeName(tmp.path()).constData(), 01777), 0);
  const QString tempFolder = tmp.path() + QStringLiteral("/xqplayer-%1").arg(getuid());
  const Case cases[] = {
      {"free", false, tempFolder},
      {"squatted by another user", true, m_home.path() + "/.cache/xqplayer/runtime"},
  };
  m_env.remove("XDG_RUNTIME_DIR");
  m_env.insert("TMPDIR", tmp.path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QDir(tempFolder).removeRecursively();
    if (c.squatted) {
      const QString script =
          QStringLiteral("mkdir -m 0777 '%1' && printf '1\nxqplayer\n%2\n' > '%1/xqplayer.sock.lock' "
                         "&& : > '%1/xqplayer.sock'")
              .arg(tempFolder, QString::fromLocal8Bit(qgetenv("HOSTNAME")));
      const int rc = QProcess::execute("setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups",
                                                   "sh", "-c", script});
      ASSERT_EQ(rc, 0) << "could not act as another user";
    }
    const QString socket = c.socketFolder + "/xqplayer.sock";
    auto first = Start();
    ASSERT_TRUE(xqtest::WaitFor([&] { return QFile::exists(socket); }, 10000)) << qPrintable(socket);
    struct stat st {};
    ASSERT_EQ(stat(QFile::encodeName(c.socketFolder).constData(), &st), 0);
    EXPECT_EQ(st.st_uid, getuid());
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    auto second = Start();
    ASSERT_TRUE(first->waitForFinished(10000)) << "the first copy did not close";
    EXPECT_EQ(first->exitCode(), 0);
    second->terminate();
    ASSERT_TRUE(second->waitForFinished(10000));
    EXPECT_EQ(second->exitCode(), 0);
    if (c.squatted) {
      // What the other user made is left as it was.
      EXPECT_TRUE(QFileInfo(tempFolder + "/xqplayer.sock.lock").isFile());
      EXPECT_EQ(QFileInfo(tempFolder + "/xqplayer.sock").size(), 0);
    }
  }
}

}  // namespace
