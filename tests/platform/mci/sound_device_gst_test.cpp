// The GStreamer device through the interpreter on generated media: each format plays to its end,
// files that cannot play fail the open in bounded time, awkward paths open, and the music sink
// can be chosen (capturing what is played shows the volume reaching the samples).
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/mci/mci_channel.h"
#include "platform/mci/sound_device_gst.h"
#include "support/temp_env.h"
#include "support/test_media.h"

namespace {

class GstDeviceTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    s_dir = new QTemporaryDir();
    s_wav = xqtest::WriteTone(s_dir->path(), "tone.wav", xqtest::ToneFormat::Wav, 1000);
  }
  static void TearDownTestSuite() {
    delete s_dir;
    s_dir = nullptr;
  }
  void SetUp() override { ASSERT_FALSE(s_wav.isEmpty()) << "could not generate the test song"; }

  // A channel over a device made with the given music sink (the variable is read at creation).
  static std::unique_ptr<MciChannel> MakeChannel(const QByteArray& sink) {
    const QByteArray saved = qgetenv("XQPLAYER_AUDIO_SINK");
    if (sink.isNull()) qunsetenv("XQPLAYER_AUDIO_SINK");
    else qputenv("XQPLAYER_AUDIO_SINK", sink);
    auto channel = std::make_unique<MciChannel>(CreateGstSoundDevice());
    qputenv("XQPLAYER_AUDIO_SINK", saved);
    return channel;
  }
  static unsigned Send(MciChannel& channel, const std::u16string& command) {
    return channel.SendString(command.c_str(), nullptr, 0);
  }
  static std::u16string Status(MciChannel& channel, const std::u16string& what) {
    char16_t buffer[256] = {};
    channel.SendString((u"status sound " + what).c_str(), buffer, 256);
    return buffer;
  }
  static unsigned Open(MciChannel& channel, const QString& path) {
    return Send(channel, u"open \"" + path.toStdU16String() + u"\" alias sound");
  }
  // The open the player sends ("notify", with its longer deadline), waited for: loading a
  // decoder's libraries for the first time may take longer than a plain open waits on a busy
  // machine. Answers whether the song opened.
  static bool OpenAsThePlayerDoes(MciChannel& channel, const QString& path) {
    std::optional<bool> opened;
    channel.SetOpenNotice([&](bool ok) { opened = ok; });
    const unsigned taken = Send(channel, u"open \"" + path.toStdU16String() + u"\" alias sound notify");
    const bool told = taken == kMciOk && xqtest::WaitFor([&] { return opened.has_value(); }, 15000);
    channel.SetOpenNotice({});
    return told && *opened;
  }
  // Plays the open song from fromMs to its end; answers the position text at the end, or
  // "(no end)" when it did not stop there in time.
  static std::u16string PlayToEnd(MciChannel& channel, int fromMs) {
    Send(channel, u"seek sound to " + QString::number(fromMs).toStdU16String());
    Send(channel, u"play sound");
    if (!xqtest::WaitFor([&] { return Status(channel, u"mode") == u"stopped"; }, 5000))
      return u"(no end)";
    return Status(channel, u"position");
  }

  static inline QTemporaryDir* s_dir = nullptr;
  static inline QString s_wav;
};

