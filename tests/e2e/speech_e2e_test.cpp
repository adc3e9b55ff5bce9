// The real program under its own Xvfb reads a song's lyric lines aloud through eSpeak NG, and
// only with read-aloud on. Both the music and the speech are captured (XQPLAYER_AUDIO_SINK,
// XQPLAYER_SPEECH_SINK) as raw PCM, in real time like a sound card.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <cmath>
#include <cstdint>
#include <functional>

#include "support/xvfb_server.h"
#include "support/player_process.h"
#include "support/temp_env.h"
#include "support/test_media.h"

namespace {

constexpr int kMusicRate = 8000;   // music capture: 16-bit mono
constexpr int kSpeechRate = 16000;  // speech capture: 16-bit mono
constexpr int kSpeechSongMs = 3000;
// Playback starts at 300 ms; once this much music has been heard both lyric lines (reached at
// 500 and 1500 ms, the lyric offset being one second) are more than a second behind.
constexpr int kSongHeardMs = kSpeechSongMs - 300 - 200;

class SpeechEndToEndTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(m_xvfb.IsRunning()) << "Xvfb did not start";
    ASSERT_TRUE(m_home.isValid());
    ASSERT_TRUE(m_media.isValid());
    QDir().mkpath(m_home.path() + "/.config/xqplayer");
    m_music = m_home.path() + "/music.raw";
    m_speech = m_home.path() + "/speech.raw";
    // No speech-dispatcher socket in the private runtime folder: only the eSpeak engine speaks.
    m_env = xqtest::PlayerEnvironment(m_home.path());
    m_env.remove("SPEECHD_ADDRESS");
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES"}) m_env.remove(name);
    m_env.insert("LANG", "C.UTF-8");
    xqtest::UseXServer(&m_env, m_xvfb.Display());
    // Each speech run reopens the sink, so the capture appends: one file holds every run.
    m_env.insert("XQPLAYER_AUDIO_SINK", RawCapture(kMusicRate, m_music));
    m_env.insert("XQPLAYER_SPEECH_SINK", RawCapture(kSpeechRate, m_speech));
  }

  static QString RawCapture(int rate, const QString& path) {
    return QString("audioconvert ! audioresample ! audio/x-raw,format=S16LE,channels=1,rate=%1 ! "
                   "filesink sync=true buffer-mode=unbuffered append=true location=\"%2\"")
        .arg(rate)
        .arg(path);
  }

  void StoreReadLrc(int value) {
    QFile hive(m_home.path() + "/.config/xqplayer/registry.reg");
    ASSERT_TRUE(hive.open(QIODevice::WriteOnly));
    hive.write("Windows Registry Editor Version 5.00\n\n"
               "[HKEY_LOCAL_MACHINE\\SOFTWARE\\XQ\\XQPlayer]\n");
    hive.write(QString("\"ReadLrc\"=dword:%1\n").arg(value, 8, 16, QChar('0')).toLatin1());
  }

  // A WAV song with two English lyric lines beside it.
  QString Song() {
    const QString path = xqtest::WriteTone(m_media.path(), "song.wav", xqtest::ToneFormat::Wav,
                                           kSpeechSongMs, 440);
    EXPECT_FALSE(path.isEmpty());
    QFile lrc(m_media.filePath("song.lrc"));
    EXPECT_TRUE(lrc.open(QIODevice::WriteOnly));
    lrc.write("[ti:test]\n[00:01.50]hello world\n[00:02.50]good morning\n");
    return path;
  }

  void StartPlayer(const QStringList& arguments) {
    ASSERT_TRUE(m_player.Start(m_env, arguments));
  }

  static bool Poll(const std::function<bool()>& fn, int timeoutMs) {
    return xqtest::PollFor(fn, timeoutMs, 50);
  }

  // Milliseconds of music captured so far.
  qint64 HeardMs() const { return QFileInfo(m_music).size() * 1000 / (kMusicRate * 2); }
  bool SongHeard() const { return HeardMs() >= kSongHeardMs; }

  // Seconds of the speech capture in 10 ms windows that are clearly not silence.
  double VoicedSeconds() const {
    QFile f(m_speech);
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QByteArray data = f.readAll();
    const auto* pcm = reinterpret_cast<const int16_t*>(data.constData());
    const qsizetype n = data.size() / 2, window = kSpeechRate / 100;
    int voiced = 0;
    for (qsizetype at = 0; at + window <= n; at += window) {
      double sum = 0;
      for (qsizetype i = at; i < at + window; ++i) sum += double(pcm[i]) * pcm[i];
      if (std::sqrt(sum / double(window)) > 300) ++voiced;
    }
    return voiced / 100.0;
  }

  QString Xdotool(const QStringList& args, int* exitCode = nullptr) {
    return xqtest::RunXdotool(m_env, args, exitCode);
  }

  // A DWORD of the hive as the program stored it, or -1.
  int Stored(const QString& name) const { return xqtest::StoredDword(m_home.path(), name); }

  xqtest::XvfbServer m_xvfb;
  QTemporaryDir m_home;
  QTemporaryDir m_media;
  QString m_music;
  QString m_speech;
  QProcessEnvironment m_env;
  xqtest::PlayerProcess m_player;
};

