// The real program on private sound servers set up as desktops have them. PulseAudio with its
// stream-restore module: the speech opens at its own volume, never at the one restored for the
// song, also in a new run, and nothing it does changes what is restored for other programs; the
// speech stream closes once its utterance has played; no stream of eSpeak NG's own, none over
// ALSA. PipeWire with WirePlumber and pipewire-pulse: two sinks are two output devices, and the
// first move of the speech to the next device takes it there. While a song plays the player is
// one client of the server with one stream of the buffer it asks for, and holds no library it has
// not used.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <ostream>

#include "support/player_process.h"
#include "support/qt_print.h"
#include "support/sound_server.h"
#include "support/temp_env.h"
#include "support/test_media.h"

namespace {

using xqtest::SinkInput;
using xqtest::SoundServer;

constexpr int kServerSongMs = 60000;  // plays for the whole test

class SoundServerTest : public ::testing::Test {
protected:
  void StartServer(SoundServer::Kind kind) {
    if (const QString missing = SoundServer::MissingProgram(kind); !missing.isEmpty())
      GTEST_SKIP() << qPrintable(missing) << " is not installed (scripts/install-deps.sh installs it)";
    ASSERT_TRUE(m_dir.isValid());
    m_server = std::make_unique<SoundServer>(kind, m_dir.filePath("server"));
    ASSERT_TRUE(m_server->IsRunning()) << qPrintable(m_server->Error());
    m_song = xqtest::WriteTone(m_dir.path(), "song.wav", xqtest::ToneFormat::Wav, kServerSongMs, 440);
    ASSERT_FALSE(m_song.isEmpty());
  }

  // The player with the real sinks (no capture), on the private server only. No speech service
  // is reachable: the player's own voice speaks.
  QProcessEnvironment PlayerEnv() {
    QProcessEnvironment env = xqtest::PlayerEnvironment(m_dir.filePath("home"));
    env.remove("XQPLAYER_AUDIO_SINK");
    env.remove("XQPLAYER_SPEECH_SINK");
    env.remove("SPEECHD_ADDRESS");
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    m_server->AddClientEnvironment(&env);
    return env;
  }

  void StartPlayer() {
    ASSERT_TRUE(m_player.Start(PlayerEnv(), {m_song}));
    ASSERT_TRUE(m_player.WaitUntilListening());
  }

  void Action(const char* name) {
    const xqtest::PlayerRun r = xqtest::RunPlayer(PlayerEnv(), {"--action", name});
    ASSERT_EQ(0, r.exitCode) << name << ": " << qPrintable(r.err);
  }

  void Quit() {
    Action("quit");
    ASSERT_TRUE(m_player.waitForFinished(15000)) << "the player did not end";
  }

  // The player's stream of this media name, waited for up to timeoutMs.
  std::optional<SinkInput> WaitForStream(const QString& mediaName, int timeoutMs = 20000) {
    std::optional<SinkInput> found;
    const QString pid = QString::number(m_player.processId());
    xqtest::WaitFor(
        [&] {
          for (const SinkInput& s : m_server->SinkInputs())
            // A speech stream is called "Playback Stream" too until its title comes; only the
            // song's stream has no role.
            if (s.props.value("application.process.id") == pid &&
                s.props.value("media.name") == mediaName &&
                (mediaName != "Playback Stream" || !s.props.contains("media.role")))
              found = s;
          if (!found) QThread::msleep(50);
          return found.has_value();
        },
        timeoutMs);
    return found;
  }

  bool PlayerHasStream(const QString& mediaName) {
    const QString pid = QString::number(m_player.processId());
    for (const SinkInput& s : m_server->SinkInputs())
      if (s.props.value("application.process.id") == pid && s.props.value("media.name") == mediaName)
        return true;
    return false;
  }

  // Waits until the player has no speech stream open (its words have played).
  bool SpeechStreamCloses() {
    return xqtest::WaitFor(
        [&] {
          if (!PlayerHasStream("Speech")) return true;
          QThread::msleep(50);
          return false;
        },
        20000);
  }

  // The lowest volume the player's speech stream had, read until it closed (its words have
  // played; false in *closed when it stays open). Read for the stream's whole life, as a server
  // may restore a volume onto a stream a moment after it appears (WirePlumber does).
  int SpeechVolumeUntilClosed(bool* closed) {
    const QString pid = QString::number(m_player.processId());
    int lowest = 1000;
    *closed = xqtest::WaitFor(
        [&] {
          bool open = false;
          for (const SinkInput& s : m_server->SinkInputs()) {
            if (s.props.value("application.process.id") != pid ||
                s.props.value("media.name") != "Speech")
              continue;
            open = true;
            lowest = std::min(lowest, s.volumePercent);
          }
          if (open) QThread::msleep(20);
          return !open;
        },
        20000);
    return lowest;
  }

