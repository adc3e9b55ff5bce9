// Stations and songs on the network as the window meets them, offscreen over the fake sound
// device: what is said of a station, the seeks it cannot take, and an address that cannot open.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>
#include <vector>

#include "app/player_actions.h"
#include "playback/player_fixture.h"
#include "res/resources.h"

namespace {

using xqtest::Player;
using Spoken = std::vector<std::u16string>;

constexpr char kStation[] = "http://user:pw@radio.example.org:8000/live?key=k";
constexpr char kSong[] = "/music/after.mp3";

// A live station the fake plays (its length only bounds the fake's clock), named in a list.
StreamState LiveStation(const char16_t* title) {
  StreamState s;
  s.address = s.live = true;
  s.seekable = false;
  s.station = u"Test Radio";
  s.title = title;
  return s;
}

struct StationPlayer : Player {
  StationPlayer() : Player(true) {
    AddSong(kStation, 24 * 3600 * 1000);
    AddSong(kSong, 60000);
    device().stream = LiveStation(u"First Song");
    Choose({kStation, kSong});
    speech()->spoken.clear();
  }
};

TEST(Station, IsListedAndSaidByItsNameTitleAndTimePlayed) {
  StationPlayer p;
  EXPECT_EQ(p.Rows(), QStringList({"radio.example.org:8000/live", "after"}));
  p.Tick(65000);  // started at 300 ms
  p.speech()->spoken.clear();
  p.dlg().RunAction(PlayerActionId::NowPlaying);
  EXPECT_EQ(p.speech()->spoken, Spoken{u"Test Radio，正在播放First Song，已播放1分5秒"});

  // A station that gives no name of its own is said by its row.
  p.device().stream.station.clear();
  p.device().stream.title.clear();
  p.speech()->spoken.clear();
  p.dlg().RunAction(PlayerActionId::NowPlaying);
  EXPECT_EQ(p.speech()->spoken, Spoken{u"radio.example.org:8000/live，已播放1分5秒"});
}

// The window shows how long a station has played; a song with a length shows none, and the tick
// does not ask the channel for a file's stream at all.
TEST(Station, TheWindowShowsHowLongItHasPlayed) {
  StationPlayer p;
  p.Tick(65000);
  EXPECT_EQ(p.Text(IDC_PLAYTIME), "已播放 1:05");
  p.Tick(1000);
  EXPECT_EQ(p.Text(IDC_PLAYTIME), "已播放 1:06");
  p.dlg().OnNextSong();
  p.Tick();
  EXPECT_EQ(p.OpenSong(), kSong);
  EXPECT_EQ(p.Text(IDC_PLAYTIME), "");
  p.device().streamQueries = 0;
  for (int i = 0; i < 5; ++i) p.Tick(1000);
  EXPECT_EQ(p.device().streamQueries, 0);
}

TEST(Station, RewindAndFastForwardSayItCannotSeek) {
  StationPlayer p;
  p.Tick(5000);
  p.TakeLog();
  for (PlayerActionId action : {PlayerActionId::FastForward, PlayerActionId::Rewind}) {
    p.speech()->spoken.clear();
    p.dlg().RunAction(action);
    EXPECT_EQ(p.speech()->spoken, Spoken{u"电台不能快进或快退"});
  }
  EXPECT_EQ(p.TakeLog(), std::vector<std::string>{}) << "no seek reached the device";
  // A song on a server without ranges has a length but cannot seek either.
  p.device().stream.live = false;
  p.speech()->spoken.clear();
  p.dlg().RunAction(PlayerActionId::FastForward);
  EXPECT_EQ(p.speech()->spoken, Spoken{u"这个地址不能快进或快退"});
}

TEST(Station, NewTitlesAreShownAndReadByTheReadLyricsSetting) {
  for (int readLyrics : {0, 1}) {
    SCOPED_TRACE(readLyrics);
    StationPlayer p;
    p.dlg().m_readLrc = readLyrics;
    p.Tick();
    EXPECT_EQ(p.Text(IDC_LYRIC), "First Song");
    p.device().stream.title = u"Second Song";
    p.Tick();
    p.Tick();
    EXPECT_EQ(p.Text(IDC_LYRIC), "Second Song");
    EXPECT_EQ(p.dlg().Snapshot().stream.title, u"Second Song");
    Spoken lines;
    for (const std::u16string& said : p.speech()->spoken)
      if (said.find(u"Song") != std::u16string::npos) lines.push_back(said);
    EXPECT_EQ(lines, readLyrics ? (Spoken{u"First Song", u"Second Song"}) : Spoken{});
  }
}

TEST(Station, BufferingAndALostConnectionAreSaidOnce) {
  StationPlayer p;
  p.device().stream.buffering = true;
  p.Tick();
  p.Tick();
  p.device().stream.buffering = false;
  p.device().stream.reconnecting = true;
  p.Tick();
  p.Tick();
  Spoken notices;
  for (const std::u16string& said : p.speech()->spoken)
    if (said.find(u"Song") == std::u16string::npos) notices.push_back(said);
  EXPECT_EQ(notices, (Spoken{u"正在缓冲", u"连接中断，正在重新连接"}));
}

TEST(Station, AnAddressThatCannotOpenIsPassedOverWithItsReason) {
  struct Case {
    OpenFailure failure;
    const char16_t* said;
  } cases[] = {
      {OpenFailure::CannotConnect, u"dead.example.org/x：无法连接服务器"},
      {OpenFailure::NotFound, u"dead.example.org/x：服务器上没有这个地址"},
      {OpenFailure::TimedOut, u"dead.example.org/x：服务器没有应答"},
  };
  for (const Case& c : cases) {
    Player p(true);
    p.AddSong(kSong, 60000);
    p.device().opensWait = true;
    p.device().failure = c.failure;
    p.Choose({"http://u:secret@dead.example.org/x?token=t", kSong});
    p.Tick();
    p.Tick();
    EXPECT_EQ(p.OpenSong(), kSong) << "the next song plays";
    bool told = false;
    for (const std::u16string& said : p.speech()->spoken) {
      told = told || said == c.said;
      EXPECT_EQ(said.find(u"secret"), std::u16string::npos);
      EXPECT_EQ(said.find(u"token"), std::u16string::npos);
    }
    EXPECT_TRUE(told) << QString::fromStdU16String(c.said).toStdString();
  }
}

TEST(Station, ARefusedSchemeIsLeftOutAndSaid) {
  Player p(true);
  p.AddSong(kSong, 60000);
  p.Choose({"ftp://files.example.org/a.mp3", kSong});
  QApplication::processEvents();
  EXPECT_EQ(p.Playlist(), QStringList({kSong}));
  bool told = false;
  for (const std::u16string& said : p.speech()->spoken)
    told = told || said == u"不能播放 ftp 地址：ftp://files.example.org/a.mp3";
  EXPECT_TRUE(told);
}

// A station's list given as an address is fetched when its row starts (off the window's thread)
// and read as a list on disk is: its songs take the row and the first plays. A list that does not
// come, or lists nothing playable, is passed over with its reason; an HLS list is one station.
TEST(Station, AListGivenAsAnAddressIsFetchedAndItsSongsPlay) {
  constexpr char kList[] = "http://radio.example.org/listen/station.pls?key=k";
  struct Case {
    const char* name;
    FetchedText fetched;
    QStringList rows;      // the list once the fetch has come
    const char* opened;    // the song open then; empty: the row was passed over to kSong
    const char16_t* said;  // said of the row passed over; null: nothing
  } cases[] = {
      {"a station's .pls",
       {"[playlist]\nFile1=http://radio.example.org:8000/live\nTitle1=Test Radio\n"
        "File2=backup.mp3\nFile3=gopher://x/y\nFile4=http://radio.example.org/listen/station.pls\n"
        "NumberOfEntries=4\n"},
       {"Test Radio", "radio.example.org/listen/backup.mp3", "after"},
       "http://radio.example.org:8000/live",
       nullptr},
      {"an HLS list is one station",
       {"#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2,\nseg0.ts\n"},
       {"radio.example.org/listen/station.pls", "after"},
       kList,
       nullptr},
      {"a list that cannot be fetched",
       {"", OpenFailure::NotFound},
       {"radio.example.org/listen/station.pls", "after"},
       "",
       u"radio.example.org/listen/station.pls：服务器上没有这个地址"},
      {"a list of nothing playable",
       {"<html>not a list</html>\n"},
       {"radio.example.org/listen/station.pls", "after"},
       "",
       u"radio.example.org/listen/station.pls：无法播放"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<QString> asked;
    PlayerOptions options;
    options.withSpeech = true;
    options.fetchAddress = [&c, &asked](const QString& address) {
      asked.push_back(address);
      return c.fetched;
    };
    Player p(options);
    p.AddSong("http://radio.example.org:8000/live", 24 * 3600 * 1000);
    p.AddSong(kList, 24 * 3600 * 1000);
    p.AddSong(kSong, 60000);
    p.dlg().OpenFiles({kList, kSong});  // as from the command line: nothing is open meanwhile
    ASSERT_TRUE(xqtest::WaitFor([&] {
      p.Tick();
      return !p.OpenSong().isEmpty();
    }));
    EXPECT_EQ(asked, std::vector<QString>{kList}) << "fetched once, not again from its own songs";
    EXPECT_EQ(p.Rows(), c.rows);
    EXPECT_EQ(p.OpenSong(), QString(*c.opened ? c.opened : kSong));
    bool told = c.said == nullptr;
    for (const std::u16string& said : p.speech()->spoken) {
      if (c.said) told = told || said == c.said;
      EXPECT_EQ(said.find(u"key=k"), std::u16string::npos);
    }
    EXPECT_TRUE(told);
  }
}

// Stop while the list is fetched means silence: its songs are listed and wait for play.
TEST(Station, StopWhileAListIsFetchedKeepsSilence) {
  constexpr char kList[] = "http://radio.example.org/station.m3u";
  // The fetch is held until the stop has been given: the stop comes while it is under way.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> asked = false;
  PlayerOptions options;
  options.fetchAddress = [released, &asked](const QString&) {
    asked = true;
    released.wait();
    return FetchedText{"http://radio.example.org/live\n"};
  };
  Player p(options);
  p.AddSong("http://radio.example.org/live", 24 * 3600 * 1000);
  p.dlg().OpenFiles({kList});
  const bool fetching = xqtest::WaitFor([&] { return asked.load(); });
  p.dlg().OnStop();
  release.set_value();
  ASSERT_TRUE(fetching) << "the list's row never started";
  ASSERT_TRUE(xqtest::WaitFor([&] { return p.Rows() == QStringList{"radio.example.org/live"}; }));
  p.Tick();
  EXPECT_FALSE(p.fake().IsOpen());
  p.dlg().OnPlayPause();
  p.Tick();
  EXPECT_EQ(p.OpenSong(), "http://radio.example.org/live");
}

}  // namespace
