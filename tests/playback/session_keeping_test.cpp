// The last session in the player window, offscreen over the fake sound device: it comes back at
// start paused where it stood, it is written as it changes and no more often than that, songs given
// replace it, --no-resume leaves it alone, and a missing song or damaged files never stop a start.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "playback/player_fixture.h"
#include "playback/session_store.h"
#include "platform/registry/atomic_file.h"
#include "res/resources.h"

inline void PrintTo(const PlaceRecord& r, std::ostream* os) {
  *os << "{songs " << r.songs << ", index " << r.place.index << ", position " << r.place.positionMs
      << ", " << r.path.toStdString() << '}';
}

namespace {

using xqtest::Player;
using xqtest::PlayerOptions;
using Log = std::vector<std::string>;

const std::vector<std::pair<QString, int>> kKeptSongs = {
    {"/m/one.mp3", 60000}, {"/m/two.mp3", 60000}, {"/m/three.mp3", 60000}};

class SessionKeeping : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(m_folder.isValid()); }

  PlayerOptions Options(QStringList arguments, bool withSpeech = false) const {
    PlayerOptions options;
    options.arguments = QStringList{"xqplayer"} + arguments;
    options.songs = kKeptSongs;
    options.sessionFolder = m_folder.path();
    options.withSpeech = withSpeech;
    return options;
  }
  SessionStore Store() const { return SessionStore(m_folder.path()); }
  QByteArray Bytes(const QString& path) const {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  std::optional<PlaceRecord> Place() const { return DecodePlace(Bytes(Store().PlacePath())); }
  QStringList ListedPaths() const {
    QStringList paths;
    for (const PlaylistEntry& e : DecodeSessionList(Bytes(Store().ListPath())).value_or(QList<PlaylistEntry>{}))
      paths << e.path;
    return paths;
  }

  QTemporaryDir m_folder;
};

// Three songs, the second some way in, the player ended by each way out: the next start without
// songs has the list, and the second song open and paused at its place; Space plays on from there.
TEST_F(SessionKeeping, ComesBackPausedWhereItStood) {
  struct Way {
    const char* name;
    std::function<void(CXQPlayerDlg&)> end;
  } const ways[] = {
      // The close box, a termination signal and a newer copy all ask the dialog to close.
      {"close request", [](CXQPlayerDlg& d) { d.reject(); }},
      {"quit key", [](CXQPlayerDlg& d) { d.OnQuit(); }},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    QFile::remove(Store().ListPath());
    QFile::remove(Store().PlacePath());
    {
      Player first(Options({"/m/one.mp3", "/m/two.mp3", "/m/three.mp3"}));
      first.dlg().OnNextSong();
      for (int i = 0; i < 20; ++i) first.Tick(1000);
      first.fake().Advance(250);  // between two ticks: the end reads the place afresh
      ASSERT_EQ(first.Position(), 20550);
      way.end(first.dlg());
    }

    Player next(Options({}, /*withSpeech=*/true));
    EXPECT_EQ(next.Rows(), (QStringList{"one", "two", "three"}));
    EXPECT_EQ(next.Playlist(), (QStringList{"/m/one.mp3", "/m/two.mp3", "/m/three.mp3"}));
    EXPECT_EQ(next.dlg().m_curIndex, 1);
    // Through the channel's own commands, silenced while it must play to be paused.
    EXPECT_EQ(next.TakeLog(), (Log{"open /m/two.mp3", "volume 0", "seek 20550", "play", "pause",
                                   "volume 1000"}));
    EXPECT_EQ(next.fake().State(), SoundMode::Paused);
    EXPECT_EQ(next.Position(), 20550);
    EXPECT_EQ(next.Text(IDC_PLAY), QString::fromUtf16(CXQPlayerDlg::kCaptionResume));
    next.dlg().OnNowPlaying();
    ASSERT_FALSE(next.speech()->spoken.empty());
    EXPECT_EQ(next.speech()->spoken.back(), u"two，已播放0分20秒，共1分0秒");

    next.dlg().OnPlayPause();
    EXPECT_EQ(next.TakeLog(), (Log{"resume"}));
    next.Tick(1000);
    EXPECT_EQ(next.Position(), 21550);
    EXPECT_EQ(next.Text(IDC_PLAY), QString::fromUtf16(CXQPlayerDlg::kCaptionPause));
  }
}

// Where a song opens: its place, or its start for a place at or past its end.
TEST_F(SessionKeeping, APlacePastTheEndIsTheStart) {
  const struct {
    qint64 place;
    const char* seek;
  } cases[] = {{59999, "seek 59999"}, {60000, "seek 0"}, {90000, "seek 0"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.place);
    ASSERT_TRUE(Store().SaveList({{"/m/one.mp3", ""}}, {0, c.place}));
    Player p(Options({}));
    const Log log = p.TakeLog();
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log[2], c.seek);
    EXPECT_EQ(p.fake().State(), SoundMode::Paused);
  }
}

