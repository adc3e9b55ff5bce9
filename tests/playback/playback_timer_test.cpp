// The timer tick at the end of a song, per play mode, on the fake device's clock.
#include <gtest/gtest.h>

#include "playback/player_fixture.h"
#include "res/resources.h"

namespace {

using xqtest::Player;
using Log = std::vector<std::string>;

const QString kNoLyrics = QStringLiteral("当前曲目暂无LRC歌词文件");
const QStringList kTimerSongs = {"/m/a.mp3", "/m/b.mp3", "/m/c.mp3"};
const int kLengths[] = {1000, 1200, 1400};

TEST(PlaybackTimer, EndOfSongByPlayMode) {
  const Log start_b = {"close", "open /m/b.mp3", "seek 300", "play", "volume 1000"};
  const Log start_a = {"close", "open /m/a.mp3", "seek 300", "play", "volume 1000"};
  // Repeat one: the open is refused while the song is open, so no open reaches the device.
  const Log restart = {"seek 300", "seek 300", "play", "volume 1000"};
  struct Case {
    const char* name;
    int mode;
    int songs;       // songs in the list; 0: a cancelled dialog emptied it while a song played
    int startIndex;  // the song that ends
    Log log;         // what the end-of-song tick sent to the device
    int index;       // m_curIndex afterwards
    QString open;    // the song open afterwards ("" none)
    const char* caption;  // of the play button; "x" is the text set before the tick (untouched)
    bool playItemRan;     // PlayItem resets the lyric display
  } cases[] = {
      {"sequential, next song", 0, 3, 0, start_b, 1, "/m/b.mp3", "暂停", true},
      {"sequential, last song stops", 0, 3, 2, {"close"}, 0, "", "播放", false},
      {"sequential, one song stops", 0, 1, 0, {"close"}, 0, "", "播放", false},
      {"repeat one", 1, 3, 1, restart, 1, "/m/b.mp3", "暂停", true},
      {"repeat one, one song", 1, 1, 0, restart, 0, "/m/a.mp3", "暂停", true},
      {"repeat list, next song", 2, 3, 0, start_b, 1, "/m/b.mp3", "暂停", true},
      {"repeat list, last to first", 2, 3, 2, start_a, 0, "/m/a.mp3", "暂停", true},
      {"repeat list, one song", 2, 1, 0, start_a, 0, "/m/a.mp3", "暂停", true},
      {"unknown mode", 5, 3, 1, {}, 1, "/m/b.mp3", "x", false},
      {"empty list", 0, 0, 0, {}, 0, "/m/a.mp3", "x", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Player p;
    for (int i = 0; i < 3; ++i) p.AddSong(kTimerSongs[i], kLengths[i]);
    p.Choose(c.songs ? kTimerSongs.mid(0, c.songs) : kTimerSongs.mid(0, 1));
    if (c.songs == 0) p.ChooseCancelled();
    if (c.startIndex != 0) {
      p.dlg().SendMci("close sound");
      p.dlg().m_curIndex = c.startIndex;
      p.dlg().PlayItem(c.startIndex);
    }
    p.dlg().m_playMode = c.mode;
    p.Tick(100);
    ASSERT_EQ(p.OpenSong(), kTimerSongs[c.startIndex]);
    p.dlg().SetDlgItemText(IDC_PLAY, "x");
    p.dlg().SetDlgItemText(IDC_LYRIC, "x");
    p.TakeLog();
    p.device().statusQueries = 0;

    p.Tick(kLengths[c.startIndex]);  // reaches the end; this tick notices it
    EXPECT_EQ(p.TakeLog(), c.log);
    EXPECT_EQ(p.dlg().m_curIndex, c.index);
    EXPECT_EQ(p.OpenSong(), c.open);
    EXPECT_EQ(p.Text(IDC_PLAY), QString::fromUtf8(c.caption));
    EXPECT_EQ(p.Text(IDC_LYRIC), c.playItemRan ? kNoLyrics : "x");
    // The end is polled twice; the device sees no query while nothing is open. A refused open
    // (repeat one) asks once more whether a song is still open, and where it stands again.
    EXPECT_EQ(p.device().statusQueries, (c.open.isEmpty() ? 2 : 4) + (c.mode == 1 ? 2 : 0));
    if (c.playItemRan) {
      EXPECT_EQ(p.Position(), 300);
      EXPECT_EQ(p.fake().State(), SoundMode::Playing);
    }

    // The tick after: a new song plays on; an unknown mode or an empty list notices the same
    // end again and still does nothing; a stopped player finds nothing open.
    p.Tick(10);
    EXPECT_EQ(p.TakeLog(), Log{});
    EXPECT_EQ(p.dlg().m_curIndex, c.index);
  }
}

TEST(PlaybackTimer, OnlyASongAtItsEndCountsAsEnded) {
  Player p;
  p.AddSong("/m/a.mp3", 1000);
  p.AddSong("/m/b.mp3", 1000);
  p.Choose({"/m/a.mp3", "/m/b.mp3"});
  p.Tick(300);
  p.dlg().OnPlayPause();  // paused at 600
  p.TakeLog();
  for (int i = 0; i < 100; ++i) p.Tick(10);
  EXPECT_EQ(p.TakeLog(), Log{}) << "a paused song never reaches its end";
  EXPECT_EQ(p.OpenSong(), "/m/a.mp3");

  p.dlg().OnPlayPause();  // plays on to the end
  p.Tick(399);
  EXPECT_EQ(p.OpenSong(), "/m/a.mp3") << "one millisecond before the end";
  p.Tick(1);
  EXPECT_EQ(p.OpenSong(), "/m/b.mp3");
}

TEST(PlaybackTimer, SequentialPlaysTheListThroughAndStops) {
  Player p;
  for (int i = 0; i < 3; ++i) p.AddSong(kTimerSongs[i], kLengths[i]);
  p.Choose(kTimerSongs);
  p.TakeLog();
  QStringList opened;
  for (int t = 0; t < 500; ++t) {
    p.Tick(10);
    for (const std::string& e : p.TakeLog())
      if (e.rfind("open ", 0) == 0) opened << QString::fromStdString(e.substr(5));
  }
  EXPECT_EQ(opened, (QStringList{"/m/b.mp3", "/m/c.mp3"}));
  EXPECT_EQ(p.OpenSong(), "");
  EXPECT_EQ(p.Text(IDC_PLAY), "播放");
  EXPECT_EQ(p.dlg().m_curIndex, 0);

  p.dlg().OnPlayPause();  // play starts the list again from the first song
  EXPECT_EQ(p.OpenSong(), "/m/a.mp3");
  EXPECT_EQ(p.Text(IDC_PLAY), "暂停");
}

// Songs that cannot open are passed over by the play mode as if they had ended. Letters a, b, c
// are songs of 500 ms; x, y, z cannot open. "opens" lists every open the device was asked for, in
// order, up to six (repeat one restarts its song without one); a list that ends is silent
// afterwards, with the play button reading "播放".
TEST(PlaybackTimer, SongsThatCannotOpenArePassedOver) {
  struct Case {
    const char* name;
    int mode;
    QString list;
    int prevFrom;  // >= 0: that song plays first, then previous is pressed
    QString opens;
    bool ends;
  } cases[] = {
      {"sequential: bad songs among good ones", 0, "xayc", -1, "xayc", true},
      {"sequential: a bad last song ends the list", 0, "ax", -1, "ax", true},
      {"sequential: only bad songs, one pass", 0, "xyz", -1, "xyz", true},
      {"sequential: one bad song", 0, "x", -1, "x", true},
      {"repeat one: passes on, then repeats the next good song", 1, "xab", -1, "xa", false},
      {"repeat one: only bad songs, one pass", 1, "xy", -1, "xy", true},
      {"repeat list: bad songs passed, the list wraps", 2, "axb", -1, "axbaxb", false},
      {"repeat list: a bad first song", 2, "xa", -1, "xaxaxa", false},
      {"repeat list: only bad songs, one pass", 2, "xyz", -1, "xyz", true},
      {"another mode: nothing at a song's end", 5, "xa", -1, "x", true},
      {"previous passes backwards", 0, "axc", 2, "cxaxc", true},
      {"previous turns at the first song", 0, "xyc", 2, "cyxyc", true},
  };
  // Whether the open's outcome is known at once or told later, from the channel's own thread.
  for (const bool opensWait : {false, true})
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (opensWait ? " (opens wait)" : ""));
    Player p(xqtest::PlayerOptions{.opensWait = opensWait});
    QStringList paths;
    for (QChar song : c.list) {
      paths << "/m/" + QString(song) + ".mp3";
      if (song < u'x') p.AddSong(paths.back(), 500);
    }
    p.dlg().m_playMode = c.mode;
    if (c.prevFrom >= 0) {
      p.Choose(paths);
      p.dlg().SendMci("close sound");
      p.TakeLog();
      p.dlg().m_curIndex = c.prevFrom;
      p.dlg().PlayItem(c.prevFrom);
      p.AwaitOpen();
      p.Tick(10);
      p.dlg().OnPrevSong();
      p.AwaitOpen();
    } else {
      p.Choose(paths);
    }
    QString opens;
    for (int t = 0; t < 600 && opens.size() < 6; ++t) {
      for (const std::string& e : p.TakeLog())
        if (e.rfind("open /m/", 0) == 0) opens += QChar(e[8]);
      p.Tick(10);
      // Passing over keeps the button as it was: the list plays on.
      if (p.OpenSong().isEmpty() && opens.size() < c.opens.size()) ASSERT_EQ(p.Text(IDC_PLAY), "暂停");
    }
    for (const std::string& e : p.TakeLog())
      if (e.rfind("open /m/", 0) == 0) opens += QChar(e[8]);
    EXPECT_EQ(opens.left(6), c.opens);
    if (!c.ends) {
      EXPECT_EQ(p.fake().State(), SoundMode::Playing);
      EXPECT_EQ(p.Text(IDC_PLAY), "暂停");
      continue;
    }
    for (int t = 0; t < 100; ++t) p.Tick(10);
    EXPECT_EQ(p.TakeLog(), Log{}) << "silent after the end, no busy loop";
    EXPECT_EQ(p.OpenSong(), "");
    EXPECT_EQ(p.Text(IDC_PLAY), "播放");
  }
}