  // Plays a tone as another program named clientName with these stream properties would.
  // Answers the volume it opened at, waited for until it is expected (a server may restore it
  // a moment later); sets it to setPercent when given.
  int OtherProgram(const QString& clientName, const QString& props, int expected,
                   std::optional<int> setPercent = std::nullopt) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    m_server->AddClientEnvironment(&env);
    p.setProcessEnvironment(env);
    p.start("gst-launch-1.0", {"-q", "audiotestsrc", "is-live=true", "volume=0.1", "!",
                               "pulsesink", "client-name=" + clientName,
                               "stream-properties=props" + props});
    std::optional<SinkInput> stream;
    const auto volumeIs = [&](int percent) {
      return xqtest::WaitFor(
          [&] {
            stream.reset();
            for (const SinkInput& s : m_server->SinkInputs())
              if (s.props.value("application.process.id") == QString::number(p.processId()))
                stream = s;
            if (stream && stream->volumePercent == percent) return true;
            QThread::msleep(50);
            return false;
          },
          5000);
    };
    volumeIs(expected);
    const int opened = stream ? stream->volumePercent : -1;
    if (stream && setPercent) {
      m_server->Pactl({"set-sink-input-volume", QString::number(stream->index),
                       QString::number(*setPercent) + "%"});
      volumeIs(*setPercent);
    }
    p.terminate();
    p.waitForFinished(5000);
    return opened;
  }
  int OtherProgramsMusic(int expected, std::optional<int> setPercent = std::nullopt) {
    return OtherProgram("other-player", ",media.role=music", expected, setPercent);
  }

  QTemporaryDir m_dir;
  std::unique_ptr<SoundServer> m_server;
  QString m_song;
  xqtest::PlayerProcess m_player;
};

TEST_F(SoundServerTest, PulseAudioSpeechKeepsItsOwnVolumeAndClosesWhenSilent) {
  StartServer(SoundServer::Kind::PulseAudio);
  if (HasFatalFailure() || IsSkipped()) return;
  EXPECT_EQ(100, OtherProgramsMusic(100, 70));
  EXPECT_EQ(70, OtherProgramsMusic(70)) << "the server restores another program's music volume";

  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run == 0 ? "first run" : "a new run");
    StartPlayer();
    const std::optional<SinkInput> music = WaitForStream("Playback Stream");
    ASSERT_TRUE(music) << "the song plays on the private server";
    if (run == 0) {
      // Lowered as a mixer lowers it: the server stores 30 % for the song's stream, and gives
      // it to any stream it takes for the song's (the application's name, no role).
      m_server->Pactl({"set-sink-input-volume", QString::number(music->index), "30%"});
      EXPECT_EQ(30, OtherProgram("xqplayer", "", 30)) << "the server restores no volume for the song";
    }
    Action("now-playing");
    const std::optional<SinkInput> speech = WaitForStream("Speech");
    ASSERT_TRUE(speech) << "the answer is spoken on the private server";
    EXPECT_EQ(QString("a11y"), speech->props.value("media.role"));
    EXPECT_NE(music->props.value("module-stream-restore.id"),
              speech->props.value("module-stream-restore.id"));
    EXPECT_NE(QString("sink-input-by-media-role:a11y"),
              speech->props.value("module-stream-restore.id"))
        << "a restore entry shared with other programs' accessibility streams";
    bool closed = false;
    EXPECT_GE(SpeechVolumeUntilClosed(&closed), 95) << "the speech took the song's volume";
    EXPECT_TRUE(closed) << "the speech stream stays open after the answer";
    Quit();
    if (HasFatalFailure()) return;
  }

  EXPECT_EQ(70, OtherProgramsMusic(70)) << "another program's restored music volume changed";
  // One line per stream the server made: eSpeak NG's own output and ALSA streams never come.
  const QString log = m_server->Log();
  EXPECT_TRUE(log.contains(QRegularExpression("Freeing input \\d+ \"Speech\""))) << "seen by name";
  EXPECT_FALSE(log.contains("Text-to-Speech")) << qPrintable(log);
  EXPECT_FALSE(log.contains("ALSA")) << qPrintable(log);
}

