// A song change on a slow disk: the song starts at once, hotkeys act while its tags are still
// being read or its file still opens, and the spoken name and the media interface take the tags
// when they come. A read or an open held by a semaphore the test releases stands for the disk;
// the name's wait bound is the test's.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <semaphore>
#include <set>

#include "app/mpris_service.h"
#include "hotkeys/hotkey_event.h"
#include "playback/player_fixture.h"
#include "res/resources.h"
#include "support/test_tags.h"

namespace {

using xqtest::Player;
using xqtest::ToneFormat;
using Spoken = std::vector<std::u16string>;
using namespace std::chrono_literals;

// Reads of the songs in `slow` begin, then wait until the test lets them end.
struct SlowDisk {
  std::set<QString> slow;  // fixed before the window starts
  std::counting_semaphore<64> began{0};
  std::counting_semaphore<64> mayEnd{0};
  std::atomic<int> reading = 0;

  SongTags Read(const QString& path) {
    if (slow.count(path)) {
      ++reading;
      began.release();
      (void)mayEnd.try_acquire_for(std::chrono::seconds(20));  // a window that waits fails, not hangs
      --reading;
    }
    return ReadSongTags(path);
  }
};

// Opens a held read at the end of a test, before the window (and its reader) go.
struct Unblock {
  SlowDisk& disk;
  ~Unblock() { disk.mayEnd.release(8); }
};

struct SlowSongs {
  QTemporaryDir dir;
  QString a, b, c;
  SlowDisk disk;
  SlowSongs() {
    a = xqtest::WriteTaggedTone(dir.path(), "01 fast.mp3", ToneFormat::Mp3, {.title = "晴天", .artist = "歌手"}, 300);
    b = xqtest::WriteTaggedTone(dir.path(), "02 slow.mp3", ToneFormat::Mp3, {.title = "夜曲", .artist = "歌手"}, 300);
    c = xqtest::WriteTaggedTone(dir.path(), "03 next.mp3", ToneFormat::Mp3, {.title = "稻香"}, 300);
    disk.slow = {b};
  }
  xqtest::PlayerOptions Options() {
    return {.withSpeech = true,
            .songs = {{a, 60000}, {b, 60000}, {c, 60000}},
            .readSongTags = [this](const QString& path) { return disk.Read(path); }};
  }
};

TEST(SlowSongTags, HotkeysActWhileTheTagsAreReadAndTheNameAndMetadataTakeThemWhenTheyCome) {
  SlowSongs songs;
  ASSERT_FALSE(songs.a.isEmpty() || songs.b.isEmpty() || songs.c.isEmpty());
  QFile lyrics(songs.dir.filePath("02 slow.lrc"));
  ASSERT_TRUE(lyrics.open(QIODevice::WriteOnly));
  lyrics.write("[00:01.30]first line\n");
  lyrics.close();
  Player p(songs.Options());
  Unblock unblock{songs.disk};
  p.dlg().m_nameWait->setInterval(3600 * 1000);  // the tags come within the bound
  p.dlg().m_readLrc = 1;
  p.Choose({songs.a, songs.b, songs.c});
  MprisService media(&p.dlg());
  int changes = 0;
  QObject::connect(&p.dlg(), &CXQPlayerDlg::stateChanged, [&changes] { ++changes; });
  p.speech()->spoken.clear();
  p.TakeLog();

  p.dlg().RunAction(PlayerActionId::NextSong);
  ASSERT_TRUE(songs.disk.began.try_acquire_for(10s));
  // The song plays at once, named by its row until its tags come.
  EXPECT_EQ(p.OpenSong(), songs.b);
  EXPECT_EQ(p.Text(IDC_PLAY), "暂停");
  EXPECT_EQ(media.Metadata().value("xesam:title").toString(), "02 slow");
  EXPECT_FALSE(media.Metadata().contains("xesam:artist"));
  // A hotkey from the key source is carried out by the event loop while the read still waits.
  QCoreApplication::postEvent(&p.dlg(), new HotkeyEvent(static_cast<unsigned>(PlayerActionId::VolumeUp)));
  p.TakeLog();
  ASSERT_TRUE(xqtest::WaitFor([&] { return !p.device().log.empty(); }));
  EXPECT_EQ(p.TakeLog(), std::vector<std::string>{"volume 1015"});
  EXPECT_EQ(songs.disk.reading, 1);
  // A lyric line due meanwhile is shown, and said after the name.
  p.Tick(10);
  EXPECT_EQ(p.Text(IDC_LYRIC), "first line");
  EXPECT_TRUE(p.speech()->spoken.empty());

  changes = 0;
  songs.disk.mayEnd.release();
  ASSERT_TRUE(p.AwaitSongTags());
  EXPECT_EQ(p.speech()->spoken, (Spoken{u"夜曲, 歌手", u"first line"}));
  const QVariantMap metadata = media.Metadata();
  EXPECT_EQ(metadata.value("xesam:title").toString(), "夜曲");
  EXPECT_EQ(metadata.value("xesam:artist").toStringList(), QStringList{"歌手"});
  ASSERT_TRUE(xqtest::WaitFor([&] { return changes > 0; })) << "observers are told of the tags";
  EXPECT_EQ(p.dlg().Snapshot().tags.title, "夜曲");
}

// What the name and the media interface say when the tags are late, stale, or an answer comes first.
TEST(SlowSongTags, LateStaleOrOvertakenTags) {
  enum class Then { BoundPasses, MoveOn, AskNowPlaying, StepLyricsLater };
  const struct {
    const char* name;
    Then then;
    Spoken spoken;  // after the slow read has ended and everything settled
    const char* title;  // the media interface's title then
  } cases[] = {
      {"the bound passes: the row names it, the tags come to the media interface only",
       Then::BoundPasses, {u"02 slow"}, "夜曲"},
      {"the user moves on: the slow song's tags are dropped, the next song is named",
       Then::MoveOn, {u"稻香"}, "稻香"},
      {"an answer asked for meanwhile replaces the waiting name",
       Then::AskNowPlaying, {u"02 slow，已播放0分0秒，共1分0秒"}, "夜曲"},
      {"a lyric offset step's answer replaces it too", Then::StepLyricsLater, {u"歌词时间加"}, "夜曲"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SlowSongs songs;
    Player p(songs.Options());
    Unblock unblock{songs.disk};
    p.dlg().m_nameWait->setInterval(3600 * 1000);
    p.Choose({songs.a, songs.b, songs.c});
    MprisService media(&p.dlg());
    p.speech()->spoken.clear();

    p.dlg().RunAction(PlayerActionId::NextSong);
    ASSERT_TRUE(songs.disk.began.try_acquire_for(10s));
    switch (c.then) {
      case Then::BoundPasses:
        p.dlg().m_nameWait->start(0);
        ASSERT_TRUE(xqtest::WaitFor([&] { return !p.speech()->spoken.empty(); }));
        break;
      case Then::MoveOn:
        p.dlg().RunAction(PlayerActionId::NextSong);
        break;
      case Then::AskNowPlaying:
        p.dlg().RunAction(PlayerActionId::NowPlaying);
        break;
      case Then::StepLyricsLater:
        p.dlg().RunAction(PlayerActionId::LyricsLater);
        break;
    }
    songs.disk.mayEnd.release();
    ASSERT_TRUE(p.AwaitSongTags());
    // The slow read's answer was posted before the last one: it has been taken or dropped by now.
    EXPECT_EQ(p.speech()->spoken, c.spoken);
    EXPECT_EQ(media.Metadata().value("xesam:title").toString(), QString::fromUtf8(c.title));
    EXPECT_FALSE(p.dlg().m_nameWait->isActive());
  }
}

// The file itself opens slowly (a network share handing over a large tag): the window goes on, hotkeys
// act on the opening song at once, and the song starts with what they did once the file is ready.
TEST(SlowSongOpen, HotkeysActWhileTheSongOpensAndItStartsWithThem) {
  Player p(xqtest::PlayerOptions{.songs = {{"/m/a.mp3", 60000}, {"/m/b.mp3", 60000}}, .opensWait = true});
  p.Choose({"/m/a.mp3", "/m/b.mp3"});
  ASSERT_EQ(p.OpenSong(), "/m/a.mp3");
  p.device().heldOpens = true;
  p.TakeLog();

  p.dlg().RunAction(PlayerActionId::NextSong);
  EXPECT_EQ(p.TakeLog(), std::vector<std::string>{"close"});  // b's open waits on the disk
  for (const PlayerActionId action : {PlayerActionId::VolumeUp, PlayerActionId::PlayPause})
    QCoreApplication::postEvent(&p.dlg(), new HotkeyEvent(static_cast<unsigned>(action)));
  ASSERT_TRUE(xqtest::WaitFor([&] { return p.Text(IDC_PLAY) == "继续"; }));
  EXPECT_EQ(p.dlg().m_volume, 1015);
  EXPECT_EQ(p.dlg().QuerySound(u"mode"), "paused");
  for (int t = 0; t < 5; ++t) p.dlg().OnTimer();  // an opening song is neither ended nor unplayable
  EXPECT_EQ(p.dlg().m_curIndex, 1);

  p.device().mayOpen.release();
  ASSERT_TRUE(p.AwaitOpen());
  EXPECT_EQ(p.TakeLog(), (std::vector<std::string>{"open /m/b.mp3", "seek 300", "play", "volume 1000",
                                                   "volume 1015", "pause"}));
  EXPECT_EQ(p.fake().State(), SoundMode::Paused);
  EXPECT_EQ(p.Position(), 300);
  EXPECT_EQ(p.dlg().QuerySound(u"length"), "60000");
}

}  // namespace

// Stop while a song's file is still opening, and the open then fails: the stop stands (the next
// tick does not pass on to the next song, which would play).
TEST(SlowSongOpen, StopDuringAnOpenThatFailsStands) {
  Player p(xqtest::PlayerOptions{.songs = {{"/m/a.mp3", 60000}, {"/m/c.mp3", 60000}}, .opensWait = true});
  p.Choose({"/m/a.mp3", "/m/gone.mp3", "/m/c.mp3"});
  p.device().heldOpens = true;
  p.dlg().OnNextSong();  // gone.mp3's open waits on the disk
  p.dlg().OnStop();
  p.device().mayOpen.release();
  ASSERT_TRUE(p.AwaitOpen());
  for (int t = 0; t < 5; ++t) p.Tick(100);
  EXPECT_EQ(p.dlg().m_curIndex, 1);
  EXPECT_FALSE(p.fake().IsOpen());
  EXPECT_EQ(p.Text(IDC_PLAY), QString::fromUtf16(CXQPlayerDlg::kCaptionPlay));
}
