// Two real copies of the program: starting the second closes the first, also when hidden.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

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

  std::unique_ptr<QProcess> Start() {
    auto p = std::make_unique<QProcess>();
    p->setProcessEnvironment(m_env);
    p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p->start(QStringLiteral(XQ_BINARY_DIR "/xqplayer"), {});
    EXPECT_TRUE(p->waitForStarted(5000));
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
    QProcess p;
    p.setProcessEnvironment(printing);
    p.start(QStringLiteral(XQ_BINARY_DIR "/xqplayer"), c.arguments);
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), c.exitCode);
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    const QString err = QString::fromUtf8(p.readAllStandardError());
    EXPECT_TRUE(c.stdoutStart ? out.startsWith(c.stdoutStart) : out.isEmpty()) << out.toStdString();
    EXPECT_TRUE(c.stderrStart ? err.startsWith(c.stderrStart) : err.isEmpty()) << err.toStdString();
  }
  EXPECT_EQ(running->state(), QProcess::Running) << "the running copy was not closed";
  EXPECT_TRUE(SocketUp());
  // It is still the copy that answers: a copy that really starts closes it.
  auto next = Start();
  EXPECT_TRUE(running->waitForFinished(30000)) << "the running copy did not answer a close request";
  EXPECT_EQ(running->exitCode(), 0);
  next->kill();
  next->waitForFinished(5000);
}

}  // namespace