TEST_F(GstDeviceTest, EachFormatPlaysToItsEnd) {
  const struct {
    xqtest::ToneFormat format;
    const char* name;
  } cases[] = {{xqtest::ToneFormat::Mp3, "tone.mp3"},   {xqtest::ToneFormat::Wma, "tone.wma"},
               {xqtest::ToneFormat::Wav, "tone.wav"},   {xqtest::ToneFormat::Flac, "tone.flac"},
               {xqtest::ToneFormat::Vorbis, "tone.ogg"}, {xqtest::ToneFormat::Opus, "tone.opus"},
               {xqtest::ToneFormat::M4a, "tone.m4a"}};
  auto channel = MakeChannel(qgetenv("XQPLAYER_AUDIO_SINK"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = xqtest::WriteTone(s_dir->path(), c.name, c.format, 1000);
    ASSERT_FALSE(path.isEmpty());
    ASSERT_EQ(Open(*channel, path), kMciOk);
    const std::u16string length = Status(*channel, u"length");
    EXPECT_NEAR(QString::fromStdU16String(length).toInt(), 1000, 80);
    Send(*channel, u"play sound");
    EXPECT_TRUE(xqtest::WaitFor(
        [&] { return QString::fromStdU16String(Status(*channel, u"position")).toInt() > 50; }, 3000));
    EXPECT_EQ(PlayToEnd(*channel, 600), length);
    EXPECT_EQ(Status(*channel, u"length"), length);
    ASSERT_EQ(Send(*channel, u"close sound"), kMciOk);
  }
}

// Without a length header the length is unknown until the song plays: the song still opens, the
// length never reads as the position before the end, and the end reads as position == length.
TEST_F(GstDeviceTest, AnMp3WithoutLengthHeaderPlaysToItsEnd) {
  auto channel = MakeChannel(qgetenv("XQPLAYER_AUDIO_SINK"));
  const QString path =
      xqtest::WriteTone(s_dir->path(), "bare.mp3", xqtest::ToneFormat::Mp3Bare, 1500);
  ASSERT_FALSE(path.isEmpty());
  ASSERT_EQ(Open(*channel, path), kMciOk);
  EXPECT_NE(Status(*channel, u"length"), u"");
  EXPECT_NE(Status(*channel, u"position"), Status(*channel, u"length"));
  ASSERT_EQ(Send(*channel, u"seek sound to 0"), kMciOk);
  EXPECT_NE(Status(*channel, u"position"), Status(*channel, u"length"));
  const std::u16string end = PlayToEnd(*channel, 600);
  EXPECT_NEAR(QString::fromStdU16String(end).toInt(), 1500, 120);
  EXPECT_EQ(Status(*channel, u"length"), end);
}

TEST_F(GstDeviceTest, FilesThatCannotPlayFailTheOpenInBoundedTime) {
  const QString dir = s_dir->path();
  QFile text(dir + "/notes.mp3");
  ASSERT_TRUE(text.open(QIODevice::WriteOnly));
  text.write(QByteArray("These are not the sounds you are looking for.\n").repeated(50));
  text.close();
  QDir(dir).mkdir("folder.wav");
  const QString cases[] = {
      dir + "/missing.mp3",
      xqtest::WriteEmptyFile(dir, "empty.mp3"),
      xqtest::WriteCorruptFile(dir, "corrupt.wav"),
      dir + "/notes.mp3",
      dir + "/folder.wav",
  };
  auto channel = MakeChannel(qgetenv("XQPLAYER_AUDIO_SINK"));
  for (const QString& path : cases) {
    SCOPED_TRACE(path.toStdString());
    ASSERT_FALSE(path.isEmpty());
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(Open(*channel, path), kMciOpenFailed);
    EXPECT_LT(timer.elapsed(), MciChannel::kOpenDeadlineMs + 1000);  // fails, never hangs
    EXPECT_EQ(Status(*channel, u"length"), u"");
    EXPECT_NE(Send(*channel, u"play sound"), kMciOk);
  }
  ASSERT_EQ(Open(*channel, s_wav), kMciOk);
}

// The notify open on the real device: it answers at once, tells the outcome from the event loop,
// and a song that opens starts with what it was told meanwhile.
TEST_F(GstDeviceTest, TheNotifyOpenTellsWhetherTheSongOpened) {
  auto channel = MakeChannel(qgetenv("XQPLAYER_AUDIO_SINK"));
  std::vector<bool> notices;
  channel->SetOpenNotice([&](bool opened) { notices.push_back(opened); });
  const auto openNotify = [&](const QString& path) {
    return Send(*channel, u"open \"" + path.toStdU16String() + u"\" alias sound notify");
  };
  ASSERT_EQ(openNotify(xqtest::WriteCorruptFile(s_dir->path(), "broken.wav")), kMciOk);
  ASSERT_TRUE(xqtest::WaitFor([&] { return !notices.empty(); }, 10000));
  EXPECT_EQ(notices, std::vector<bool>{false});
  EXPECT_EQ(Status(*channel, u"mode"), u"");

  ASSERT_EQ(openNotify(s_wav), kMciOk);
  Send(*channel, u"seek sound to 300");
  Send(*channel, u"play sound");
  Send(*channel, u"setaudio sound volume to 500");
  ASSERT_TRUE(xqtest::WaitFor([&] { return notices.size() == 2; }, 10000));
  EXPECT_EQ(notices[1], true);
  EXPECT_EQ(Status(*channel, u"volume"), u"500");
  EXPECT_EQ(Status(*channel, u"length"), u"1000");
  ASSERT_TRUE(xqtest::WaitFor([&] { return Status(*channel, u"mode") == u"stopped"; }, 5000));
  EXPECT_EQ(Status(*channel, u"position"), u"1000");
}

TEST_F(GstDeviceTest, PathsWithAwkwardCharactersOpen) {
  const QString names[] = {"with space.wav", "晴天 周末.wav", "a#b.wav", "100%.wav", "%41.wav",
                           "what?.wav", "it's.wav", "a&b;c=d.wav", "file:name.wav",
                           "say \"hi\".wav", "x\" alias sound.wav"};
  auto channel = MakeChannel(qgetenv("XQPLAYER_AUDIO_SINK"));
  for (const QString& name : names) {
    SCOPED_TRACE(name.toStdString());
    const QString path = QDir(s_dir->path()).filePath(name);
    ASSERT_TRUE(QFile::copy(s_wav, path));
    EXPECT_EQ(Open(*channel, path), kMciOk);
    EXPECT_EQ(Send(*channel, u"close sound"), kMciOk);
    QFile::remove(path);
  }
  // A path relative to the working directory.
  const QString saved = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(s_dir->path()));
  EXPECT_EQ(Open(*channel, "tone.wav"), kMciOk);
  QDir::setCurrent(saved);
  EXPECT_EQ(Status(*channel, u"mode"), u"stopped");
}

