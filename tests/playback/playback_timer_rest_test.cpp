// The timer runs exactly while a song plays, whichever way playback starts or stops, and its rest
// changes nothing a tick decides; while a song plays it wakes only when a tick can decide
// something new, and decides what 10 ms steps decide.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>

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

// What a run of ticks showed: each lyric line and each song opened, with the clock (ms since the
// songs were chosen) of the tick that first showed it.
struct Shown {
  int clockMs;
  QString what;
};

// Plays a 2456 ms song with lyrics, then a second song, for 4 s of the test's clock, ticking every
// 10 ms or when the timer asks to; at 500 ms a seek to 1234 puts positions off the tenths.
std::vector<Shown> PlayWithTicks(bool byTimer, int* ticks) {
  QTemporaryDir dir;
  QFile lrc(dir.filePath("a.lrc"));
  EXPECT_TRUE(lrc.open(QIODevice::WriteOnly));
  // Tags at and off the tenths, two in one tenth (the first is the one found), one after the end.
  // Songs start at 300 ms, and with the lyric offset of 1 s a tag shows 1 s before its time.
  lrc.write("[00:01.35]start\n[00:01.50]before the seek\n[00:02.35]one\n[00:03.30]two\n"
            "[00:03.31]same tenth\n[00:03.40]three\n[00:04.00]after the end\n");
  lrc.close();
  const QString a = dir.filePath("a.mp3"), b = dir.filePath("b.mp3");
  Player p;
  p.AddSong(a, 2456);
  p.AddSong(b, 10000);
  p.Choose({a, b});
  std::vector<Shown> shown;
  QString line = p.Text(IDC_LYRIC), path = QString::fromStdU16String(p.fake().OpenPath());
  int clock = 0;
  *ticks = 0;
  bool sought = false;
  while (clock < 4000) {
    int step = byTimer ? p.dlg().m_timer->interval() : 10;
    if (!sought) step = std::min(step, 500 - clock);
    p.fake().Advance(step);
    clock += step;
    if (!sought && clock == 500) {
      p.dlg().SeekTo(1234);
      sought = true;
    }
    p.dlg().RunTimerTick();
    ++*ticks;
    EXPECT_TRUE(p.dlg().m_timer->isActive()) << "at " << clock;
    if (p.Text(IDC_LYRIC) != line) shown.push_back({clock, line = p.Text(IDC_LYRIC)});
    const QString opened = QString::fromStdU16String(p.fake().OpenPath());
    if (opened != path) shown.push_back({clock, "open " + QFileInfo(path = opened).fileName()});
  }
  return shown;
}

TEST(PlaybackTimerRest, WakingOnlyWhenATickCanDecideShowsWhatTenMillisecondStepsShow) {
  int steps = 0, wakes = 0;
  const std::vector<Shown> stepped = PlayWithTicks(false, &steps);
  const std::vector<Shown> woken = PlayWithTicks(true, &wakes);
  ASSERT_EQ(woken.size(), stepped.size());
  QStringList order;
  for (size_t i = 0; i < stepped.size(); ++i) {
    SCOPED_TRACE(stepped[i].what.toStdString());
    EXPECT_EQ(woken[i].what, stepped[i].what);
    // Never later than the 10 ms step, and exactly when the position reached the tag's tenth.
    EXPECT_LE(woken[i].clockMs, stepped[i].clockMs);
    EXPECT_GT(woken[i].clockMs, stepped[i].clockMs - 10);
    order << stepped[i].what;
  }
  EXPECT_EQ(order, (QStringList{"start", "before the seek", "one", "two", "three",
                                 "当前曲目暂无LRC歌词文件", "open b.mp3"}));
  // Position 500 at 200 ms; after the seek to 1234 at 500 ms, 1300 at 566 ms; the end at 1722 ms.
  ASSERT_EQ(woken.size(), 7u);
  EXPECT_EQ(woken[1].clockMs, 200);
  EXPECT_EQ(woken[2].clockMs, 566);
  EXPECT_EQ(woken[6].clockMs, 500 + 2456 - 1234);
  // About one tick per tenth of a second instead of ten.
  EXPECT_LT(wakes * 4, steps);
}

// A command that comes while the timer waits for a later moment is looked at within 10 ms.
TEST(PlaybackTimerRest, ACommandCutsALongWaitShort) {
  Player p;
  p.AddSong(kSongs[0], 60000);
  p.Choose({kSongs[0]});
  p.dlg().RunTimerTick();
  p.fake().Advance(1234);
  p.dlg().RunTimerTick();
  ASSERT_EQ(p.dlg().m_timer->interval(), 66);
  p.dlg().RunAction(PlayerActionId::VolumeUp);
  EXPECT_TRUE(p.dlg().m_timer->isActive());
  EXPECT_EQ(p.dlg().m_timer->interval(), 10);
}

}  // namespace