// Each song passed over is said, by its file name, never silently skipped; the list then ends
// or plays on as above.
TEST(PlaybackTimer, EachSongThatCannotOpenIsSaid) {
  struct Case {
    const char* name;
    QString list;
    std::vector<std::u16string> said;
  } cases[] = {
      {"a bad song before a good one", "xa", {u"无法播放 x.mp3"}},
      {"only bad songs", "xy", {u"无法播放 x.mp3", u"无法播放 y.mp3"}},
  };
  for (const bool opensWait : {false, true})
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (opensWait ? " (opens wait)" : ""));
    Player p(xqtest::PlayerOptions{.withSpeech = true, .opensWait = opensWait});
    QStringList paths;
    for (QChar song : c.list) {
      paths << "/m/" + QString(song) + ".mp3";
      if (song < u'x') p.AddSong(paths.back(), 5000);
    }
    p.Choose(paths);
    for (int t = 0; t < 20; ++t) p.Tick(10);
    std::vector<std::u16string> said;
    for (const std::u16string& text : p.speech()->spoken)
      if (text.starts_with(u"无法")) said.push_back(text);
    EXPECT_EQ(said, c.said);
  }
}

TEST(PlaybackTimer, StopHoldsAtASongThatCannotOpenAndPlayTriesAgain) {
  Player p;
  p.AddSong("/m/b.mp3", 500);
  p.Choose({"/m/x.mp3", "/m/b.mp3"});
  p.dlg().OnStop();
  p.TakeLog();
  for (int t = 0; t < 10; ++t) p.Tick(10);
  EXPECT_EQ(p.TakeLog(), Log{});
  EXPECT_EQ(p.Text(IDC_PLAY), "播放");

  p.dlg().OnPlayPause();  // the current song again, then on past it
  p.Tick(10);
  EXPECT_EQ(p.TakeLog(), (Log{"open /m/x.mp3", "open /m/b.mp3", "seek 300", "play", "volume 1000"}));
  EXPECT_EQ(p.Text(IDC_PLAY), "暂停");
}

}  // namespace
