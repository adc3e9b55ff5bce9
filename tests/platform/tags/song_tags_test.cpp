// Song tags read from real files of every format the player takes (tagged with TagLib in the
// set-up), from hand-made hostile tags, and the rules built on them: the spoken name, time tags.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "platform/tags/song_tags.h"
#include "platform/tags/tag_stream.h"
#include "support/qt_print.h"
#include "support/test_media.h"
#include "support/test_tags.h"

namespace {

using xqtest::SongTagSpec;
using xqtest::ToneFormat;

const QString kLrc = QStringLiteral("[ti:月亮]\n[00:01.00]第一行\n[00:02.50]second line\n");

TEST(SongTags, EachFormatGivesItsFieldsLengthAndTimedLyrics) {
  QTemporaryDir dir;
  const struct {
    ToneFormat format;
    const char* name;
  } cases[] = {
      {ToneFormat::Mp3, "a.mp3"},   {ToneFormat::Flac, "b.flac"}, {ToneFormat::Vorbis, "c.ogg"},
      {ToneFormat::Opus, "d.opus"}, {ToneFormat::M4a, "e.m4a"},   {ToneFormat::Wma, "f.wma"},
  };
  const SongTagSpec spec{.title = "月亮代表我的心", .artist = "歌手", .album = "Album 1", .track = 7, .lyrics = kLrc};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = xqtest::WriteTaggedTone(dir.path(), c.name, c.format, spec, 1500);
    ASSERT_FALSE(path.isEmpty());
    const SongTags tags = ReadSongTags(path);
    EXPECT_EQ(tags.title, spec.title);
    EXPECT_EQ(tags.artists, QStringList{spec.artist});
    EXPECT_EQ(tags.album, spec.album);
    EXPECT_EQ(tags.trackNumber, 7);
    EXPECT_NEAR(static_cast<double>(tags.lengthMs), 1500.0, 120.0);
    EXPECT_EQ(tags.lrcText, kLrc);
    EXPECT_FALSE(tags.hasUntimedLyrics);
  }
}