// A song deep in folders, its path near the file system's 4096-byte limit, opens and plays.
TEST_F(GstDeviceTest, ASongAtTheEndOfALongPathPlays) {
  QString folder = s_dir->path();
  while (QFile::encodeName(folder).size() < 3700) folder += "/" + QString(80, QChar(u'歌'));
  ASSERT_TRUE(QDir().mkpath(folder));
  const QString path = folder + "/tone.wav";
  ASSERT_TRUE(QFile::copy(s_wav, path));
  ASSERT_GT(QFile::encodeName(path).size(), 3700);
  ASSERT_LT(QFile::encodeName(path).size(), 4096);
  auto channel = MakeChannel(qgetenv("XQPLAYER_AUDIO_SINK"));
  ASSERT_EQ(Open(*channel, path), kMciOk);
  EXPECT_EQ(PlayToEnd(*channel, 600), Status(*channel, u"length"));
}

TEST_F(GstDeviceTest, WithoutAUsableSinkDescriptionItStillPlaysToTheEnd) {
  // No variable, and one that does not parse: both fall back to autoaudiosink, which on a
  // machine without a sound card is a silent sink that still keeps real time.
  for (const QByteArray& sink : {QByteArray(), QByteArray("no-such-element ! nothing")}) {
    SCOPED_TRACE(sink.toStdString());
    auto channel = MakeChannel(sink);
    ASSERT_EQ(Open(*channel, s_wav), kMciOk);
    EXPECT_EQ(PlayToEnd(*channel, 700), Status(*channel, u"length"));
  }
}

