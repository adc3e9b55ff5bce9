// The 10 ms timer runs exactly while a song plays, whichever way playback starts or stops, and its
// rest changes nothing a tick decides.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "playback/player_fixture.h"
#include "res/resources.h"

namespace {

using xqtest::Player;

const QStringList kSongs = {"/m/a.mp3", "/m/b.mp3"};

// Lets the timer's ticks run on the test's clock until it rests (or three ticks have passed, the
// sign that it keeps running): a woken timer takes one tick to see the song at rest.
void Settle(Player& p) {
  for (int i = 0; i < 3 && p.dlg().m_timer->isActive(); ++i) {
    p.fake().Advance(10);
    p.dlg().RunTimerTick();
  }
}

bool Plays(Player& p) { return p.fake().Mode() == SoundMode::Playing; }

TEST(PlaybackTimerRest, RunsExactlyWhileASongPlays) {
  Player p;
  p.AddSong(kSongs[0], 2000);
  p.AddSong(kSongs[1], 60000);
  CXQPlayerDlg& dlg = p.dlg();
  const auto action = [&](PlayerActionId id) { return [&, id] { dlg.RunAction(id); }; };
  // One window goes through these steps in order; after each the timer must run exactly when
  // the song plays.
  struct Step {
    const char* name;
    std::function<void()> run;
    bool plays;
  } steps[] = {
      {"start, nothing chosen", [] {}, false},
      {"play button with an empty list", [&] { dlg.OnCommand(IDC_PLAY); }, false},
      {"choose files", [&] { p.Choose(kSongs); }, true},
      {"pause button", [&] { dlg.OnCommand(IDC_PLAY); }, false},
      {"resume button", [&] { dlg.OnCommand(IDC_PLAY); }, true},
      {"stop button", [&] { dlg.OnCommand(IDC_STOP); }, false},
      {"play button after stop", [&] { dlg.OnCommand(IDC_PLAY); }, true},
      {"pause hotkey", action(PlayerActionId::PlayPause), false},
      {"lyric offset hotkey while paused", action(PlayerActionId::LyricsLater), false},
      {"fast forward hotkey on the paused song", action(PlayerActionId::FastForward), true},
      {"stop hotkey", action(PlayerActionId::Stop), false},
      {"rewind button", [&] { dlg.OnCommand(IDC_REWIND); }, true},
      {"next song hotkey", action(PlayerActionId::NextSong), true},
      {"media interface pause (an action)", action(PlayerActionId::PlayPause), false},
      {"media interface seek", [&] { dlg.SeekTo(1000); }, true},
      {"previous song button", [&] { dlg.OnCommand(IDC_PREV); }, true},
      {"the first song plays to its end, the second starts", [&] { p.fake().Advance(5000); }, true},
      {"the last song plays to its end: the list is over",
       [&] {
         p.fake().Advance(70000);
         dlg.RunTimerTick();
       },
       false},
      {"next song button after the end", [&] { dlg.OnCommand(IDC_NEXT); }, true},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    s.run();
    Settle(p);
    EXPECT_EQ(Plays(p), s.plays);
    EXPECT_EQ(dlg.m_timer->isActive(), s.plays);
  }
}

TEST(PlaybackTimerRest, ASongOnTheCommandLineStartsTheTimer) {
  Player p(xqtest::PlayerOptions{.arguments = {"xqplayer", kSongs[0]},
                                 .songs = {{kSongs[0], 3000}}});
  Settle(p);
  EXPECT_TRUE(Plays(p));
  EXPECT_TRUE(p.dlg().m_timer->isActive());
}

TEST(PlaybackTimerRest, AnEndedDialogKeepsItsTimerStopped) {
  for (const bool byQuit : {false, true}) {
    SCOPED_TRACE(byQuit ? "quit hotkey" : "close request");
    Player p;
    p.AddSong(kSongs[0], 3000);
    p.Choose({kSongs[0]});
    ASSERT_TRUE(p.dlg().m_timer->isActive());
    if (byQuit) p.dlg().RunAction(PlayerActionId::Quit);
    else p.dlg().reject();
    EXPECT_FALSE(p.dlg().m_timer->isActive());
    p.dlg().OnCommand(IDC_NEXT);  // a late command starts no tick
    EXPECT_FALSE(p.dlg().m_timer->isActive());
  }
}

// A pause lets the timer rest after its settling tick; a line whose tag the paused position
// reaches is not shown, since lines show only while the song plays.
TEST(PlaybackTimerRest, APauseRestsTheTimerAndShowsNoLineForThePausedPosition) {
  QTemporaryDir dir;
  QFile lrc(dir.filePath("a.lrc"));
  ASSERT_TRUE(lrc.open(QIODevice::WriteOnly));
  lrc.write("[00:01.50]early\n[00:02.00]at the pause\n");
  lrc.close();
  const QString song = dir.filePath("a.mp3");
  Player p;
  p.AddSong(song, 5000);
  p.Choose({song});
  p.dlg().RunTimerTick();
  p.fake().Advance(700);  // 1000 ms with the offset of 1 s: "[00:02.0"
  p.dlg().OnCommand(IDC_PLAY);
  Settle(p);
  EXPECT_EQ(p.Text(IDC_LYRIC), "当前曲目暂无LRC歌词文件");
  EXPECT_FALSE(p.dlg().m_timer->isActive());
  p.dlg().OnCommand(IDC_PLAY);  // resumed: the line of the position is shown by the next tick
  Settle(p);
  EXPECT_EQ(p.Text(IDC_LYRIC), "at the pause");
}

}  // namespace