// Fields with two values each, as the formats that allow it hold them (ID3v2.4 frames with
// several texts, several Vorbis comments, several MP4 data atoms): each value apart, in order.
TEST(SongTags, FieldsWithSeveralValuesKeepEachValue) {
  QTemporaryDir dir;
  const SongTagSpec spec{.title = "Two of each",
                         .severalValues = {{"ARTIST", {"piman", "jzig"}},
                                           {"ALBUMARTIST", {"乐队", "Band"}},
                                           {"GENRE", {"Rock", "Pop"}},
                                           {"COMPOSER", {"作曲甲", "Composer B"}}}};
  const struct {
    ToneFormat format;
    const char* name;
  } cases[] = {{ToneFormat::Flac, "two.flac"},
               {ToneFormat::Vorbis, "two.ogg"},
               {ToneFormat::Mp3, "two.mp3"},
               {ToneFormat::M4a, "two.m4a"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = xqtest::WriteTaggedTone(dir.path(), c.name, c.format, spec, 500);
    ASSERT_FALSE(path.isEmpty());
    const SongTags tags = ReadSongTags(path);
    EXPECT_EQ(tags.title, "Two of each");
    EXPECT_EQ(tags.artists, (QStringList{"piman", "jzig"}));
    EXPECT_EQ(tags.albumArtists, (QStringList{"乐队", "Band"}));
    EXPECT_EQ(tags.genres, (QStringList{"Rock", "Pop"}));
    EXPECT_EQ(tags.composers, (QStringList{"作曲甲", "Composer B"}));
  }
}

TEST(SongTags, LyricsWithoutTimeTagsAreNotTakenAndSyltBecomesLrcLines) {
  QTemporaryDir dir;
  const QString plain = xqtest::WriteTaggedTone(dir.path(), "plain.flac", ToneFormat::Flac,
                                                {.title = "t", .lyrics = "just words\nno times [1:2]\n"}, 500);
  const SongTags untimed = ReadSongTags(plain);
  EXPECT_TRUE(untimed.lrcText.isEmpty());
  EXPECT_TRUE(untimed.hasUntimedLyrics);

  // Untimed USLT beside a timed SYLT: the SYLT wins, one line per entry, line breaks inside an
  // entry folded.
  const QString synced = xqtest::WriteTaggedTone(
      dir.path(), "sylt.mp3", ToneFormat::Mp3,
      {.title = "t", .lyrics = "words", .synchronizedLyrics = {{1000, "one"}, {62350, "\ntwo\r\nthree"}, {3599990, "末"}}},
      500);
  const SongTags tags = ReadSongTags(synced);
  EXPECT_EQ(tags.lrcText, "[00:01.00]one\n[01:02.35]two three\n[59:59.99]末\n");
  EXPECT_FALSE(tags.hasUntimedLyrics);
}

TEST(SongTags, UntaggedMissingAndOddFilesGiveNothing) {
  QTemporaryDir dir;
  const QString fifo = dir.filePath("pipe.mp3");
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  QDir(dir.path()).mkdir("folder.mp3");
  const QString paths[] = {
      xqtest::WriteTone(dir.path(), "bare.mp3", ToneFormat::Mp3, 500),
      xqtest::WriteTone(dir.path(), "bare.wav", ToneFormat::Wav, 500),
      xqtest::WriteEmptyFile(dir.path(), "empty.flac"),
      xqtest::WriteCorruptFile(dir.path(), "corrupt.wav"),
      dir.filePath("missing.mp3"),
      fifo,  // must not wait for a writer
      dir.filePath("folder.mp3"),
  };
  for (const QString& path : paths) {
    SCOPED_TRACE(path.toStdString());
    const SongTags tags = ReadSongTags(path);
    EXPECT_TRUE(tags.title.isEmpty());
    EXPECT_TRUE(tags.artists.isEmpty());
    EXPECT_TRUE(tags.lrcText.isEmpty());
  }
  EXPECT_GT(ReadSongTags(paths[0]).lengthMs, 0);
}

// ID3v2.3 by hand: frames with sizes and texts no tagger would write.
QByteArray BigEndian(uint32_t n) {
  const char bytes[] = {char(n >> 24), char(n >> 16 & 0xff), char(n >> 8 & 0xff), char(n & 0xff)};
  return QByteArray(bytes, 4);
}
QByteArray Frame(const char* id, const QByteArray& body, uint32_t claimedSize = 0) {
  return QByteArray(id) + BigEndian(claimedSize ? claimedSize : body.size()) + QByteArray(2, '\0') + body;
}
QByteArray Id3(const QByteArray& frames, uint32_t claimedSize = 0) {
  const uint32_t n = claimedSize ? claimedSize : frames.size();
  const char syncsafe[] = {char(n >> 21 & 0x7f), char(n >> 14 & 0x7f), char(n >> 7 & 0x7f), char(n & 0x7f)};
  return QByteArray("ID3\x03\x00\x00", 6) + QByteArray(syncsafe, 4) + frames;
}
// A literal's bytes, zeros included.
template <size_t N>
QByteArray Bytes(const char (&text)[N]) {
  return QByteArray(text, N - 1);
}
QString WriteBytes(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
  return path;
}

TEST(SongTags, HostileId3TextsAndSizesAreReadSafely) {
  QTemporaryDir dir;
  QFile toneFile(xqtest::WriteTone(dir.path(), "tone.mp3", ToneFormat::Mp3Bare, 500));
  ASSERT_TRUE(toneFile.open(QIODevice::ReadOnly));
  const QByteArray audio = toneFile.readAll();

  // UTF-16 with a lone high surrogate, a lone low one and a control character; Latin-1 with
  // control characters; a lyrics frame that claims more than the tag holds.
  const QByteArray badUtf16 = Bytes("\x01\xff\xfe" "A\0\x00\xd8" "B\0\x00\xdc\x07\0C\0");
  const QByteArray frames = Frame("TIT2", badUtf16) + Frame("TPE1", Bytes("\x00Sing\x01\x02" "er")) +
                            Frame("USLT", Bytes("\x00" "eng\x00[00:01.00]x\n"), 50000000);
  const SongTags tags = ReadSongTags(WriteBytes(dir.filePath("bad.mp3"), Id3(frames) + audio));
  EXPECT_EQ(tags.title, QString::fromUtf16(u"A\uFFFDB\uFFFD C"));
  EXPECT_EQ(tags.artists, QStringList{"Sing  er"});
  EXPECT_TRUE(tags.lrcText.isEmpty());

  // A tag that claims 256 MB in a small file.
  const SongTags claims = ReadSongTags(WriteBytes(dir.filePath("claims.mp3"),
                                                  Id3(Frame("TIT2", Bytes("\x00t")), 0x0fffffff) + audio));
  EXPECT_TRUE(claims.lrcText.isEmpty());

  // 100 MB of "lyrics" after the title: only the read budget is read, the title stays, the
  // lyrics are cut off and dropped. The file is sparse: its zeros cost no disk.
  const uint32_t huge = 100u << 20;
  const QByteArray head = Frame("TIT2", Bytes("\x00Title")) +
                          Frame("USLT", Bytes("\x00" "eng\x00[00:01.00]x\n"), huge);
  const QString bigPath = WriteBytes(dir.filePath("big.mp3"), Id3(head, head.size() + huge));
  {
    QFile big(bigPath);
    ASSERT_TRUE(big.open(QIODevice::ReadWrite));
    ASSERT_TRUE(big.resize(10 + head.size() + huge));
    big.seek(big.size());
    big.write(audio);
  }
  const SongTags bigTags = ReadSongTags(bigPath);
  EXPECT_EQ(bigTags.title, "Title");
  EXPECT_TRUE(bigTags.lrcText.isEmpty());
}

TEST(TagStream, ReadsStayWithinTheBudgetAndTheFile) {
  QTemporaryDir dir;
  const QString path = WriteBytes(dir.filePath("f"), QByteArray(3000, 'x'));
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
  ASSERT_GE(fd, 0);
  BoundedTagStream stream(fd, "f.mp3", 2500);
  EXPECT_EQ(stream.length(), 3000);
  EXPECT_EQ(stream.readBlock(1000).size(), 1000u);
  stream.seek(-500, TagLib::IOStream::End);
  EXPECT_EQ(stream.readBlock(4000000000ul).size(), 500u);  // the file's end
  stream.seek(0);
  EXPECT_EQ(stream.readBlock(5000).size(), 1000u);  // the budget's end
  EXPECT_EQ(stream.readBlock(10).size(), 0u);
  EXPECT_EQ(stream.BytesRead(), 2500);
  stream.seek(-100000);  // before the start is the start
  EXPECT_EQ(stream.tell(), 0);
  stream.seek(LONG_MAX, TagLib::IOStream::Current);
  EXPECT_GT(stream.tell(), 3000);
  ::close(fd);
}

TEST(SpokenSongName, TitleAndArtistWhenTaggedTheRowOtherwise) {
  const struct {
    const char* title;
    QStringList artists;
    const char* spoken;
  } cases[] = {
      {"月亮代表我的心", {"邓丽"}, "月亮代表我的心, 邓丽"},
      {"晴天", {"piman", "jzig"}, "晴天, piman、jzig"},
      {"Title", {}, "Title"},
      {"", {"Artist"}, "03 track"},  // an artist alone does not name the song
      {"", {}, "03 track"},
  };
  for (const auto& c : cases) {
    SongTags tags;
    tags.title = QString::fromUtf8(c.title);
    tags.artists = c.artists;
    EXPECT_EQ(SpokenSongName(tags, "03 track"), QString::fromUtf8(c.spoken)) << c.title;
  }

}

TEST(HasLrcTimeTags, OnlyTheFormTheLyricStepFinds) {
  const struct {
    const char* text;
    bool timed;
  } cases[] = {
      {"[00:01.00]a", true},
      {"[ar:x]\n  [01:02.3]b", true},
      {"[ti:x]\r[123:45.678]", true},
      {"words [00:01.00] inside a line", false},
      {"[1:02.00]one-digit minutes", false},
      {"[00:1.00]one-digit seconds", false},
      {"[00:01]no fraction", false},
      {"[00:01.", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(HasLrcTimeTags(QString::fromUtf8(c.text)), c.timed) << c.text;
}

}  // namespace
