// The real program quit by its hotkey again and again, each time with a song playing, its lyric
// lines read aloud and the quit bell sounding: every run ends with status 0. Crashes at quit
// come from threads outliving what they use, so they show only now and then; the number of runs
// is XQ_QUIT_LOOP_RUNS (kept small by default so the suite stays fast).
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <functional>

#include "support/xvfb_server.h"
#include "support/player_process.h"
#include "support/temp_env.h"
#include "support/test_media.h"

namespace {

using xqtest::PollFor;

TEST(QuitLoopEndToEnd, EveryQuitByTheHotkeyEndsWithStatusZero) {
  const int runs = qEnvironmentVariableIsSet("XQ_QUIT_LOOP_RUNS")
                       ? qEnvironmentVariableIntValue("XQ_QUIT_LOOP_RUNS")
                       : 4;
  xqtest::XvfbServer xvfb;
  ASSERT_TRUE(xvfb.IsRunning()) << "Xvfb did not start";
  QTemporaryDir home, media;
  ASSERT_TRUE(home.isValid() && media.isValid());
  const QString song = xqtest::WriteTone(media.path(), "song.wav", xqtest::ToneFormat::Wav, 8000, 440);
  QFile lrc(media.filePath("song.lrc"));
  ASSERT_TRUE(lrc.open(QIODevice::WriteOnly));
  lrc.write("[00:00.50]one\n[00:01.00]two\n[00:01.50]three\n[00:02.00]four\n[00:02.50]five\n");
  lrc.close();
  QDir().mkpath(home.path() + "/.config/xqplayer");
  QFile hive(home.path() + "/.config/xqplayer/registry.reg");
  ASSERT_TRUE(hive.open(QIODevice::WriteOnly));
  hive.write("Windows Registry Editor Version 5.00\n\n"
             "[HKEY_LOCAL_MACHINE\\SOFTWARE\\XQ\\XQPlayer]\n\"ReadLrc\"=dword:00000001\n");
  hive.close();

  const QString speech = home.path() + "/speech.raw";
  QProcessEnvironment env = xqtest::PlayerEnvironment(home.path());
  xqtest::UseXServer(&env, xvfb.Display());
  env.remove("SPEECHD_ADDRESS");
  // Speech played in real time into a file, so it is still being spoken at the quit.
  env.insert("XQPLAYER_SPEECH_SINK",
             QString("audioconvert ! audioresample ! audio/x-raw,format=S16LE,channels=1,rate=16000 ! "
                     "filesink sync=true append=true location=\"%1\"").arg(speech));

  for (int run = 0; run < runs; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    QFile::remove(speech);
    xqtest::PlayerProcess player;
    ASSERT_TRUE(player.Start(env, {song}));
    // Quit while a lyric line is being spoken, at a moment that differs from run to run.
    ASSERT_TRUE(PollFor([&] { return QFileInfo(speech).size() > 0; }, 30000)) << "nothing spoken";
    QThread::msleep(static_cast<unsigned long>(100 * (run % 5)));
    int rc = -1;
    xqtest::RunXdotool(env, {QStringLiteral("key"), QStringLiteral("ctrl+super+Escape")}, &rc);
    ASSERT_EQ(rc, 0);
    ASSERT_TRUE(player.waitForFinished(15000)) << "the quit hotkey did not end the program";
    EXPECT_EQ(player.exitStatus(), QProcess::NormalExit) << player.readAll().constData();
    EXPECT_EQ(player.exitCode(), 0) << player.readAll().constData();
  }
}

}  // namespace