// Songs that say they can seek, but whose every seek ends the stream at once (WMA 9 Pro and
// Lossless, kept in tests/data): the start place is refused and the song plays from its start to
// its end, each sample reaching the sink; a later seek says it cannot move and changes nothing,
// while the start can always be reached again.
TEST_F(GstDeviceTest, ASongWhoseSeekEndsItPlaysFromItsStart) {
  const char* const songs[] = {"wma9pro-seek-ends.wma", "wma9lossless-seek-ends.wma"};
  const QString capture = s_dir->path() + "/heard.wav";
  const QByteArray sink = "audioconvert ! audioresample ! "
                          "audio/x-raw,format=S16LE,rate=44100,channels=2 ! wavenc ! "
                          "filesink sync=true location=" + QFile::encodeName(capture);
  for (const char* file : songs) {
    SCOPED_TRACE(file);
    const QString song = QStringLiteral(XQ_SOURCE_DIR "/tests/data/") + file;
    auto channel = MakeChannel(sink);
    ASSERT_TRUE(OpenAsThePlayerDoes(*channel, song));
    const int lengthMs = QString::fromStdU16String(Status(*channel, u"length")).toInt();
    ASSERT_GT(lengthMs, 3000);
    EXPECT_NE(Send(*channel, u"seek sound to 300"), kMciOk);
    EXPECT_EQ(Status(*channel, u"position"), u"0");
    EXPECT_EQ(Status(*channel, u"mode"), u"stopped");
    ASSERT_EQ(Send(*channel, u"play sound"), kMciOk);
    ASSERT_TRUE(xqtest::WaitFor(
        [&] { return QString::fromStdU16String(Status(*channel, u"position")).toInt() > 500; }, 3000));
    const int before = QString::fromStdU16String(Status(*channel, u"position")).toInt();
    EXPECT_NE(Send(*channel, u"seek sound to 1200"), kMciOk);
    EXPECT_EQ(Status(*channel, u"mode"), u"playing");
    EXPECT_GE(QString::fromStdU16String(Status(*channel, u"position")).toInt(), before);
    ASSERT_TRUE(xqtest::WaitFor([&] { return Status(*channel, u"mode") == u"stopped"; }, 5000));
    EXPECT_EQ(Status(*channel, u"position"), Status(*channel, u"length"));
    ASSERT_EQ(Send(*channel, u"close sound"), kMciOk);  // finishes the capture file
    // The whole song reached the sink, as much as GStreamer decodes of it without a seek:
    // 44100 frames of 4 bytes a second.
    const qint64 heardMs = (QFileInfo(capture).size() - 44) * 1000 / (44100 * 4);
    EXPECT_NEAR(heardMs, lengthMs, 60);

    // At its end the song stays there for a place it cannot reach, and goes back to its start.
    ASSERT_TRUE(OpenAsThePlayerDoes(*channel, song));
    const std::u16string length = Status(*channel, u"length");
    ASSERT_EQ(PlayToEnd(*channel, 0), length);
    EXPECT_NE(Send(*channel, u"seek sound to 300"), kMciOk);
    EXPECT_EQ(Status(*channel, u"position"), length);
    EXPECT_EQ(Send(*channel, u"seek sound to 0"), kMciOk);
    EXPECT_EQ(Status(*channel, u"position"), u"0");
    ASSERT_EQ(Send(*channel, u"play sound"), kMciOk);
    EXPECT_TRUE(xqtest::WaitFor(
        [&] { return QString::fromStdU16String(Status(*channel, u"position")).toInt() > 200; }, 3000));
  }
}

// Peak sample of the data chunk of a 16-bit PCM WAV file; -1 when there is none.
int PeakOf(const QString& wavPath) {
  QFile file(wavPath);
  if (!file.open(QIODevice::ReadOnly)) return -1;
  const QByteArray bytes = file.readAll();
  const qsizetype data = bytes.indexOf("data", 12);
  if (data < 0 || data + 8 > bytes.size()) return -1;
  auto byteAt = [&](qsizetype i) { return static_cast<uint32_t>(static_cast<uint8_t>(bytes[i])); };
  const qsizetype size = byteAt(data + 4) | byteAt(data + 5) << 8 | byteAt(data + 6) << 16 |
                         byteAt(data + 7) << 24;
  const qsizetype end = std::min(bytes.size(), data + 8 + size);
  if (end <= data + 8) return -1;
  int peak = 0;
  for (qsizetype i = data + 8; i + 1 < end; i += 2) {
    const auto sample = static_cast<int16_t>(byteAt(i) | byteAt(i + 1) << 8);
    peak = std::max(peak, std::abs(static_cast<int>(sample)));
  }
  return peak;
}

TEST_F(GstDeviceTest, VolumeReachesTheSamplesOnACubicScale) {
  const QString capture = s_dir->path() + "/capture.wav";
  // filesink keeps real time itself: an "identity sync=true" in front would wait for a clock that
  // does not run before preroll, and the open would time out.
  const QByteArray sink = "audioconvert ! audio/x-raw,format=S16LE ! wavenc ! "
                          "filesink sync=true location=" + QFile::encodeName(capture);
  auto peakAt = [&](int volume) {
    auto channel = MakeChannel(sink);
    if (Open(*channel, s_wav) != kMciOk) return -1;
    Send(*channel, u"setaudio sound volume to " + QString::number(volume).toStdU16String());
    if (PlayToEnd(*channel, 600) == u"(no end)") return -1;
    Send(*channel, u"close sound");  // finishes the capture file
    return PeakOf(capture);
  };
  const int full = peakAt(1000);
  const int half = peakAt(500);
  const int none = peakAt(0);
  ASSERT_GT(full, 1000);
  EXPECT_NEAR(static_cast<double>(half) / full, 0.125, 0.01);  // 0.5 cubed
  EXPECT_EQ(none, 0);
}

}  // namespace
