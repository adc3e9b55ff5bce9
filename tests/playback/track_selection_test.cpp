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

const QStringList kSongs = {"/m/a.mp3", "/m/b.mp3", "/m/c.mp3"};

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
  } cases[] = {
      {"missing file", "/nowhere/x.mp3"},
      {"empty playlist line", ""},
      {"double quote", "/m/a\".mp3"},
      {"too long for the command", "/m/" + QString(240, 'x') + ".mp3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Player p;
    // Every path but the missing one is a song the device could play: only the command stops it.
    if (!c.path.startsWith("/nowhere")) p.AddSong(c.path, 5000);
    p.dlg().m_playlist = {c.path};
    p.dlg().m_list->addItem("row");
    p.dlg().PlayItem(0);
    const Log log = p.TakeLog();
    const bool sentOpen = !log.empty() && log.front().rfind("open ", 0) == 0;
    EXPECT_EQ(sentOpen, c.path.startsWith("/nowhere")) << "only a well-formed open is sent";
    EXPECT_EQ(p.OpenSong(), "");
    EXPECT_EQ(p.Text(IDC_PLAY), "暂停");
    EXPECT_EQ(p.dlg().m_curPath, c.path);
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
      {"next at 0 with nothing open starts the first, not the second", 3, 0, false, true,
       {"open /m/a.mp3", "seek 300", "play", "volume 1000"}, 0},
      {"next with one song restarts it", 1, 0, true, true, {"seek 300", "play"}, 0},
      {"previous", 3, 2, true, false, {"close", "open /m/b.mp3", "seek 300", "play", "volume 1000"}, 1},
      {"previous at the first song restarts it", 3, 0, true, false,
       {"close", "open /m/a.mp3", "seek 300", "play", "volume 1000"}, 0},
      {"previous with one song restarts it", 1, 0, true, false, {"seek 300", "play"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Player p;
    for (const QString& s : kSongs) p.AddSong(s, 5000);
    p.Choose(kSongs.mid(0, c.songs));
    p.dlg().SendMci("close sound");
    p.dlg().m_curIndex = c.index;
    if (c.open) p.dlg().PlayItem(c.index);
    p.Tick(10);
    p.TakeLog();
    c.next ? p.dlg().OnNextSong() : p.dlg().OnPrevSong();
    EXPECT_EQ(p.TakeLog(), c.log);
    EXPECT_EQ(p.dlg().m_curIndex, c.newIndex);
    EXPECT_EQ(p.OpenSong(), kSongs[c.newIndex]);
  }
}

TEST(TrackSelection, NextKeepsTryingAFirstSongThatCannotOpen) {
  Player p;
  p.AddSong("/m/b.mp3", 5000);
  p.Choose({"/m/missing.mp3", "/m/b.mp3"});
  for (int i = 0; i < 3; ++i) {
    p.Tick(10);
    p.TakeLog();
    p.dlg().OnNextSong();
    EXPECT_EQ(p.TakeLog(), (Log{"open /m/missing.mp3"}));
    EXPECT_EQ(p.dlg().m_curIndex, 0);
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
