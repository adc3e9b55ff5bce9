// PlayItem, next and previous song, and the play-mode command.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "platform/registry/registry_store.h"
#include "playback/player_fixture.h"
#include "res/resources.h"

namespace {

using xqtest::Player;
using Log = std::vector<std::string>;

const QStringList kTrackSongs = {"/m/a.mp3", "/m/b.mp3", "/m/c.mp3"};

TEST(TrackSelection, PlayItemStartsTheSongAndLoadsItsLyrics) {
  QTemporaryDir dir;
  const QString song = dir.filePath("Song.MP3");
  QFile lrc(dir.filePath("Song.lrc"));
  ASSERT_TRUE(lrc.open(QIODevice::WriteOnly));
  lrc.write("[00:01.00]line\n");
  lrc.close();

  Player p;
  p.AddSong(song, 5000);
  xqtest::Settings().WriteRegInt("Volume", 640);
  p.Choose({song});
  EXPECT_EQ(p.TakeLog(), (Log{"open " + song.toStdString(), "seek 300", "play", "volume 640"}));
  EXPECT_EQ(p.dlg().m_curPath, song);
  EXPECT_EQ(p.dlg().m_volume, 640);
  EXPECT_EQ(p.dlg().m_lrcText, "[00:01.00]line\n") << "Song.MP3 has its lyrics in Song.lrc";
  EXPECT_EQ(p.Text(IDC_LYRIC), "当前曲目暂无LRC歌词文件");
  EXPECT_EQ(p.Text(IDC_PLAY), "暂停");
}

TEST(TrackSelection, PlayItemOutsideTheListDoesNothing) {
  Player p;
  p.AddSong("/m/a.mp3", 5000);
  p.Choose({"/m/a.mp3"});
  p.dlg().m_lrcText = "kept";
  p.TakeLog();
  for (int index : {-1, 1, 2, 1000}) {
    EXPECT_EQ(p.dlg().PlayItem(index), 0) << index;
  }
  EXPECT_EQ(p.TakeLog(), Log{});
  EXPECT_EQ(p.dlg().m_lrcText, "kept");
  EXPECT_EQ(p.dlg().m_curPath, "/m/a.mp3");

  // After a cancelled dialog the list is empty: play, next and previous start nothing.
  p.ChooseCancelled();
  p.Tick(10);
  p.dlg().OnPlayPause();
  p.dlg().OnNextSong();
  p.dlg().OnPrevSong();
  // Next closes the playing song on its way past the list's end; previous finds nothing open.
  EXPECT_EQ(p.TakeLog(), (Log{"pause", "close"}));
  EXPECT_EQ(p.OpenSong(), "");
}

TEST(TrackSelection, UnopenablePathsStillSetTheCaptionAndLookForLyrics) {
  struct Case {
    const char* name;
    QString path;
    bool sent;  // whether an open reaches the device
  } cases[] = {
      {"missing file", "/nowhere/x.mp3", true},
      {"empty playlist line", "", false},
      {"longer than any path the file system takes", "/m/" + QString(5000, 'x') + ".mp3", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Player p;
    // The over-long path is a song the device could play: only the command stops it.
    if (!c.path.startsWith("/nowhere")) p.AddSong(c.path, 5000);
    p.dlg().m_playlist = {c.path};
    p.dlg().m_list->addItem("row");
    p.dlg().PlayItem(0);
    const Log log = p.TakeLog();
    const bool sentOpen = !log.empty() && log.front().rfind("open ", 0) == 0;
    EXPECT_EQ(sentOpen, c.sent);
    EXPECT_EQ(p.OpenSong(), "");
    EXPECT_EQ(p.Text(IDC_PLAY), "暂停");
    EXPECT_EQ(p.dlg().m_curPath, c.path);
  }
}

// Any path the file system takes reaches the device whole: deep folders up to its 4096-byte
// limit, and double quotes anywhere in the name.
TEST(TrackSelection, LongPathsAndPathsWithQuotesPlay) {
  QString deep = "/m";  // names of 250 bytes, as deep as 4096 bytes allow
  while (deep.size() < 3800) deep += "/" + QString(250, 'x');
  const QString cases[] = {
      deep + "/song.mp3",
      "/m/say \"hello\".mp3",
      "/m/\"\" alias sound\".mp3",
      "/m/a.mp3\" alias sound",
  };
  for (const QString& path : cases) {
    SCOPED_TRACE(path.left(80).toStdString());
    Player p;
    p.AddSong(path, 5000);
    p.Choose({path});
    EXPECT_EQ(p.TakeLog(), (Log{"open " + path.toStdString(), "seek 300", "play", "volume 1000"}));
    EXPECT_EQ(p.OpenSong(), path);
    EXPECT_EQ(p.fake().State(), SoundMode::Playing);
  }
}

TEST(TrackSelection, NextAndPrevious) {
  struct Case {
    const char* name;
    int songs;
    int index;       // current song before the command
    bool open;       // whether it is open (and a tick has read its length)
    bool next;
    Log log;
    int newIndex;
  } cases[] = {
      {"next", 3, 0, true, true, {"close", "open /m/b.mp3", "seek 300", "play", "volume 1000"}, 1},
      {"next at the last song goes to the first", 3, 2, true, true,
       {"close", "open /m/a.mp3", "seek 300", "play", "volume 1000"}, 0},
      {"next at 0 with nothing open moves on to the second", 3, 0, false, true,
       {"open /m/b.mp3", "seek 300", "play", "volume 1000"}, 1},
      {"next with one song restarts it", 1, 0, true, true, {"seek 300", "play"}, 0},
      {"previous", 3, 2, true, false, {"close", "open /m/b.mp3", "seek 300", "play", "volume 1000"}, 1},
      {"previous at the first song restarts it", 3, 0, true, false,
       {"close", "open /m/a.mp3", "seek 300", "play", "volume 1000"}, 0},
      {"previous with one song restarts it", 1, 0, true, false, {"seek 300", "play"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Player p;
    for (const QString& s : kTrackSongs) p.AddSong(s, 5000);
    p.Choose(kTrackSongs.mid(0, c.songs));
    p.dlg().SendMci("close sound");
    p.dlg().m_curIndex = c.index;
    if (c.open) p.dlg().PlayItem(c.index);
    p.Tick(10);
    p.TakeLog();
    c.next ? p.dlg().OnNextSong() : p.dlg().OnPrevSong();
    EXPECT_EQ(p.TakeLog(), c.log);
    EXPECT_EQ(p.dlg().m_curIndex, c.newIndex);
    EXPECT_EQ(p.OpenSong(), kTrackSongs[c.newIndex]);
  }
}

TEST(TrackSelection, NextAndPreviousMoveOnFromASongThatCannotOpen) {
  Player p;
  p.AddSong("/m/b.mp3", 5000);
  p.AddSong("/m/c.mp3", 5000);
  p.Choose({"/m/missing.mp3", "/m/b.mp3", "/m/c.mp3"});
  EXPECT_EQ(p.OpenSong(), "");
  p.dlg().OnNextSong();  // before any tick has passed the first song over
  EXPECT_EQ(p.dlg().m_curIndex, 1);
  EXPECT_EQ(p.OpenSong(), "/m/b.mp3");

  p.dlg().m_list->item(2)->setText("gone");
  p.dlg().m_playlist[2] = "/m/gone.mp3";
  p.dlg().OnNextSong();
  EXPECT_EQ(p.OpenSong(), "");
  p.dlg().OnPrevSong();
  EXPECT_EQ(p.dlg().m_curIndex, 1);
  EXPECT_EQ(p.OpenSong(), "/m/b.mp3");
}

// After a cancelled dialog the list is empty: next and previous have no song to move to, so the
// index stays where it was, however often they are pressed.
TEST(TrackSelection, NextAndPreviousOnAnEmptyListKeepTheIndex) {
  for (int index : {0, 1, 2}) {
    SCOPED_TRACE(index);
    Player p;
    for (const QString& s : kTrackSongs) p.AddSong(s, 5000);
    p.Choose(kTrackSongs);
    for (int i = 0; i < index; ++i) p.dlg().OnNextSong();
    ASSERT_EQ(p.dlg().m_curIndex, index);
    p.ChooseCancelled();
    for (int i = 0; i < 3; ++i) {
      p.dlg().OnNextSong();
      EXPECT_EQ(p.dlg().m_curIndex, index) << "next " << i + 1;
      p.dlg().OnPrevSong();
      EXPECT_EQ(p.dlg().m_curIndex, index) << "previous " << i + 1;
    }
    EXPECT_EQ(p.OpenSong(), "");
  }
}

TEST(TrackSelection, OneSongPausedPlaysOnAfterNextWithItsCaptionKept) {
  Player p;
  p.AddSong("/m/a.mp3", 5000);
  p.Choose({"/m/a.mp3"});
  p.Tick(1000);
  p.dlg().OnPlayPause();
  p.dlg().OnNextSong();
  EXPECT_EQ(p.fake().State(), SoundMode::Playing);
  EXPECT_EQ(p.Position(), 300);
  EXPECT_EQ(p.Text(IDC_PLAY), "继续");
}

TEST(TrackSelection, PlayModeCyclesSpeaksAndStores) {
  Player p(/*withSpeech=*/true);
  ASSERT_NE(p.speech(), nullptr);
  p.dlg().m_readLrc = 0;  // the mode is spoken whatever the read-aloud switch says
  const char16_t* names[] = {u"单曲循环", u"列表循环", u"顺序播放"};
  for (int i = 0; i < 3; ++i) {
    p.speech()->ClearCalls();
    p.dlg().OnPlayMode();
    EXPECT_EQ(p.dlg().m_playMode, (i + 1) % 3);
    EXPECT_EQ(p.speech()->spoken.back(), names[i]);
    EXPECT_TRUE(p.speech()->Called("Speak(0)"));
    EXPECT_EQ(p.Text(IDC_PLAYMODE), QStringView(names[i]).toString());
    int32_t stored = -1;
    ASSERT_TRUE(xqtest::Settings().ReadRegInt("sound_re", &stored));
    EXPECT_EQ(stored, (i + 1) % 3);
  }
  EXPECT_EQ(p.speech()->spoken.size(), 3u);

  // A stored mode past 2 is not brought back into range: no name, no caption, stored as counted.
  p.dlg().m_playMode = 5;
  p.dlg().OnPlayMode();
  EXPECT_EQ(p.dlg().m_playMode, 6);
  EXPECT_EQ(p.speech()->spoken.size(), 3u);
  EXPECT_EQ(p.Text(IDC_PLAYMODE), "顺序播放");
  int32_t stored = -1;
  xqtest::Settings().ReadRegInt("sound_re", &stored);
  EXPECT_EQ(stored, 6);
}

}  // namespace