// Written when the list, the song or the play state changes, and while playing every 10 s of place:
// a crash loses less than 10 s, and a playing song is not written at every tick.
TEST_F(SessionKeeping, IsWrittenAsItChanges) {
  Player p(Options({"/m/one.mp3", "/m/two.mp3", "/m/three.mp3"}));
  p.Tick();
  EXPECT_EQ(ListedPaths(), (QStringList{"/m/one.mp3", "/m/two.mp3", "/m/three.mp3"}));
  EXPECT_EQ(Place(), (PlaceRecord{3, {0, 310}, "/m/one.mp3"}));

  int writes = 0;
  std::optional<FileStamp> stamp = StampOf(Store().PlacePath());
  for (int i = 0; i < 25; ++i) {
    p.Tick(1000);
    const std::optional<FileStamp> now = StampOf(Store().PlacePath());
    if (!(now == stamp)) ++writes;
    stamp = now;
    EXPECT_LT(p.Position() - Place()->place.positionMs, SessionKeeper::kPlaceStepMs)
        << "at " << p.Position();
  }
  EXPECT_EQ(writes, 2);
  EXPECT_EQ(Place()->place.positionMs, 20310);

  struct Step {
    const char* name;
    std::function<void(Player&)> act;
    int songs, index;
    const char* path;
  } const steps[] = {
      {"pause", [](Player& p) { p.dlg().OnPlayPause(); }, 3, 0, "/m/one.mp3"},
      {"resume", [](Player& p) { p.dlg().OnPlayPause(); }, 3, 0, "/m/one.mp3"},
      {"stop", [](Player& p) { p.dlg().OnStop(); }, 3, 0, "/m/one.mp3"},
      {"next song", [](Player& p) { p.dlg().OnNextSong(); }, 3, 1, "/m/two.mp3"},
      {"a seek of 10 s or more", [](Player& p) { p.dlg().SeekTo(12000); }, 3, 1, "/m/two.mp3"},
      {"a new choice", [](Player& p) { p.Choose({"/m/three.mp3", "/m/one.mp3"}); }, 2, 0, "/m/three.mp3"},
      {"a cancelled choice empties the list", [](Player& p) { p.ChooseCancelled(); }, 0, 0, ""},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    const std::optional<FileStamp> before = StampOf(Store().PlacePath());
    step.act(p);
    p.Tick();
    EXPECT_FALSE(StampOf(Store().PlacePath()) == before) << "not written";
    const qint64 position = step.songs == 0 ? 0 : p.Position();
    EXPECT_EQ(Place(), (PlaceRecord{step.songs, {step.index, position}, step.path}));
    EXPECT_EQ(ListedPaths().size(), step.songs);
    // Nothing changed since: no further write.
    const std::optional<FileStamp> written = StampOf(Store().PlacePath());
    p.Tick();
    EXPECT_TRUE(StampOf(Store().PlacePath()) == written) << "written again without a change";
  }
}

TEST_F(SessionKeeping, SongsGivenReplaceItAndNoResumeStartsEmpty) {
  ASSERT_TRUE(Store().SaveList({{"/m/one.mp3", ""}, {"/m/two.mp3", "Two"}}, {1, 4000}));
  const QByteArray list = Bytes(Store().ListPath()), place = Bytes(Store().PlacePath());
  {
    // Empty, and the kept session stays as it was until this run's list changes.
    Player p(Options({"--no-resume"}));
    EXPECT_TRUE(p.Rows().isEmpty());
    EXPECT_TRUE(p.TakeLog().empty());
    p.Tick();
    p.dlg().OnQuit();
    EXPECT_EQ(Bytes(Store().ListPath()), list);
    EXPECT_EQ(Bytes(Store().PlacePath()), place);
  }
  {
    Player p(Options({"--no-resume"}));
    p.Choose({"/m/three.mp3"});
    p.Tick();
    EXPECT_EQ(ListedPaths(), QStringList{"/m/three.mp3"});
  }
  {
    Player p(Options({"/m/two.mp3", "/m/one.mp3"}));
    EXPECT_EQ(p.Rows(), (QStringList{"two", "one"}));
    EXPECT_EQ(p.OpenSong(), "/m/two.mp3");
    EXPECT_EQ(p.fake().State(), SoundMode::Playing);
    p.dlg().reject();
  }
  Player p(Options({}));
  EXPECT_EQ(p.Rows(), (QStringList{"two", "one"}));
  EXPECT_EQ(p.OpenSong(), "/m/two.mp3");
  EXPECT_EQ(p.fake().State(), SoundMode::Paused);
}

