// The real program, offscreen, with lyric lines read aloud: a move to a song whose first lyric
// line comes a second in ([00:02.00], the lyric offset being one second) says the song's name
// whole before the line, with either voice: eSpeak NG on its own output (captured in real time),
// and the speech service's (a speech-dispatcher of the test's own, playing in real time to a
// private PulseAudio's null sink; the service's log tells when each text reached it). A service
// killed and started again mid-run speaks the next lyric lines again.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <functional>

#include "support/sound_server.h"
#include "support/speechd_daemon.h"
#include "support/player_process.h"
#include "support/temp_env.h"
#include "support/test_media.h"

namespace {

constexpr int kAnswerSpeechRate = 16000;  // speech capture: 16-bit mono
// Said on the move: long enough to take seconds, so a line cutting it off shows.
constexpr char kLongName[] = "a song whose name is long enough to take a few seconds to say";

class SpokenAnswersTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(m_home.isValid());
    ASSERT_TRUE(m_media.isValid());
    m_env = xqtest::PlayerEnvironment(m_home.path());
    m_env.remove("DISPLAY");
    m_env.insert("QT_QPA_PLATFORM", "offscreen");
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES"}) m_env.remove(name);
    m_env.insert("LANG", "en_US.UTF-8");
    // The program's own view: no session bus, no processes (so no screen reader of the machine).
    m_env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/xqplayer-bus");
    QDir().mkpath(m_home.path() + "/no-processes");
    m_env.insert("XQPLAYER_PROC_ROOT", m_home.path() + "/no-processes");
    m_speech = m_home.path() + "/speech.raw";
    m_env.insert("XQPLAYER_SPEECH_SINK",
                 QString("audioconvert ! audioresample ! audio/x-raw,format=S16LE,channels=1,rate=%1 ! "
                         "filesink sync=true buffer-mode=unbuffered append=true location=\"%2\"")
                     .arg(kAnswerSpeechRate)
                     .arg(m_speech));
  }

  void TearDown() override {
    if (HasFailure() && m_daemon) std::fprintf(stderr, "service log:\n%s\n", qPrintable(m_daemon->Log().right(3000)));
    m_player.Stop();
    if (m_daemon) m_daemon->Stop();
  }

  void StoreSettings(const char* voiceName) {
    QDir().mkpath(m_home.path() + "/.config/xqplayer");
    QFile hive(m_home.path() + "/.config/xqplayer/registry.reg");
    ASSERT_TRUE(hive.open(QIODevice::WriteOnly));
    hive.write("Windows Registry Editor Version 5.00\n\n"
               "[HKEY_LOCAL_MACHINE\\SOFTWARE\\XQ\\XQPlayer]\n\"ReadLrc\"=dword:00000001\n");
    if (voiceName) hive.write(QByteArray("\"VoiceName\"=\"") + voiceName + "\"\n");
  }

  QString Tone(const QString& name, int ms) {
    const QString path = xqtest::WriteTone(m_media.path(), name, xqtest::ToneFormat::Wav, ms, 440);
    EXPECT_FALSE(path.isEmpty());
    return path;
  }
  void Lyrics(const QString& songBaseName, const QByteArray& text) {
    QFile lrc(m_media.filePath(songBaseName + ".lrc"));
    ASSERT_TRUE(lrc.open(QIODevice::WriteOnly));
    lrc.write(text);
  }

  static bool Poll(const std::function<bool()>& fn, int timeoutMs) {
    return xqtest::WaitFor(
        [&] {
          if (fn()) return true;
          QThread::msleep(20);
          return false;
        },
        timeoutMs);
  }

  qint64 SpeechBytes() const { return QFileInfo(m_speech).size(); }
  // Waits until the capture has grown past from and then stayed the same for quietMs; the
  // seconds of speech captured since from.
  double SpeechAfter(qint64 from, int quietMs, int timeoutMs) const {
    if (!Poll([&] { return SpeechBytes() > from; }, timeoutMs)) return 0;
    qint64 last = -1;
    QElapsedTimer still;
    Poll([&] {
      const qint64 now = SpeechBytes();
      if (now != last) {
        last = now;
        still.start();
      }
      return still.elapsed() >= quietMs;
    }, timeoutMs);
    return double(SpeechBytes() - from) / (2 * kAnswerSpeechRate);
  }

  // How long eSpeak NG takes to say text with the voice and speed the player starts with.
  static double ReferenceSeconds(const QString& dir, const QString& text) {
    const QString wav = dir + "/reference.wav";
    QProcess espeak;
    espeak.start("espeak-ng", {"-v", "en-us", "-s", "175", "-w", wav, text});
    if (!espeak.waitForFinished(10000) || espeak.exitCode() != 0) return 0;
    return double(QFileInfo(wav).size() - 44) / (2 * 22050);
  }

  QTemporaryDir m_home;
  QTemporaryDir m_media;
  QProcessEnvironment m_env;
  QString m_speech;
  std::unique_ptr<xqtest::SoundServer> m_pulse;  // goes after the service that plays to it
  std::unique_ptr<xqtest::SpeechdDaemon> m_daemon;
  xqtest::PlayerProcess m_player;
};

