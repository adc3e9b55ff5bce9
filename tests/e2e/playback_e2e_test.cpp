// The real program plays generated songs with lyrics; its music is captured through
// XQPLAYER_AUDIO_SINK and each song is recognised in the capture by the pitch of its tone.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "support/player_process.h"
#include "support/temp_env.h"
#include "support/test_media.h"
#include "support/xvfb_server.h"

namespace {

constexpr int kRate = 8000;      // the capture: 16-bit mono at 8 kHz
constexpr int kWindowMs = 100;
constexpr int kSongMs = 2000;    // every song starts at 300 ms, so 1700 ms of it sound
constexpr int kHeardMs = kSongMs - 300;

struct Segment {
  int frequency;  // Hz
  int ms;
};

// The capture cut into runs of one tone: each 100 ms window is given the expected frequency its
// zero crossings come within 5 % of; windows that mix two tones are left out, and so is a run
// shorter than 300 ms (a mixed window that happens to look like a third tone).
std::vector<Segment> Segments(const QByteArray& raw, const std::vector<int>& frequencies) {
  const auto* samples = reinterpret_cast<const int16_t*>(raw.constData());
  const qsizetype count = raw.size() / 2;
  const qsizetype window = kRate * kWindowMs / 1000;
  std::vector<Segment> segments;
  for (qsizetype start = 0; start + window <= count; start += window) {
    int crossings = 0;
    for (qsizetype i = start + 1; i < start + window; ++i)
      crossings += (samples[i - 1] < 0) != (samples[i] < 0);
    const double hz = crossings / 2.0 * 1000.0 / kWindowMs;
    for (int f : frequencies) {
      if (std::abs(hz - f) > f * 0.05) continue;
      if (segments.empty() || segments.back().frequency != f) segments.push_back({f, 0});
      segments.back().ms += kWindowMs;
    }
  }
  std::erase_if(segments, [](const Segment& s) { return s.ms < 300; });
  return segments;
}

class PlaybackE2eTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(m_home.isValid());
    ASSERT_TRUE(m_media.isValid());
    m_capture = m_home.path() + "/capture.raw";
    m_env = xqtest::PlayerEnvironment(m_home.path());
    m_env.insert("XQPLAYER_ANSI_CODEPAGE", "936");
    // Appends every song's sound to one file, in real time like a sound card.
    m_env.insert("XQPLAYER_AUDIO_SINK",
                 "audioconvert ! audioresample ! audio/x-raw,format=S16LE,channels=1,rate=8000 ! "
                 "filesink sync=true buffer-mode=unbuffered append=true location=" + m_capture);
  }

  void TearDown() override {
    m_player.Stop();
    m_xvfb.reset();
  }

  // A song with a lyric file beside it (UTF-8 with its mark).
  QString Song(const QString& name, xqtest::ToneFormat format, int hz) {
    const QString path = xqtest::WriteTone(m_media.path(), name, format, kSongMs, hz);
    EXPECT_FALSE(path.isEmpty()) << name.toStdString();
    QFile lrc(path.left(path.size() - 3) + "lrc");
    EXPECT_TRUE(lrc.open(QIODevice::WriteOnly));
    lrc.write("\xEF\xBB\xBF[ti:test]\n[00:01.50]第一行\n[00:02.00]second line\n");
    return path;
  }

  void StartPlayer(const QStringList& arguments) {
    m_player.setWorkingDirectory(m_media.path());  // where the open-file dialog starts
    // The player's log is kept for the test to read, and passed on.
    QObject::connect(&m_player, &QProcess::readyReadStandardError, [this] {
      const QByteArray text = m_player.readAllStandardError();
      m_log += QString::fromUtf8(text);
      fputs(text.constData(), stderr);
    });
    ASSERT_TRUE(m_player.Start(m_env, arguments, QProcess::ForwardedOutputChannel));
  }

  // Writes a playlist file of these paths (UTF-8, CR LF) into the media folder.
  void WriteList(const QString& name, const QStringList& paths) {
    QFile list(m_media.filePath(name));
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    for (const QString& path : paths) list.write(path.toUtf8() + "\r\n");
  }

  // Starts the player under a private X server and focuses its window.
  void StartUnderXvfb() {
    m_xvfb = std::make_unique<xqtest::XvfbServer>(10000, "1024x768x24");
    ASSERT_TRUE(m_xvfb->IsRunning()) << "Xvfb is needed";
    xqtest::UseXServer(&m_env, m_xvfb->Display());
    StartPlayer({});
    // The titles are the windows' own, without the program's name appended.
    ASSERT_TRUE(xqtest::WaitFor([&] { return Focus("^Plumtone$"); }, 30000));
  }

  // Opens the file dialog with Alt+O, types name and chooses it.
  void ChooseInTheDialog(const QString& name) {
    ASSERT_NO_FATAL_FAILURE(StartUnderXvfb());
    Xdotool({"key", "alt+o"});
    ASSERT_TRUE(xqtest::WaitFor([&] { return Focus("^打开$"); }, 30000)) << "no open-file dialog";
    Xdotool({"type", "--delay", "20", name});
    Xdotool({"key", "Return"});
  }

  QStringList Xdotool(const QStringList& arguments) {
    return xqtest::RunXdotool(m_env, arguments).split('\n', Qt::SkipEmptyParts);
  }

  // Focuses the visible window with this title; false when there is none yet.
  bool Focus(const QString& title) {
    const QStringList windows = Xdotool({"search", "--onlyvisible", "--name", title});
    if (windows.isEmpty()) return false;
    Xdotool({"windowfocus", "--sync", windows.first()});
    return true;
  }

  // Waits until the capture holds at least ms of sound and then stops growing for a second.
  QByteArray Capture(int ms) {
    const qint64 wanted = qint64{ms} * kRate * 2 / 1000;
    qint64 last = -1;
    int still = 0;
    xqtest::WaitFor(
        [&] {
          const qint64 size = QFileInfo(m_capture).size();
          still = size == last ? still + 1 : 0;
          last = size;
          QThread::msleep(100);  // polls the size of a file other processes write
          return size >= wanted && still >= 10;
        },
        ms + 20000);
    QFile file(m_capture);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }

  QTemporaryDir m_home;
  QTemporaryDir m_media;
  QString m_capture;
  QProcessEnvironment m_env;
  xqtest::PlayerProcess m_player;
  std::unique_ptr<xqtest::XvfbServer> m_xvfb;
  QString m_log;  // what the player wrote to stderr
};

