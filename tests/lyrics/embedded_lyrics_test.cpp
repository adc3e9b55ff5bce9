// Lyrics embedded in a song (real files tagged with TagLib) stand in for a missing lyric file:
// shown and spoken at their time on the fake device's clock, exactly as a lyric file's lines.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "playback/player_fixture.h"
#include "res/resources.h"
#include "support/test_tags.h"

namespace {

using xqtest::Player;
using xqtest::SongTagSpec;
using xqtest::ToneFormat;

const QString kNoLyrics = QStringLiteral("当前曲目暂无LRC歌词文件");

struct Heard {
  QString text;
  int64_t atMs;  // the position when it first showed
};

// Plays the song on the device's clock for 2.5 s and answers each new display text and when it
// came, and what was spoken after the song's name.
std::vector<Heard> PlayAndWatch(Player& p, const QString& song, std::vector<std::u16string>* spoken) {
  p.dlg().m_readLrc = 1;
  p.AddSong(song, 60000);
  p.Choose({song});
  p.speech()->spoken.clear();
  std::vector<Heard> shown{{p.Text(IDC_LYRIC), p.Position()}};
  for (int t = 0; t < 250; ++t) {
    p.Tick(10);
    if (p.Text(IDC_LYRIC) != shown.back().text) shown.push_back({p.Text(IDC_LYRIC), p.Position()});
  }
  *spoken = p.speech()->spoken;
  return shown;
}

// With the offset at 1 s, a tag at 00:01.50 is found while the position is in 500..599 ms and one
// at 00:02.00 in 1000..1099 ms.
TEST(EmbeddedLyrics, EachFormatsLyricsAreShownAndSpokenAtTheirTime) {
  QTemporaryDir dir;
  const QString lrc = QStringLiteral("[ar:歌手]\n[00:01.50]第一行\n[00:02.00]two\n");
  const struct {
    const char* name;
    ToneFormat format;
    SongTagSpec tags;
  } cases[] = {
      {"uslt.mp3", ToneFormat::Mp3, {.title = "t", .lyrics = lrc}},
      {"sylt.mp3", ToneFormat::Mp3, {.title = "t", .synchronizedLyrics = {{1500, "第一行"}, {2000, "two"}}}},
      {"comment.flac", ToneFormat::Flac, {.title = "t", .lyrics = lrc}},
      {"atom.m4a", ToneFormat::M4a, {.title = "t", .lyrics = QString(lrc).replace('\n', '\r')}},
      {"comment.ogg", ToneFormat::Vorbis, {.title = "t", .lyrics = lrc}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString song = xqtest::WriteTaggedTone(dir.path(), c.name, c.format, c.tags, 300);
    ASSERT_FALSE(song.isEmpty());
    Player p(/*withSpeech=*/true);
    std::vector<std::u16string> spoken;
    const std::vector<Heard> shown = PlayAndWatch(p, song, &spoken);
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].text, kNoLyrics);
    EXPECT_EQ(shown[1].text, "第一行");
    EXPECT_GE(shown[1].atMs, 500);
    EXPECT_LT(shown[1].atMs, 600);
    EXPECT_EQ(shown[2].text, "two");
    EXPECT_GE(shown[2].atMs, 1000);
    EXPECT_LT(shown[2].atMs, 1100);
    EXPECT_EQ(spoken, (std::vector<std::u16string>{u"第一行", u"two"}));
  }
}

TEST(EmbeddedLyrics, ALyricFileBesideTheSongWinsAndUntimedLyricsShowNothing) {
  QTemporaryDir dir;
  const QString beside = xqtest::WriteTaggedTone(dir.path(), "beside.flac", ToneFormat::Flac,
                                                 {.lyrics = "[00:01.50]embedded\n"}, 300);
  QFile file(dir.filePath("beside.lrc"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("[00:01.80]from the file\n");
  file.close();
  const QString untimed = xqtest::WriteTaggedTone(dir.path(), "untimed.mp3", ToneFormat::Mp3,
                                                  {.lyrics = "words without times\n[00:01]\n"}, 300);
  {
    Player p(/*withSpeech=*/true);
    std::vector<std::u16string> spoken;
    const std::vector<Heard> shown = PlayAndWatch(p, beside, &spoken);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1].text, "from the file");
    EXPECT_EQ(spoken, std::vector<std::u16string>{u"from the file"});
  }
  {
    Player p(/*withSpeech=*/true);
    std::vector<std::u16string> spoken;
    const std::vector<Heard> shown = PlayAndWatch(p, untimed, &spoken);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, kNoLyrics);
    EXPECT_TRUE(spoken.empty());
    EXPECT_TRUE(p.dlg().m_lrcText.isEmpty());
  }
}

}  // namespace
