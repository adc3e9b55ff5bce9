// The session keeper's rules alone, over a real session writer in a folder of the test's own:
// which start takes the session over, when a write is due, what place a song that did not open
// keeps, and that a load overtaken by the user's own list is dropped.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "playback/session_keeper.h"
#include "support/temp_env.h"

namespace {

using State = SessionKeeper::State;

class SessionKeeperTest : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(m_folder.isValid()); }
  std::unique_ptr<SessionKeeper> Keeper() {
    return std::make_unique<SessionKeeper>(m_folder.path(), [this] { return m_songs; });
  }
  SessionStore Store() const { return SessionStore(m_folder.path()); }
  std::optional<PlaceRecord> Place() const {
    QFile f(Store().PlacePath());
    return f.open(QIODevice::ReadOnly) ? DecodePlace(f.readAll()) : std::nullopt;
  }
  static SessionKeeper::View View(int index, std::optional<qint64> ms, const char* caption = "暂停") {
    return {index, 3, ms, QString::fromUtf8(caption)};
  }

  QTemporaryDir m_folder;
  QList<PlaylistEntry> m_songs = {{"/m/one.mp3", ""}, {"/m/two.mp3", ""}, {"/m/three.mp3", ""}};
};

TEST_F(SessionKeeperTest, OnlyAStartThatListsSongsTakesTheSessionOver) {
  const struct {
    const char* name;
    bool listed, resume;
    State state;
  } cases[] = {
      {"songs listed", true, true, State::Keeping},
      {"songs listed, --no-resume", true, false, State::Keeping},
      {"nothing listed", false, true, State::Loading},
      {"nothing listed, --no-resume", false, false, State::Watching},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto keeper = Keeper();
    EXPECT_EQ(keeper->CurrentState(), State::Idle);
    keeper->Begin(c.listed, c.resume);
    EXPECT_EQ(keeper->CurrentState(), c.state);
    // Nothing is written but by a keeper that keeps.
    keeper->Keep(View(0, 310));
    keeper->Flush(5000);
    EXPECT_EQ(QFile::exists(Store().PlacePath()), c.state == State::Keeping);
    QFile::remove(Store().ListPath());
    QFile::remove(Store().PlacePath());
  }
  EXPECT_EQ(SessionKeeper({}, {}).CurrentState(), State::Off);
}

TEST_F(SessionKeeperTest, WritesWhenTheRowTheCaptionOrTenSecondsOfPlaceChanged) {
  auto keeper = Keeper();
  keeper->Begin(true, true);
  keeper->Keep(View(0, 310));
  ASSERT_TRUE(keeper->Flush(5000));
  ASSERT_EQ(Place(), (PlaceRecord{3, {0, 310}, "/m/one.mp3"}));
  const struct {
    const char* name;
    SessionKeeper::View view;
    bool written;
  } steps[] = {
      {"the place moved less than the step", View(0, 310 + SessionKeeper::kPlaceStepMs - 1), false},
      {"the place moved the step", View(0, 310 + SessionKeeper::kPlaceStepMs), true},
      {"the caption changed", View(0, 10310, "继续"), true},
      {"the row changed", View(1, 300, "继续"), true},
      {"nothing changed", View(1, 300, "继续"), false},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    QFile::remove(Store().PlacePath());
    keeper->Keep(step.view);
    ASSERT_TRUE(keeper->Flush(5000));
    EXPECT_EQ(QFile::exists(Store().PlacePath()), step.written);
  }
}

TEST_F(SessionKeeperTest, ASongThatDidNotOpenKeepsItsPlaceUntilOneOpensOrTheListChanges) {
  auto keeper = Keeper();
  keeper->Begin(true, true);
  keeper->Keep(View(0, 0));  // the list as listed: a list change clears a kept place
  keeper->KeepUnopenedPlace(1, 5000);
  keeper->Keep(View(1, std::nullopt, "播放"));
  keeper->Flush(5000);
  EXPECT_EQ(Place()->place, (SessionPlace{1, 5000}));
  keeper->Keep(View(2, std::nullopt, "播放"));  // another row: its start
  keeper->Flush(5000);
  EXPECT_EQ(Place()->place, (SessionPlace{2, 0}));
  keeper->Keep(View(1, 0));  // a song opened: the kept place is gone
  keeper->Keep(View(1, std::nullopt, "播放"));
  keeper->Flush(5000);
  EXPECT_EQ(Place()->place, (SessionPlace{1, 0}));
}

TEST_F(SessionKeeperTest, ALoadOvertakenByTheUsersListIsDropped) {
  ASSERT_TRUE(Store().SaveList({{"/m/kept.mp3", ""}}, {0, 4000}));
  for (const bool overtaken : {false, true}) {
    SCOPED_TRACE(overtaken ? "the list changed first" : "nothing changed first");
    auto keeper = Keeper();
    int loads = 0;
    QObject::connect(keeper.get(), &SessionKeeper::loaded, [&](const Session& s) {
      ++loads;
      EXPECT_EQ(s.place, (SessionPlace{0, 4000}));
      EXPECT_EQ(keeper->CurrentState(), State::Restoring);
      keeper->ListChanged();  // the window listing it: not the user's change
      keeper->Restored(View(0, std::nullopt, "继续"));
    });
    keeper->Begin(false, true);
    if (overtaken) keeper->ListChanged();
    ASSERT_TRUE(keeper->Flush(5000));
    QCoreApplication::processEvents();
    EXPECT_EQ(loads, overtaken ? 0 : 1);
    EXPECT_EQ(keeper->CurrentState(), State::Keeping);
  }
}

}  // namespace