void ExpectSongs(const std::vector<Segment>& heard, const std::vector<int>& order) {
  std::string runs;
  for (const Segment& s : heard) runs += std::to_string(s.frequency) + " Hz " + std::to_string(s.ms) + " ms; ";
  SCOPED_TRACE("heard: " + runs);
  ASSERT_EQ(heard.size(), order.size());
  for (size_t i = 0; i < order.size(); ++i) {
    EXPECT_EQ(heard[i].frequency, order[i]) << "song " << i;
    // From 300 ms to the end; the edges of a tone may fall into a mixed window.
    EXPECT_NEAR(heard[i].ms, kHeardMs, 250) << "song " << i;
  }
}

TEST_F(PlaybackE2eTest, ASongOnTheCommandLinePlaysOnceToItsEnd) {
  const QString song = Song("歌 one.mp3", xqtest::ToneFormat::Mp3, 440);
  m_env.insert("QT_QPA_PLATFORM", "offscreen");
  m_env.remove("DISPLAY");
  StartPlayer({song});
  const QByteArray raw = Capture(kHeardMs);
  ExpectSongs(Segments(raw, {440}), {440});
  EXPECT_EQ(m_player.state(), QProcess::Running) << "the player stays open after the last song";
}

// Songs of the newer types and playlists of the common formats, given together on the command
// line, play in the order given: a FLAC song, then an M3U8 playlist (comments, a path relative to
// its folder, a file:// URI) with an Ogg Vorbis and an Opus song, then a PLS with an AAC song.
TEST_F(PlaybackE2eTest, SongsAndPlaylistsOnTheCommandLinePlayInOrder) {
  QDir(m_media.path()).mkpath("lists");
  const QString flac = Song("歌 one.flac", xqtest::ToneFormat::Flac, 440);
  const QString vorbis = Song("b.ogg", xqtest::ToneFormat::Vorbis, 550);
  const QString opus = Song("c #1.opus", xqtest::ToneFormat::Opus, 660);
  const QString m4a = Song("d.m4a", xqtest::ToneFormat::M4a, 880);
  QFile m3u8(m_media.filePath("lists/mix.m3u8"));
  ASSERT_TRUE(m3u8.open(QIODevice::WriteOnly));
  m3u8.write("#EXTM3U\n# made by hand\n#EXTINF:2,Vorbis\n../b.ogg\n\n" +
             QUrl::fromLocalFile(opus).toEncoded() + "\n");
  m3u8.close();
  QFile pls(m_media.filePath("lists/one.pls"));
  ASSERT_TRUE(pls.open(QIODevice::WriteOnly));
  pls.write("[playlist]\r\nNumberOfEntries=1\r\nFile1=../d.m4a\r\nTitle1=AAC\r\nVersion=2\r\n");
  pls.close();

  m_env.insert("QT_QPA_PLATFORM", "offscreen");
  m_env.remove("DISPLAY");
  StartPlayer({flac, m3u8.fileName(), pls.fileName()});
  const QByteArray raw = Capture(4 * kHeardMs);
  ExpectSongs(Segments(raw, {440, 550, 660, 880}), {440, 550, 660, 880});
  EXPECT_EQ(m_player.state(), QProcess::Running);
}