TEST_F(SpokenAnswersTest, OnAMoveTheOwnOutputSaysTheWholeNameBeforeTheFirstLine) {
  m_env.insert("SPEECHD_ADDRESS", "unix_socket:" + m_home.path() + "/no-service.sock");
  ASSERT_NO_FATAL_FAILURE(StoreSettings(nullptr));
  const QString first = Tone("first.wav", 30000);
  const QString second = Tone(QString(kLongName) + ".wav", 10000);
  ASSERT_NO_FATAL_FAILURE(Lyrics(kLongName, "[00:02.00]credits\n"));
  ASSERT_TRUE(m_player.Start(m_env, {first, second}));
  ASSERT_TRUE(m_player.WaitUntilListening());

  const qint64 before = SpeechBytes();
  const xqtest::PlayerRun move = xqtest::RunPlayer(m_env, {"--action", "next-song"});
  ASSERT_EQ(move.exitCode, 0) << qPrintable(move.err);
  const double spoken = SpeechAfter(before, 1500, 20000);
  const double name = ReferenceSeconds(m_home.path(), kLongName);
  const double line = ReferenceSeconds(m_home.path(), "credits");
  std::fprintf(stderr, "spoken after the move: %.2f s; the name alone takes %.2f s, the line %.2f s\n",
               spoken, name, line);
  ASSERT_GT(name, 2.0) << "no reference from espeak-ng";
  // Cut off by the line, the name would leave little more than the line itself.
  EXPECT_GE(spoken, 0.9 * name + 0.5 * line) << "the song's name was not said whole";
}

// When the service's log says it was given a text containing what, in seconds of the day; -1
// when never.
double QueuedAt(const QString& log, const QString& what) {
  const QRegularExpression line("\\[\\w+ \\w+ +\\d+ (\\d+):(\\d+):(\\d+) \\d+ : (\\d+)\\][^\\n]*Queueing message \\|[^|\\n]*" +
                                QRegularExpression::escape(what));
  const QRegularExpressionMatch m = line.match(log);
  if (!m.hasMatch()) return -1;
  return m.captured(1).toInt() * 3600.0 + m.captured(2).toInt() * 60.0 + m.captured(3).toInt() +
         m.captured(4).toInt() / 1e6;
}