TEST_F(SpeechEndToEndTest, WithReadAloudOnTheLyricLinesAreSpoken) {
  ASSERT_NO_FATAL_FAILURE(StoreReadLrc(1));
  const QString song = Song();
  ASSERT_NO_FATAL_FAILURE(StartPlayer({song}));

  // Speech starts with the first line, 200 ms into the music and well before the second line
  // (1200 ms in): both captures run in real time.
  ASSERT_TRUE(Poll([&] { return QFileInfo(m_speech).size() > 0; }, 15000)) << "nothing spoken";
  EXPECT_LT(HeardMs(), 900) << "the first line was not spoken when it was reached";
  // The second line interrupts the first and speaks on past the end of the song.
  ASSERT_TRUE(Poll([&] { return SongHeard(); }, 20000)) << "the song did not play to its end";
  EXPECT_TRUE(Poll([&] { return VoicedSeconds() > 0.6; }, 10000))
      << "speech heard: " << VoicedSeconds() << " s";

  m_player.terminate();
  ASSERT_TRUE(m_player.waitForFinished(10000)) << "SIGTERM did not end the program";
  EXPECT_EQ(QProcess::NormalExit, m_player.exitStatus());
  EXPECT_EQ(0, m_player.exitCode());
}

TEST_F(SpeechEndToEndTest, WithReadAloudOffNothingIsSpokenUntilTheHotkeyTurnsItOn) {
  ASSERT_NO_FATAL_FAILURE(StoreReadLrc(0));
  const QString song = Song();
  ASSERT_NO_FATAL_FAILURE(StartPlayer({song}));

  ASSERT_TRUE(Poll([&] { return SongHeard(); }, 20000)) << "the song did not play to its end";
  EXPECT_EQ(VoicedSeconds(), 0.0) << "lyrics were read aloud with read-aloud off";

  // The window is shown after the hotkeys are registered.
  ASSERT_TRUE(m_player.WaitForWindow(15000));
  int rc = -1;
  Xdotool({"key", "ctrl+super+l"}, &rc);
  ASSERT_EQ(0, rc);
  // "歌词朗读开" is announced and the new setting stored.
  EXPECT_TRUE(Poll([&] { return VoicedSeconds() > 0.3; }, 10000))
      << "speech heard: " << VoicedSeconds() << " s";
  EXPECT_TRUE(Poll([&] { return Stored("ReadLrc") == 1; }, 5000));

  Xdotool({"key", "ctrl+super+Escape"}, &rc);
  ASSERT_EQ(0, rc);
  ASSERT_TRUE(m_player.waitForFinished(10000)) << "the quit hotkey did not end the program";
  EXPECT_EQ(QProcess::NormalExit, m_player.exitStatus());
  EXPECT_EQ(0, m_player.exitCode());
}

}  // namespace
