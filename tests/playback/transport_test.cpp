// Play/pause/resume, stop, rewind, fast forward and the volume steps, with their captions.
#include <gtest/gtest.h>

#include <functional>

#include "platform/registry/registry_store.h"
#include "playback/player_fixture.h"
#include "res/resources.h"

namespace {

using xqtest::Player;
using Log = std::vector<std::string>;

int StoredVolume() {
  int32_t value = -1;
  return xqtest::Settings().ReadRegInt("Volume", &value) ? value : -1;
}

TEST(Transport, PlayPauseStopFollowTheSongWithTheirCaptions) {
  Player p;
  p.AddSong("/m/a.mp3", 10000);
  p.Choose({"/m/a.mp3"});
  p.Tick(1000);
  p.TakeLog();
  struct Step {
    const char* name;
    void (CXQPlayerDlg::*command)();
    Log log;
    const char* caption;
    SoundMode mode;
    int64_t position;  // after the command and 500 ms more
  } steps[] = {
      {"pause", &CXQPlayerDlg::OnPlayPause, {"pause"}, "继续", SoundMode::Paused, 1300},
      {"resume", &CXQPlayerDlg::OnPlayPause, {"resume"}, "暂停", SoundMode::Playing, 1800},
      {"stop", &CXQPlayerDlg::OnStop, {"seek 300"}, "播放", SoundMode::Stopped, 300},
      {"play after stop starts at 300", &CXQPlayerDlg::OnPlayPause, {"seek 300", "play"}, "暂停",
       SoundMode::Playing, 800},
      {"stop while paused", &CXQPlayerDlg::OnStop, {"seek 300"}, "播放", SoundMode::Stopped, 300},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    (p.dlg().*s.command)();
    EXPECT_EQ(p.TakeLog(), s.log);
    EXPECT_EQ(p.Text(IDC_PLAY), QString::fromUtf8(s.caption));
    EXPECT_EQ(p.fake().State(), s.mode);
    p.Tick(500);
    EXPECT_EQ(p.Position(), s.position);
  }
}

TEST(Transport, PlayWithNothingOpenStartsTheCurrentSong) {
  Player p;
  p.dlg().OnPlayPause();  // nothing chosen yet: an empty list, nothing happens
  EXPECT_EQ(p.TakeLog(), Log{});
  EXPECT_EQ(p.Text(IDC_PLAY), "播放");
  EXPECT_EQ(p.Text(IDC_LYRIC), "LRC歌词显示区域");

  p.AddSong("/m/a.mp3", 5000);
  p.AddSong("/m/b.mp3", 5000);
  p.Choose({"/m/a.mp3", "/m/b.mp3"});
  p.Tick(10);  // next relies on a length read by a tick
  p.dlg().OnNextSong();
  p.dlg().SendMci("close sound");
  p.TakeLog();
  p.dlg().OnPlayPause();
  EXPECT_EQ(p.OpenSong(), "/m/b.mp3");
  EXPECT_EQ(p.Text(IDC_PLAY), "暂停");
}

TEST(Transport, RewindAndFastForwardAreNotClamped) {
  Player p;
  p.AddSong("/m/a.mp3", 10000);
  p.Choose({"/m/a.mp3"});
  p.Tick(700);  // at 1000
  p.TakeLog();
  p.dlg().OnRewind();
  EXPECT_EQ(p.TakeLog(), (Log{"seek -2000", "play"}));
  EXPECT_EQ(QStringView(p.dlg().m_mciBuf), u"seek sound to -2000") << "the command is composed there";
  EXPECT_EQ(p.Position(), 0);

  p.dlg().SendMci("seek sound to 9000");
  p.TakeLog();
  p.dlg().OnFastForward();
  EXPECT_EQ(p.TakeLog(), (Log{"seek 12000", "play"}));

  // On a paused song both leave it playing while the caption still reads "继续"; the next
  // play/pause then finds it playing and pauses it.
  p.dlg().SendMci("seek sound to 5000");
  p.dlg().SendMci("play sound");
  p.dlg().OnPlayPause();
  ASSERT_EQ(p.Text(IDC_PLAY), "继续");
  p.dlg().OnFastForward();
  EXPECT_EQ(p.fake().State(), SoundMode::Playing);
  EXPECT_EQ(p.Position(), 8000);
  EXPECT_EQ(p.Text(IDC_PLAY), "继续");
  p.TakeLog();
  p.dlg().OnPlayPause();
  EXPECT_EQ(p.TakeLog(), Log{"pause"});
  EXPECT_EQ(p.Text(IDC_PLAY), "继续");
}

// A song any seek into ends at once, whatever its format (the fake's song that cannot seek): it
// plays from its very start instead of the start place, rewind and fast forward say they cannot
// move and leave it playing where it was, stop and repeat one take it back to its start.
TEST(Transport, ASongThatCannotSeekPlaysFromItsStartAndSaysItCannotMove) {
  Player p(true);
  p.fake().AddSongThatCannotSeek(u"/m/a.ogg", 10000);
  p.Choose({"/m/a.ogg"});
  EXPECT_EQ(p.TakeLog(), (Log{"open /m/a.ogg", "seek 300", "seek 0", "play", "volume 1000"}));
  p.Tick(5000);
  p.speech()->spoken.clear();
  struct Step {
    const char* name;
    std::function<void()> command;
    Log log;
    std::vector<std::u16string> spoken;
    SoundMode mode;
    int64_t position;  // after the command and 500 ms more
  } steps[] = {
      {"fast forward", [&] { p.dlg().OnFastForward(); }, {"seek 8000"}, {u"无法快进"},
       SoundMode::Playing, 5500},
      {"rewind", [&] { p.dlg().OnRewind(); }, {"seek 2500"}, {u"无法快退"}, SoundMode::Playing, 6000},
      {"position from outside", [&] { p.dlg().SeekTo(1000); }, {"seek 1000"}, {},
       SoundMode::Playing, 6500},
      {"stop", [&] { p.dlg().OnStop(); }, {"seek 300", "seek 0"}, {}, SoundMode::Stopped, 0},
      {"play", [&] { p.dlg().OnPlayPause(); }, {"seek 300", "seek 0", "play"}, {},
       SoundMode::Playing, 500},
      {"repeat one at the end", [&] {
         p.dlg().m_playMode = kPlayRepeatOne;
         p.Tick(9500);
       },
       {"seek 300", "seek 0", "seek 300", "seek 0", "play", "volume 1000"}, {}, SoundMode::Playing,
       500},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    s.command();
    EXPECT_EQ(p.TakeLog(), s.log);
    EXPECT_EQ(p.speech()->spoken, s.spoken);
    p.speech()->spoken.clear();
    EXPECT_EQ(p.fake().State(), s.mode);
    p.Tick(500);
    EXPECT_EQ(p.Position(), s.position);
  }
}

TEST(Transport, VolumeStepsFromTheDeviceVolume) {
  struct Case {
    const char* name;
    int deviceVolume;  // -1: nothing open
    bool up;
    const char* sent;  // "" nothing reaches the device
    int kept;          // m_volume and the stored "Volume"
  } cases[] = {
      {"down", 500, false, "volume 485", 485},
      {"down to the floor", 20, false, "volume 5", 10},
      {"down below zero", 10, false, "volume -5", 10},
      {"up", 500, true, "volume 515", 515},
      {"up past 1000", 1000, true, "volume 1015", 1015},
      {"down with nothing open", -1, false, "", 10},
      {"up with nothing open", -1, true, "", 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Player p;
    if (c.deviceVolume >= 0) {
      p.AddSong("/m/a.mp3", 10000);
      p.Choose({"/m/a.mp3"});
      p.dlg().SendMci(QString("setaudio sound volume to %1").arg(c.deviceVolume));
    }
    p.TakeLog();
    c.up ? p.dlg().OnVolumeUp() : p.dlg().OnVolumeDown();
    EXPECT_EQ(p.TakeLog(), *c.sent ? Log{c.sent} : Log{});
    EXPECT_EQ(p.dlg().m_volume, c.kept);
    EXPECT_EQ(StoredVolume(), c.kept);
  }
}

TEST(Transport, TheStoredVolumeGoesToEachNewSong) {
  Player p;
  p.AddSong("/m/a.mp3", 10000);
  p.AddSong("/m/b.mp3", 10000);
  p.Choose({"/m/a.mp3", "/m/b.mp3"});
  p.dlg().OnVolumeUp();  // 1015
  p.dlg().m_volume = 3;
  p.Tick(10);  // PlayItem reads the stored value again
  p.TakeLog();
  p.dlg().OnNextSong();
  EXPECT_EQ(p.TakeLog(), (Log{"close", "open /m/b.mp3", "seek 300", "play", "volume 1015"}));
  EXPECT_EQ(p.dlg().m_volume, 1015);
}

}  // namespace