TEST_F(SpokenAnswersTest, OnAMoveTheServiceVoiceSaysTheWholeNameBeforeTheFirstLine) {
  // A PulseAudio server of the test's own with a null sink: it plays in real time, and nothing.
  m_pulse = std::make_unique<xqtest::SoundServer>(xqtest::SoundServer::Kind::PulseAudio,
                                                  m_home.path() + "/pulse");
  ASSERT_TRUE(m_pulse->IsRunning()) << m_pulse->Error().toStdString();
  QProcessEnvironment pulseClient;
  m_pulse->AddClientEnvironment(&pulseClient);
  m_daemon = std::make_unique<xqtest::SpeechdDaemon>();
  ASSERT_TRUE(m_daemon->Start(m_home.path(), pulseClient.value("PULSE_SERVER"))) << "speech-dispatcher did not start";
  m_env.insert("SPEECHD_ADDRESS", "unix_socket:" + m_daemon->Socket());
  m_env.insert("XDG_CACHE_HOME", m_home.path() + "/.cache");
  ASSERT_NO_FATAL_FAILURE(StoreSettings("espeak-ng"));
  const QString first = Tone("first.wav", 30000);
  const QString second = Tone(QString(kLongName) + ".wav", 10000);
  ASSERT_NO_FATAL_FAILURE(Lyrics(kLongName, "[00:02.00]credits\n"));
  ASSERT_TRUE(m_player.Start(m_env, {first, second}));
  ASSERT_TRUE(m_player.WaitUntilListening());
  // The service answers nobody while it sends the player its voice list (seconds, at start).
  ASSERT_TRUE(Poll([&] { return QFileInfo::exists(m_home.path() + "/.cache/xqplayer/speechd-voices"); }, 60000))
      << "the player never had the service's voice list";

  const xqtest::PlayerRun move = xqtest::RunPlayer(m_env, {"--action", "next-song"});
  ASSERT_EQ(move.exitCode, 0) << qPrintable(move.err);
  ASSERT_TRUE(Poll([&] { return QueuedAt(m_daemon->Log(), "credits") >= 0; }, 20000)) << "the line never came";
  const QString log = m_daemon->Log();
  const double gap = QueuedAt(log, "credits") - QueuedAt(log, kLongName);
  // The service's eSpeak NG module speaks at 170 words a minute.
  const double name = ReferenceSeconds(m_home.path(), kLongName) * 175 / 170;
  std::fprintf(stderr, "the line reached the service %.2f s after the name, which takes %.2f s\n", gap, name);
  ASSERT_GT(name, 2.0) << "no reference from espeak-ng";
  EXPECT_GE(gap, 0.8 * name) << "the line came while the name was spoken";
}

TEST_F(SpokenAnswersTest, AfterTheServiceRestartsItsVoiceSpeaksTheNextLinesAgain) {
  m_daemon = std::make_unique<xqtest::SpeechdDaemon>();
  ASSERT_TRUE(m_daemon->Start(m_home.path())) << "speech-dispatcher did not start";
  m_env.insert("SPEECHD_ADDRESS", "unix_socket:" + m_daemon->Socket());
  m_env.insert("XDG_CACHE_HOME", m_home.path() + "/.cache");
  ASSERT_NO_FATAL_FAILURE(StoreSettings("espeak-ng"));
  const QString song = Tone("song.wav", 60000);
  QByteArray lrc;
  for (int tenths = 5; tenths < 600; tenths += 5)
    lrc += QString("[%1:%2.%3]line %4\n").arg(tenths / 600, 2, 10, QChar('0')).arg(tenths / 10 % 60, 2, 10, QChar('0'))
               .arg(tenths % 10).arg(tenths).toUtf8();
  ASSERT_NO_FATAL_FAILURE(Lyrics("song", lrc));
  ASSERT_TRUE(m_player.Start(m_env, {song}));

  // The newest line number the service has been given.
  const auto newestLine = [&] {
    int newest = 0;
    const QRegularExpression said(QStringLiteral("line (\\d+)"));
    for (auto it = said.globalMatch(m_daemon->Log()); it.hasNext();) newest = std::max(newest, it.next().captured(1).toInt());
    return newest;
  };
  ASSERT_TRUE(Poll([&] { return newestLine() >= 20; }, 60000)) << "the service's voice spoke no lyric lines";

  m_daemon->Stop();
  const int beforeRestart = newestLine();
  ASSERT_TRUE(m_daemon->Start(m_home.path())) << "speech-dispatcher did not start again";
  EXPECT_TRUE(Poll([&] { return newestLine() > beforeRestart + 2; }, 15000))
      << "no lyric line reached the restarted service (newest before: " << beforeRestart << ")";
  EXPECT_EQ(m_player.state(), QProcess::Running);
}

}  // namespace