// What the player costs the server while a song plays: one client (the song and the speech
// share it; the device list is not watched while nobody asks for it) with one stream, which asks
// for the buffer the sound device tunes it to: 800 ms, refilled in 200 ms steps (each step wakes
// the server).
TEST_F(SoundServerTest, PulseAudioSongIsOneClientWithOneStreamOfTheTunedBuffer) {
  StartServer(SoundServer::Kind::PulseAudio);
  if (HasFatalFailure() || IsSkipped()) return;
  StartPlayer();
  const std::optional<SinkInput> music = WaitForStream("Playback Stream");
  ASSERT_TRUE(music) << "the song plays on the private server";
  ASSERT_TRUE(SpeechStreamCloses()) << "the speech stream stays open after the song's name";

  const QString pid = QString::number(m_player.processId());
  const QString clients = m_server->Pactl({"list", "clients"});
  EXPECT_EQ(1, clients.count("application.process.id = \"" + pid + "\"")) << qPrintable(clients);
  int streams = 0;
  for (const SinkInput& s : m_server->SinkInputs())
    streams += s.props.value("application.process.id") == pid;
  EXPECT_EQ(1, streams);

  // The server logs what each stream asked for right after making it.
  const QRegularExpression asked(
      QString("Created input %1 \"Playback Stream\".*?Requested tlength=([0-9.]+) ms, "
              "minreq=([0-9.]+) ms")
          .arg(music->index),
      QRegularExpression::DotMatchesEverythingOption);
  const QRegularExpressionMatch m = asked.match(m_server->Log());
  ASSERT_TRUE(m.hasMatch()) << qPrintable(m_server->Log().right(3000));
  EXPECT_EQ(QString("800.00"), m.captured(1));
  EXPECT_EQ(QString("200.00"), m.captured(2));

  // Nor does it hold libraries it has not used: the toolkit's network library (the instance
  // socket is a plain one), the bell's library before any bell, image plugins for its PNG icon.
  QFile maps("/proc/" + pid + "/maps");
  ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
  const QString mapped = QString::fromUtf8(maps.readAll());
  for (const char* library : {"libQt6Network.so", "libkrb5.so", "libcanberra.so", "/imageformats/"})
    EXPECT_FALSE(mapped.contains(library)) << library;
  EXPECT_TRUE(mapped.contains("libQt6Widgets.so")) << "the maps were read";
  Quit();
}

TEST_F(SoundServerTest, PipeWireListsTwoSinksOnceEachAndTheFirstMoveTakesSpeechThere) {
  StartServer(SoundServer::Kind::PipeWire);
  if (HasFatalFailure() || IsSkipped()) return;
  for (const char* sink : {"one", "two"})
    m_server->Pactl({"load-module", "module-null-sink", QString("sink_name=%1").arg(sink),
                     QString("sink_properties=device.description=%1").arg(sink)});
  m_server->Pactl({"set-default-sink", "one"});
  ASSERT_TRUE(xqtest::WaitFor(
      [&] {
    const QString sinks = m_server->Pactl({"list", "short", "sinks"});
    if (sinks.contains("\tone\t") && sinks.contains("\ttwo\t")) return true;
    QThread::msleep(50);
    return false;
  }, 10000));

  EXPECT_EQ(100, OtherProgramsMusic(100, 70));

  StartPlayer();
  const std::optional<SinkInput> music = WaitForStream("Playback Stream");
  ASSERT_TRUE(music) << "the song plays on the private server";
  // The song's name said at the start has played first.
  ASSERT_TRUE(SpeechStreamCloses()) << "the speech stream stays open after the song's name";
  // WirePlumber keeps the song's volume by the application's name.
  m_server->Pactl({"set-sink-input-volume", QString::number(music->index), "30%"});
  // WirePlumber stores a changed volume a moment later, and in some runs not for a stream that
  // opens meanwhile: what it restored is told, not asserted (it is the server's rule, not ours);
  // the speech's own volume below is asserted in every run.
  int restored = 0;
  for (int attempt = 0; attempt < 3 && restored != 30; ++attempt)
    restored = OtherProgram("xqplayer", "", 30);
  if (restored != 30)
    std::fprintf(stderr, "WirePlumber restored %d%% (not the song's 30%%) for a new stream of the "
                 "player's name\n", restored);
  Action("now-playing");
  std::optional<SinkInput> speech = WaitForStream("Speech");
  ASSERT_TRUE(speech);
  EXPECT_EQ(QString("one"), speech->sink) << "speech starts on the default output";
  EXPECT_EQ(QString("a11y"), speech->props.value("media.role"));
  bool closed = false;
  EXPECT_GE(SpeechVolumeUntilClosed(&closed), 95) << "the speech took the song's volume";
  EXPECT_TRUE(closed) << "the speech stream stays open after the answer";

  // The move says the new device's name on it; on a list with every sink twice the first move
  // went to the default's own copy.
  Action("next-output-device");
  std::optional<SinkInput> moved;
  xqtest::WaitFor(
      [&] {
        moved = WaitForStream("Speech", 200);
        if (moved && moved->sink == "two") return true;
        QThread::msleep(50);
        return false;
      },
      20000);
  ASSERT_TRUE(moved);
  EXPECT_EQ(QString("two"), moved->sink) << "the first move left speech where it was";
  // And the move after it comes back round to the first: two devices, not four.
  ASSERT_TRUE(SpeechStreamCloses()) << "the speech stream stays open after the move's words";
  Action("next-output-device");
  xqtest::WaitFor(
      [&] {
        moved = WaitForStream("Speech", 200);
        if (moved && moved->sink == "one") return true;
        QThread::msleep(50);
        return false;
      },
      20000);
  ASSERT_TRUE(moved);
  EXPECT_EQ(QString("one"), moved->sink) << "a third device was listed";
  EXPECT_TRUE(SpeechStreamCloses()) << "the speech stream stays open after the move's words";
  Quit();
  EXPECT_EQ(70, OtherProgramsMusic(70)) << "another program's restored music volume changed";
}

}  // namespace
