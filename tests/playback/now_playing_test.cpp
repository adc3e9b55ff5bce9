// Answers by ear, offscreen over the fake sound device: the now-playing text, and the song said
// when the user moves to another one (never when a song ends by itself).
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTemporaryDir>

#include <functional>
#include <string>
#include <vector>

#include "app/player_actions.h"
#include "playback/player_fixture.h"
#include "res/resources.h"
#include "support/test_tags.h"

namespace {

using xqtest::Player;
using Spoken = std::vector<std::u16string>;

// What the player says for now-playing after a setup.
TEST(NowPlaying, SaysTheSongWithPositionAndLengthOrThatNoneIsOpen) {
  struct Case {
    const char* name;
    std::function<void(Player&)> setup;
    const char16_t* spoken;
  } const cases[] = {
      {"no song yet", [](Player&) {}, u"没有打开的歌曲"},
      {"a song, minutes and seconds",
       [](Player& p) {
         p.AddSong("/music/晴天.mp3", 245000);
         p.Choose({"/music/晴天.mp3"});
         p.Tick(83000);  // started at 300 ms: 83.3 s
       },
       u"晴天，已播放1分23秒，共4分5秒"},
      {"just started, under a minute long",
       [](Player& p) {
         p.AddSong("/music/短.mp3", 9999);
         p.Choose({"/music/短.mp3"});
       },
       u"短，已播放0分0秒，共0分9秒"},
      {"a song of an hour or more says hours",
       [](Player& p) {
         p.AddSong("/music/长篇.mp3", 3723000);  // 1:02:03
         p.Choose({"/music/长篇.mp3"});
         p.Tick(64700);
       },
       u"长篇，已播放0小时1分5秒，共1小时2分3秒"},
      {"the last song ended in sequential mode: nothing open",
       [](Player& p) {
         p.AddSong("/music/a.mp3", 5000);
         p.Choose({"/music/a.mp3"});
         p.Tick(4700);
       },
       u"没有打开的歌曲"},
      {"a song that could not open",
       [](Player& p) { p.Choose({"/music/missing.mp3"}); },
       u"没有打开的歌曲"},
      {"a cancelled choice empties the list; the song playing on is named by its path",
       [](Player& p) {
         p.AddSong("/music/a.mp3", 60000);
         p.Choose({"/music/a.mp3"});
         p.ChooseCancelled();
         p.Tick(1700);
       },
       u"a，已播放0分2秒，共1分0秒"},
      {"a name too short for a row text is said as its file name",
       [](Player& p) {
         p.AddSong("/m/x.mp", 60000);
         p.Choose({"/m/x.mp"});
       },
       u"x.mp，已播放0分0秒，共1分0秒"},
      {"a song whose file is still opening is named",
       [](Player& p) {
         p.AddSong("/music/a.mp3", 60000);
         p.AddSong("/music/慢.mp3", 60000);
         p.Choose({"/music/a.mp3", "/music/慢.mp3"});
         p.device().opensWait = p.device().heldOpens = true;
         p.dlg().RunAction(PlayerActionId::NextSong);
       },
       u"慢"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Player p(true);
    c.setup(p);
    p.speech()->spoken.clear();
    p.dlg().RunAction(PlayerActionId::NowPlaying);
    EXPECT_EQ(Spoken{c.spoken}, p.speech()->spoken);
    p.device().mayOpen.release();  // a held open ends with the player
  }
}

TEST(NowPlaying, ComesThroughItsHotkeyId) {
  Player p(true);
  p.dlg().OnHotkey(21);
  EXPECT_EQ(Spoken{u"没有打开的歌曲"}, p.speech()->spoken);
  EXPECT_TRUE(p.speech()->Called("Speak(0)"));
}

// Each step of one run and what it says: the user's moves name the new song; a song that ends by
// itself and the play mode moving on say nothing of their own.
TEST(SongChange, TheUsersMovesSayTheNewSongAndAnEndOfSongDoesNot) {
  Player p(true);
  for (const char* name : {"/music/a.mp3", "/music/b.mp3", "/music/c.mp3"}) p.AddSong(name, 60000);
  const auto click = [&p](int id) { static_cast<QPushButton*>(p.dlg().GetDlgItem(id))->click(); };
  struct Step {
    const char* name;
    std::function<void()> run;
    Spoken spoken;
  } const steps[] = {
      {"the dialog's first song",
       [&] { p.Choose({"/music/a.mp3", "/music/b.mp3", "/music/c.mp3"}); },
       {u"a"}},
      {"next by hotkey", [&] { p.dlg().OnHotkey(static_cast<unsigned>(PlayerActionId::NextSong)); },
       {u"b"}},
      {"previous by button", [&] { click(IDC_PREV); }, {u"a"}},
      {"previous at the first song starts it again", [&] { click(IDC_PREV); }, {u"a"}},
      {"the song ends and the next starts", [&] { p.Tick(59700); }, {}},
      {"next as the media interface asks", [&] { p.dlg().RunAction(PlayerActionId::NextSong); },
       {u"c"}},
      {"next at the last song goes to the first", [&] { click(IDC_NEXT); }, {u"a"}},
      {"a cancelled choice, then next: nothing to move to",
       [&] {
         p.ChooseCancelled();
         click(IDC_NEXT);
       },
       {u"没有打开的歌曲"}},
      {"one song: next starts it again and says it",
       [&] {
         p.Choose({"/music/b.mp3"});
         click(IDC_NEXT);
       },
       {u"b", u"b"}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    p.speech()->spoken.clear();
    step.run();
    ASSERT_TRUE(p.AwaitSongTags());
    EXPECT_EQ(step.spoken, p.speech()->spoken);
  }
}

// A tagged song is said as its tags name it, "title, artist", both when asked and when the user
// moves to it; a tag without an artist says the title alone; an untagged song keeps its row text.
TEST(SpokenSongName, ATaggedSongIsSaidByTitleAndArtist) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString tagged = xqtest::WriteTaggedTone(dir.path(), QStringLiteral("03 track.mp3"),
                                                 xqtest::ToneFormat::Mp3,
                                                 {.title = QStringLiteral("晴天"), .artist = QStringLiteral("歌手")});
  const QString titled = xqtest::WriteTaggedTone(dir.path(), QStringLiteral("04 track.mp3"),
                                                 xqtest::ToneFormat::Mp3, {.title = QStringLiteral("夜曲")});
  const QString plain = xqtest::WriteTaggedTone(dir.path(), QStringLiteral("05 track.mp3"),
                                                xqtest::ToneFormat::Mp3, {});
  ASSERT_FALSE(tagged.isEmpty() || titled.isEmpty() || plain.isEmpty());
  Player p(true);
  for (const QString& path : {tagged, titled, plain}) p.AddSong(path, 60000);
  p.Choose({tagged, titled, plain});
  EXPECT_EQ(Spoken{u"晴天, 歌手"}, p.speech()->spoken);
  p.speech()->spoken.clear();
  p.dlg().RunAction(PlayerActionId::NowPlaying);
  EXPECT_EQ(Spoken{u"晴天, 歌手，已播放0分0秒，共1分0秒"}, p.speech()->spoken);
  p.speech()->spoken.clear();
  for (int i = 0; i < 2; ++i) {
    p.dlg().RunAction(PlayerActionId::NextSong);
    ASSERT_TRUE(p.AwaitSongTags());
  }
  EXPECT_EQ((Spoken{u"夜曲", u"05 track"}), p.speech()->spoken);
}

}  // namespace