// A folder on the command line, as a file manager opens one: the songs under it play in natural
// order, a sub-folder's in its place; a hidden song and other files are not played.
TEST_F(PlaybackE2eTest, AFolderOnTheCommandLinePlaysItsSongsInNaturalOrder) {
  QDir(m_media.path()).mkpath("Album/CD 2");
  QDir(m_media.path()).mkpath("Album/.trash");
  Song("Album/10 c.wav", xqtest::ToneFormat::Wav, 660);
  Song("Album/2 b.mp3", xqtest::ToneFormat::Mp3, 550);
  Song("Album/CD 2/1 d.flac", xqtest::ToneFormat::Flac, 880);
  Song("Album/.trash/hidden.mp3", xqtest::ToneFormat::Mp3, 440);
  Song("Album/.hidden.mp3", xqtest::ToneFormat::Mp3, 440);
  xqtest::WriteCorruptFile(m_media.filePath("Album"), "cover.jpg");

  m_env.insert("QT_QPA_PLATFORM", "offscreen");
  m_env.remove("DISPLAY");
  StartPlayer({m_media.filePath("Album")});
  const QByteArray raw = Capture(3 * kHeardMs);
  ExpectSongs(Segments(raw, {440, 550, 660, 880}), {550, 660, 880});
}

// Under a private X server: Alt+O opens the file dialog, a playlist file is typed and chosen, and
// its songs (MP3, WAV with a Chinese name given in GBK, WMA) play in order, each to its end.
TEST_F(PlaybackE2eTest, ASongListFromAPlaylistFilePlaysInOrder) {
  const QString first = Song("a.mp3", xqtest::ToneFormat::Mp3, 440);
  const QString second = Song("歌曲二.wav", xqtest::ToneFormat::Wav, 880);
  const QString third = Song("c.wma", xqtest::ToneFormat::Wma, 660);
  QFile list(m_media.filePath("list.xq"));
  ASSERT_TRUE(list.open(QIODevice::WriteOnly));
  list.write(first.toUtf8() + "\r\n");
  list.write(QFile::encodeName(m_media.path()) + "/\xB8\xE8\xC7\xFA\xB6\xFE.wav\r\n");  // GBK
  list.write(third.toUtf8() + "\r\n");
  list.close();
  ChooseInTheDialog("list.xq");

  const QByteArray raw = Capture(3 * kHeardMs);
  ExpectSongs(Segments(raw, {440, 880, 660}), {440, 880, 660});
}

// On X11 the About box carries exactly its own title: the toolkit appends nothing.
TEST_F(PlaybackE2eTest, TheAboutBoxHasItsOwnTitle) {
  ASSERT_NO_FATAL_FAILURE(StartUnderXvfb());
  const QString player = Xdotool({"search", "--onlyvisible", "--name", "^Plumtone$"}).value(0);
  // A right click opens the window menu (the one new window); its one item is the About command.
  const QStringList before = Xdotool({"search", "--onlyvisible", "--name", ""});
  Xdotool({"mousemove", "--window", player, "50", "50", "click", "3"});
  QString menu;
  ASSERT_TRUE(xqtest::WaitFor([&] {
    for (const QString& window : Xdotool({"search", "--onlyvisible", "--name", ""}))
      if (!before.contains(window)) menu = window;
    return !menu.isEmpty();
  }, 10000));
  Xdotool({"mousemove", "--window", menu, "20", "10", "click", "1"});
  EXPECT_TRUE(xqtest::WaitFor([&] { return Focus("^关于 XQPlayer$"); }, 15000));
  EXPECT_TRUE(Xdotool({"search", "--name", "Plumtone$"}).size() == 1) << "only the player's window";
}

