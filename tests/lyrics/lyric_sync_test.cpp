// The lyric step: the tag for the position and offset, the line it shows and speaks, once.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "playback/player_fixture.h"
#include "res/resources.h"

namespace {

using xqtest::Player;

QString WriteLyrics(const QTemporaryDir& dir, const QString& name, const QByteArray& text) {
  QFile file(dir.filePath(name));
  EXPECT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(text);
  return file.fileName();
}

void SetPosition(CXQPlayerDlg& dlg, const char16_t* text) {
  std::u16string_view view(text);
  view.copy(dlg.m_mciBuf, view.size());
  dlg.m_mciBuf[view.size()] = u'\0';
}

// Lines show only while a song plays: a long song the steps below never move, with the lyric file
// at lrc beside it (none when empty).
void PlayALongSong(Player& p, const QString& lrc = {}) {
  const QString song = lrc.isEmpty() ? QString("/m/long.mp3") : lrc.chopped(3) + "mp3";
  p.AddSong(song, 600000);
  p.Choose({song});
  ASSERT_TRUE(p.AwaitLyricFile());
  if (p.speech()) p.speech()->spoken.clear();  // the song's name, said as it was chosen
}

// One window steps through these positions in order, so each step sees what the one before left
// (the last tag found, the last line shown). The display is reset to "-" before each step.
TEST(LyricStep, PositionsOffsetsAndTagForms) {
  QTemporaryDir dir;
  const QString lrc = WriteLyrics(dir, "song.lrc",
                                  "\xEF\xBB\xBF[ti:标题]\n"
                                  "[offset:500]\n"
                                  "[00:01.00]zero\n"
                                  "[00:02.50]two-five\n"
                                  "[00:03.123]millis\n"
                                  "[00:04.5]one-digit\n"
                                  "[00:05.00][00:06.00]double\n"
                                  "[00:07.00]\n"
                                  "[00:09.10]first\n"
                                  "[00:09.15]second\n"
                                  "[01:40.00]hundred\n"
                                  "[00:10.00]歌词\r\n"
                                  "[00:11.00]last");
  Player p(/*withSpeech=*/true);
  PlayALongSong(p, lrc);
  p.dlg().m_readLrc = 1;
  struct Step {
    const char16_t* position;
    int offset;
    const char* shown;  // null: nothing shown or spoken
  } steps[] = {
      {u"1550", 1, "two-five"},
      {u"1599", 1, nullptr},          // the same tag again within its tenth
      {u"1700", 1, nullptr},          // no tag: the tenth is over
      {u"1560", 1, "two-five"},       // reached anew, as after a rewind
      {u"2100", 1, "millis"},         // three-digit fraction
      {u"3500", 1, "one-digit"},      // one-digit fraction
      {u" +1550ms", 1, "two-five"},   // the position text read like a C integer
      {u"4000", 1, "double"},         // two tags in front of one lyric
      {u"5000", 1, "double"},         // the second of them
      {u"6000", 1, ""},               // a tag with no lyric clears the line
      {u"8100", 1, "first"},          // [00:09.1 is found in its first line only
      {u"8199", 1, nullptr},
      {u"99000", 1, "hundred"},
      {u"9000", 1, "歌词"},            // without the CR of its line end
      {u"10000", 1, "last"},          // the last line needs no line end
      {u"2500", 0, "two-five"},
      {u"1000", -3, nullptr},         // "[00:-2.0" matches no tag
      {u"500", 1, nullptr},           // "[00:01.5": no such tag
      {u"", 1, "zero"},               // an empty text is position 0: "[00:01.0"
      {u"", 1, nullptr},              // the same position as the last tag found
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(QStringView(s.position).toString().toStdString() + " offset " +
                 std::to_string(s.offset));
    p.dlg().SetDlgItemText(IDC_LYRIC, "-");
    p.speech()->spoken.clear();
    p.dlg().m_lrcOffset = s.offset;
    SetPosition(p.dlg(), s.position);
    p.dlg().StepLyrics();
    if (!s.shown) {
      EXPECT_EQ(p.Text(IDC_LYRIC), "-");
      EXPECT_TRUE(p.speech()->spoken.empty());
    } else {
      EXPECT_EQ(p.Text(IDC_LYRIC), QString::fromUtf8(s.shown));
      EXPECT_EQ(p.speech()->spoken, std::vector<std::u16string>{QString::fromUtf8(s.shown).toStdU16String()});
    }
  }
}

TEST(LyricStep, ReadAloudOffShowsWithoutSpeaking) {
  QTemporaryDir dir;
  Player p(/*withSpeech=*/true);
  PlayALongSong(p, WriteLyrics(dir, "a.lrc", "[00:03.00]line\n"));
  p.dlg().m_readLrc = 0;
  SetPosition(p.dlg(), u"2000");
  p.dlg().StepLyrics();
  EXPECT_EQ(p.Text(IDC_LYRIC), "line");
  EXPECT_TRUE(p.speech()->spoken.empty());
}

// On the device's clock: songs start at 300 ms, the offset is 1 s, every tick is 10 ms. Each line
// is shown and spoken once when its tenth of a second comes, and again when the song restarts.
TEST(LyricStep, LinesFollowTheSongOncePerPlay) {
  QTemporaryDir dir;
  const QString song = dir.filePath("song.mp3");
  WriteLyrics(dir, "song.lrc",
              "[00:00.50]never: the first second is behind the offset\n"
              "[00:01.10]never: the song starts at 300 ms\n"
              "[00:01.50]one\n"
              "[00:02.00]two\n"
              "[00:02.05]never: the same tenth as the line before\n");
  Player p(/*withSpeech=*/true);
  p.dlg().m_readLrc = 1;
  p.dlg().m_playMode = 1;  // repeat one: the lyrics are loaded again at each start
  p.AddSong(song, 3000);
  p.Choose({song});
  EXPECT_EQ(p.Text(IDC_LYRIC), "当前曲目暂无LRC歌词文件");
  p.speech()->spoken.clear();  // the song's name, said as it was chosen

  std::vector<QString> shown;
  for (int t = 0; t < 530; ++t) {  // nearly two plays of 2700 ms
    p.Tick(10);
    const QString text = p.Text(IDC_LYRIC);
    if (shown.empty() || shown.back() != text) shown.push_back(text);
  }
  const std::vector<std::u16string> spoken = {u"one", u"two", u"one", u"two"};
  EXPECT_EQ(p.speech()->spoken, spoken);
  const std::vector<QString> expected = {"当前曲目暂无LRC歌词文件", "one", "two",
                                         "当前曲目暂无LRC歌词文件", "one", "two"};
  EXPECT_EQ(shown, expected);
}

// After stop, at the end of a song and at the end of the list the position stands still (or reads
// empty, as 0): the line of that position is neither shown nor spoken until the song plays.
TEST(LyricStep, AStoppedPositionShowsAndSpeaksNothing) {
  QTemporaryDir dir;
  const QString a = dir.filePath("a.mp3");
  const QString b = dir.filePath("b.mp3");
  // With the offset at 1 s: position 0 (nothing open) looks up [00:01.0, 300 (stop) [00:01.3,
  // 2000 (the end of b) [00:03.0.
  const QByteArray lyrics = "[00:01.00]empty\n[00:01.30]stopped\n[00:01.40]plays\n[00:03.00]end\n";
  WriteLyrics(dir, "a.lrc", lyrics);
  WriteLyrics(dir, "b.lrc", lyrics);
  Player p(/*withSpeech=*/true);
  p.dlg().m_readLrc = 1;
  p.dlg().m_playMode = 5;  // no action at a song's end: b stays there
  p.AddSong(a, 5000);
  p.AddSong(b, 2000);
  p.Choose({a, b});
  p.speech()->spoken.clear();  // the song's name, said as it was chosen
  p.Tick(200);  // 500 ms
  p.dlg().OnStop();
  p.Tick(10);
  EXPECT_EQ(p.Text(IDC_LYRIC), "当前曲目暂无LRC歌词文件");
  p.dlg().OnPlayPause();  // plays from 300 ms again
  for (int t = 0; t < 15; ++t) p.Tick(10);
  EXPECT_EQ(p.speech()->spoken, (std::vector<std::u16string>{u"stopped", u"plays"}));

  p.dlg().OnNextSong();
  ASSERT_TRUE(p.AwaitSongTags());
  p.speech()->spoken.clear();
  p.Tick(1700);  // b at its end, which this mode leaves alone
  p.Tick(10);
  EXPECT_TRUE(p.speech()->spoken.empty());

  p.dlg().m_playMode = 0;  // b ends the list: nothing open, the position reads empty
  p.Tick(10);
  EXPECT_EQ(p.OpenSong(), "");
  EXPECT_EQ(p.Text(IDC_PLAY), "播放");
  p.Tick(10);
  EXPECT_TRUE(p.speech()->spoken.empty());
  EXPECT_EQ(p.Text(IDC_LYRIC), "当前曲目暂无LRC歌词文件");
}

}  // namespace