// A song gone missing since stays in the list, current but unopened, and keeps its place for when
// it is back; the start plays nothing. The play button then tries it and passes over it as it does
// any song that cannot open.
TEST_F(SessionKeeping, AMissingSongStaysInTheList) {
  ASSERT_TRUE(Store().SaveList({{"/m/one.mp3", ""}, {"/m/gone.mp3", ""}, {"/m/three.mp3", ""}},
                               {1, 5000}));
  Player p(Options({}));
  EXPECT_EQ(p.Rows(), (QStringList{"one", "gone", "three"}));
  EXPECT_EQ(p.dlg().m_curIndex, 1);
  EXPECT_EQ(p.TakeLog(), Log{"open /m/gone.mp3"});
  EXPECT_EQ(p.Text(IDC_PLAY), QString::fromUtf16(CXQPlayerDlg::kCaptionPlay));
  for (int i = 0; i < 3; ++i) p.Tick(1000);
  EXPECT_FALSE(p.fake().IsOpen());
  EXPECT_EQ(p.dlg().m_curIndex, 1);
  p.dlg().SaveSession();
  EXPECT_EQ(Place(), (PlaceRecord{3, {1, 5000}, "/m/gone.mp3"}));

  p.dlg().OnPlayPause();
  p.Tick();
  EXPECT_EQ(p.OpenSong(), "/m/three.mp3");
  EXPECT_EQ(p.fake().State(), SoundMode::Playing);
}

// A damaged session never stops a start: it is moved aside, said once by ear as well as logged,
// and the player starts empty. Only the newest few broken copies are kept.
TEST_F(SessionKeeping, ADamagedSessionStartsEmpty) {
  const auto damage = [&] {
    QDir().mkpath(m_folder.path());
    for (const QString& path : {Store().ListPath(), Store().PlacePath()}) {
      QFile f(path);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write("#EXTM3U\n/m/one.mp3\n/m/tw");
    }
  };
  damage();
  Player p(Options({}, /*withSpeech=*/true));
  EXPECT_TRUE(p.Rows().isEmpty());
  EXPECT_TRUE(p.TakeLog().empty());
  EXPECT_EQ(QDir(m_folder.path()).entryList({"*.broken-*"}).size(), 2);
  ASSERT_TRUE(p.speech());
  EXPECT_EQ(std::count(p.speech()->spoken.begin(), p.speech()->spoken.end(),
                       std::u16string(u"上次的歌单已损坏，未能恢复")),
            1);
  p.Tick();
  EXPECT_FALSE(QFile::exists(Store().PlacePath()));
  p.Choose({"/m/one.mp3"});
  p.Tick();
  EXPECT_EQ(ListedPaths(), QStringList{"/m/one.mp3"});

  for (int i = 0; i < SessionStore::kBrokenCopiesKept + 2; ++i) {
    damage();
    Player again(Options({}));
  }
  EXPECT_EQ(QDir(m_folder.path()).entryList({"session.m3u8.broken-*"}).size(),
            SessionStore::kBrokenCopiesKept);
  EXPECT_EQ(QDir(m_folder.path()).entryList({"session.place.broken-*"}).size(),
            SessionStore::kBrokenCopiesKept);
}

// A command line that lists nothing (an empty folder, a playlist that cannot be read) does not
// take the session over: the kept files stay byte for byte, whatever the run does meanwhile.
TEST_F(SessionKeeping, AStartThatListsNothingLeavesItAsItWas) {
  ASSERT_TRUE(Store().SaveList({{"/m/one.mp3", ""}, {"/m/two.mp3", "Two"}}, {1, 4000}));
  const QByteArray list = Bytes(Store().ListPath()), place = Bytes(Store().PlacePath());
  QTemporaryDir empty;
  ASSERT_TRUE(empty.isValid());
  for (const QString& given : {empty.path(), m_folder.filePath("missing.m3u8")}) {
    SCOPED_TRACE(given.toStdString());
    Player p(Options({given}));
    EXPECT_TRUE(p.Rows().isEmpty());
    p.Tick(1000);
    p.dlg().OnQuit();
    EXPECT_EQ(Bytes(Store().ListPath()), list);
    EXPECT_EQ(Bytes(Store().PlacePath()), place);
  }
}

// The song brought back starts as any song does: its tags and its embedded lyrics come.
TEST_F(SessionKeeping, TheSongBroughtBackHasItsTagsAndLyrics) {
  // Tags are read from a file that exists.
  const QString one = m_folder.filePath("one.mp3"), two = m_folder.filePath("two.mp3");
  for (const QString& path : {one, two}) QFile(path).open(QIODevice::WriteOnly);
  ASSERT_TRUE(Store().SaveList({{one, ""}, {two, ""}}, {1, 4000}));
  PlayerOptions options = Options({});
  options.songs = {{one, 60000}, {two, 60000}};
  options.readSongTags = [two](const QString& path) {
    SongTags tags;
    if (path == two) {
      tags.title = "Second";
      tags.artists = {"Someone"};
      tags.lrcText = "[00:01.00]a line of the song\n";
    }
    return tags;
  };
  Player p(options);
  ASSERT_TRUE(p.AwaitSongTags());
  ASSERT_NE(p.dlg().m_songInfo.Tags(), nullptr);
  EXPECT_EQ(p.dlg().m_songInfo.Tags()->title, "Second");
  EXPECT_EQ(p.dlg().CurrentSongSpokenName(), "Second, Someone");
  EXPECT_TRUE(p.dlg().m_lrcText.contains("a line of the song"));
  EXPECT_EQ(p.fake().State(), SoundMode::Paused);
}

}  // namespace