// WMA 9 Professional and Lossless songs another program wrote, whose every seek ends the stream:
// each plays from its start to its end (all its samples reach the sink; they are silent), and the
// list goes on to a tone that is heard in full.
TEST_F(PlaybackE2eTest, SongsThatCannotSeekPlayFromTheirStart) {
  const QString data = QStringLiteral(XQ_SOURCE_DIR "/tests/data/");
  const QString tone = Song("after.wav", xqtest::ToneFormat::Wav, 440);
  m_env.insert("QT_QPA_PLATFORM", "offscreen");
  m_env.remove("DISPLAY");
  StartPlayer({data + "wma9pro-seek-ends.wma", data + "wma9lossless-seek-ends.wma", tone});
  constexpr int kWmaMs = 3684;  // what GStreamer decodes of each
  const QByteArray raw = Capture(2 * kWmaMs + kHeardMs);
  ExpectSongs(Segments(raw, {440}), {440});
  EXPECT_NEAR(raw.size() * 1000 / (kRate * 2), 2 * kWmaMs + kHeardMs, 400);
  EXPECT_FALSE(m_log.contains("cannot play")) << m_log.toStdString();
}

// Songs that cannot open (missing, not decodable) are passed over: the good ones play in order,
// each to its end.
TEST_F(PlaybackE2eTest, BadSongsInAListArePassedOver) {
  const QString a = Song("a.mp3", xqtest::ToneFormat::Mp3, 440);
  const QString c = Song("c.wav", xqtest::ToneFormat::Wav, 880);
  const QString corrupt = xqtest::WriteCorruptFile(m_media.path(), "corrupt.mp3");
  WriteList("bad.xq", {m_media.filePath("missing.mp3"), a, corrupt, c});
  ChooseInTheDialog("bad.xq");

  const QByteArray raw = Capture(2 * kHeardMs);
  ExpectSongs(Segments(raw, {440, 880}), {440, 880});
  EXPECT_EQ(m_player.state(), QProcess::Running);
}

// Next (Alt+Shift+Page Down) from the song after a bad first one moves on song by song.
TEST_F(PlaybackE2eTest, NextMovesOnPastABadFirstSong) {
  const QString a = Song("a.mp3", xqtest::ToneFormat::Mp3, 440);
  const QString b = Song("b.wav", xqtest::ToneFormat::Wav, 660);
  const QString c = Song("c.wav", xqtest::ToneFormat::Wav, 880);
  WriteList("next.xq", {m_media.filePath("missing.mp3"), a, b, c});
  ChooseInTheDialog("next.xq");
  // Once a has sounded a little, next twice: b is passed, c plays to its end.
  ASSERT_TRUE(xqtest::WaitFor([&] { return QFileInfo(m_capture).size() > 2 * kRate; }, 15000));
  Xdotool({"key", "alt+shift+Next"});
  Xdotool({"key", "alt+shift+Next"});

  const std::vector<Segment> heard = Segments(Capture(kHeardMs), {440, 660, 880});
  ASSERT_FALSE(heard.empty());
  EXPECT_EQ(heard.front().frequency, 440);
  EXPECT_EQ(heard.back().frequency, 880);
  EXPECT_NEAR(heard.back().ms, kHeardMs, 250);
  EXPECT_LT(heard.front().ms, kHeardMs - 300) << "a was cut short by next";
}

// A list of songs none of which can open ends quietly after one pass: nothing sounds, and no
// song is tried again (each is reported once, with its reason).
TEST_F(PlaybackE2eTest, AListOfOnlyBadSongsEndsQuietly) {
  const QString corrupt = xqtest::WriteCorruptFile(m_media.path(), "corrupt.mp3");
  WriteList("none.xq", {m_media.filePath("missing.mp3"), corrupt, m_media.filePath("gone.wav")});
  ChooseInTheDialog("none.xq");

  const auto reports = [&] { return m_log.count("cannot play"); };
  ASSERT_TRUE(xqtest::WaitFor([&] { return reports() >= 3; }, 15000)) << m_log.toStdString();
  // Watches a while for a second pass: the timer goes on ticking, but nothing is opened again.
  xqtest::WaitFor([] { return false; }, 3000);
  EXPECT_EQ(reports(), 3) << m_log.toStdString();
  EXPECT_EQ(m_log.count("no such file"), 2) << m_log.toStdString();
  EXPECT_FALSE(QFileInfo(m_capture).size() > 0) << "nothing sounds";
  EXPECT_EQ(m_player.state(), QProcess::Running);
}

}  // namespace
