// Reading a song's lyric file: byte-order marks, the ANSI code page, zero characters, bad and huge files.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QDir>
#include <QTemporaryDir>

#include <chrono>
#include <cstdlib>
#include <string>

#include "lyrics/lyric_text.h"
#include "playback/media_types.h"
#include "playback/player_fixture.h"
#include "res/resources.h"

using namespace std::string_literals;

namespace {

using xqtest::Player;

class LyricLoaderTest : public ::testing::Test {
protected:
  void SetUp() override { setenv("XQPLAYER_ANSI_CODEPAGE", "936", 1); }
  void TearDown() override { unsetenv("XQPLAYER_ANSI_CODEPAGE"); }

  // A lyric file of these bytes, beside a song of the same name (answered).
  QString Write(const std::string& bytes) {
    const QString song = m_dir.filePath(QString("f%1.mp3").arg(++m_serial));
    QFile file(LyricPathOf(song));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes.data(), static_cast<qint64>(bytes.size()));
    return song;
  }
  // Plays the song as the user chooses it; its lyric file is read off the UI thread and taken.
  static void PlaySong(Player& p, const QString& song) {
    p.AddSong(song, 5000);
    p.Choose({song});
    ASSERT_TRUE(p.AwaitLyricFile());
  }

  QTemporaryDir m_dir;
  int m_serial = 0;
};

TEST_F(LyricLoaderTest, EncodingByTheFirstBytes) {
  struct Case {
    const char* name;
    std::string bytes;
    std::u16string text;
  } cases[] = {
      {"empty file", "", u""},
      {"UTF-16LE with its mark", "\xFF\xFE[\0" "0\0]\0\x4C\x6B\n\0"s, u"[0]歌\n"},
      {"only the UTF-16LE mark", "\xFF\xFE", u""},
      {"UTF-16LE, odd last byte", "\xFF\xFE" "a\0b"s, u"a\uFFFD"},
      {"UTF-16LE, lone surrogate", "\xFF\xFE\x00\xD8" "a\0"s, u"\uFFFDa"},
      {"UTF-8 with its mark, kept as U+FEFF", "\xEF\xBB\xBF[00:01.00]\xE6\xAD\x8C\r\n", u"\uFEFF[00:01.00]歌\r\n"},
      {"UTF-8, invalid bytes", "\xEF\xBB\xBF" "a\xFF" "b", u"\uFEFFa\uFFFDb"},
      {"UTF-8 without a mark is ANSI", "[00:01.00]\xE6\xAD\x8C\n", u"[00:01.00]\u59DD\uFFFD\n"},
      {"GBK", "[00:01.00]\xB8\xE8\xB4\xCA\n", u"[00:01.00]歌词\n"},
      {"shorter than a mark", "\xFF", u"\uFFFD"},
      {"UTF-16BE is read as ANSI", "\xFE\xFF\0[\0" "1"s, u"\uFFFD\uFFFD"},
      {"UTF-16LE without a mark ends after its first character", "[\0" "0\0"s, u"["},
      {"ANSI text ends at a zero byte", "[00:01.00]a\n\0[00:02.00]b\n"s, u"[00:01.00]a\n"},
      {"UTF-16LE text ends at a zero character", "\xFF\xFE" "a\0\0\0b\0"s, u"a"},
      {"UTF-16LE cut at a zero after a lone surrogate", "\xFF\xFE\x00\xD8\x00\x00"s, u"\uFFFD"},
      {"UTF-16LE cut at a zero after a pair", "\xFF\xFE\x3C\xD8\xB5\xDF\x00\x00"s, u"\U0001F3B5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Player p;
    PlaySong(p, Write(c.bytes));
    EXPECT_EQ(p.dlg().m_lrcText, QStringView(c.text).toString());  // keeps a leading U+FEFF
  }
}

// A lyric file that is missing, a folder, a FIFO or a device is no lyric file: the song has no
// lyrics (it has no tags to hold its own), and nothing waits or floods.
TEST_F(LyricLoaderTest, UnreadableFilesGiveNoText) {
  const QString fifo = m_dir.filePath("pipe.lrc");
  ASSERT_EQ(mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
  ASSERT_TRUE(QDir(m_dir.path()).mkdir("folder.lrc"));
  ASSERT_TRUE(QFile::link("/dev/zero", m_dir.filePath("zero.lrc")));
  for (const char* name : {"missing", "folder", "pipe", "zero"}) {
    const QString song = m_dir.filePath(QString("%1.mp3").arg(name));
    Player p;
    PlaySong(p, song);
    EXPECT_EQ(p.dlg().m_lrcText, "") << name << ": no block, no flood";
    EXPECT_EQ(p.Text(IDC_LYRIC), "当前曲目暂无LRC歌词文件") << name;
  }
}

TEST_F(LyricLoaderTest, AHugeFileIsReadOnlyUpToTheBound) {
  std::string bytes = "[00:01.00]first\n";
  bytes.resize(kLyricReadLimit + 1000, 'x');
  Player p;
  PlaySong(p, Write(bytes));
  EXPECT_EQ(p.dlg().m_lrcText.size(), static_cast<qsizetype>(kLyricReadLimit));
  EXPECT_TRUE(p.dlg().m_lrcText.startsWith("[00:01.00]first\n"));
}

TEST_F(LyricLoaderTest, BinaryGarbageGivesAUsableText) {
  std::string bytes;
  uint32_t state = 12345;
  for (int i = 0; i < 200000; ++i) {
    state = state * 1103515245u + 12345u;
    bytes.push_back(static_cast<char>((state >> 16) | 1));  // no zero byte, so it all decodes
  }
  for (const std::string& head : {""s, "\xEF\xBB\xBF"s, "\xFF\xFE"s}) {
    Player p;
    PlaySong(p, Write(head + bytes));
    EXPECT_FALSE(p.dlg().m_lrcText.isEmpty());
    EXPECT_TRUE(p.dlg().m_lrcText.isValidUtf16());
    p.dlg().m_mciBuf[0] = u'\0';
    p.dlg().StepLyrics();  // searching it is harmless
  }
}

}  // namespace
