// The real program under its own Xvfb with a speech service that stops answering: a stand-in
// service in this test speaks the lyric lines with the service's voice until it goes silent;
// after that the program still takes its hotkeys and quits, by the quit hotkey and by SIGTERM.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <functional>

#include "support/xvfb_server.h"
#include "support/player_process.h"
#include "support/ssip_standin.h"
#include "support/temp_env.h"
#include "support/test_media.h"

namespace {

class SpeechServiceEndToEndTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(m_xvfb.IsRunning()) << "Xvfb did not start";
    ASSERT_TRUE(m_home.isValid());
    ASSERT_TRUE(m_media.isValid());
    const QString socket = m_home.path() + "/standin.sock";
    ASSERT_TRUE(m_service.Start(socket.toStdString()));
    m_env = xqtest::PlayerEnvironment(m_home.path());
    m_env.insert("SPEECHD_ADDRESS", "unix_socket:" + socket);
    xqtest::UseXServer(&m_env, m_xvfb.Display());
    // Read-aloud on, with the service's default voice (found by its name).
    QDir().mkpath(m_home.path() + "/.config/xqplayer");
    QFile hive(m_home.path() + "/.config/xqplayer/registry.reg");
    ASSERT_TRUE(hive.open(QIODevice::WriteOnly));
    hive.write("Windows Registry Editor Version 5.00\n\n"
               "[HKEY_LOCAL_MACHINE\\SOFTWARE\\XQ\\XQPlayer]\n\"ReadLrc\"=dword:00000001\n"
               "\"VoiceName\"=\"");
    hive.write(xqtest::SsipStandIn::kModule);
    hive.write("\"\n");
  }

  // A song of ten seconds with a lyric line every half second.
  QString Song() {
    const QString path =
        xqtest::WriteTone(m_media.path(), "song.wav", xqtest::ToneFormat::Wav, 10000, 440);
    QFile lrc(m_media.filePath("song.lrc"));
    EXPECT_TRUE(lrc.open(QIODevice::WriteOnly));
    for (int tenths = 5; tenths < 100; tenths += 5)
      lrc.write(QString("[00:%1.%2]line %3\n").arg(tenths / 10, 2, 10, QChar('0')).arg(tenths % 10).arg(tenths).toUtf8());
    return path;
  }

  // Starts the player on the song and waits until the service has spoken a lyric line, then
  // silences the service and lets the lyric step run into it.
  void StartAndSilence() {
    ASSERT_TRUE(m_player.Start(m_env, {Song()}));
    ASSERT_TRUE(Poll([&] { return m_service.SpokenCount() >= 1; }, 30000))
        << "the service's voice spoke no lyric line";
    m_service.SetSilent(true);
    ASSERT_TRUE(Poll([&] { return m_service.HasUnanswered(); }, 5000))
        << "no lyric line reached the silent service";
  }

  static bool Poll(const std::function<bool()>& fn, int timeoutMs) {
    return xqtest::PollFor(fn, timeoutMs, 50);
  }

  void Keys(const QString& combination) {
    int rc = -1;
    xqtest::RunXdotool(m_env, {QStringLiteral("key"), combination}, &rc);
    ASSERT_EQ(0, rc) << qPrintable(combination);
  }

  xqtest::XvfbServer m_xvfb;
  QTemporaryDir m_home;
  QTemporaryDir m_media;
  xqtest::SsipStandIn m_service;
  QProcessEnvironment m_env;
  xqtest::PlayerProcess m_player;
};

TEST_F(SpeechServiceEndToEndTest, WithTheServiceSilentHotkeysStillActAndTheQuitHotkeyEndsIt) {
  ASSERT_NO_FATAL_FAILURE(StartAndSilence());
  // Read-aloud off: stored at once, though the change is announced to a silent service.
  Keys(QStringLiteral("ctrl+super+l"));
  EXPECT_TRUE(Poll([&] { return xqtest::StoredDword(m_home.path(), "ReadLrc") == 0; }, 5000))
      << "the player no longer acts on its hotkeys";
  Keys(QStringLiteral("ctrl+super+Escape"));
  ASSERT_TRUE(m_player.waitForFinished(10000)) << "the quit hotkey did not end the program";
  EXPECT_EQ(QProcess::NormalExit, m_player.exitStatus());
  EXPECT_EQ(0, m_player.exitCode());
}

TEST_F(SpeechServiceEndToEndTest, WithTheServiceSilentSigtermEndsIt) {
  ASSERT_NO_FATAL_FAILURE(StartAndSilence());
  m_player.terminate();
  ASSERT_TRUE(m_player.waitForFinished(10000)) << "SIGTERM did not end the program";
  EXPECT_EQ(QProcess::NormalExit, m_player.exitStatus());
  EXPECT_EQ(0, m_player.exitCode());
}

}  // namespace
