// The named action table (names are a promise to users and scripts) and the window's change
// signal that observers follow.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <string>
#include <string_view>
#include <vector>

#include "app/player_actions.h"
#include "playback/player_fixture.h"
#include "res/resources.h"

namespace {

using xqtest::Player;

TEST(PlayerActions, NamesAreTheStableOnesInIdOrderAndFoundBothWays) {
  // A name's position here is the id it must have, so an entry put in or moved shifts the expected
  // ids of those after it.
  const std::vector<std::string_view> names = {
      "fast-forward", "rewind", "volume-up", "volume-down", "choose-files", "play-mode",
      "quit", "play-pause", "stop", "show-hide", "next-output-device", "speech-faster",
      "speech-slower", "speech-louder", "speech-softer", "next-voice", "read-lyrics",
      "lyrics-later", "lyrics-earlier", "previous-song", "next-song", "now-playing"};
  // Fatal on a mismatch, because the loop below indexes the table by this list's length.
  ASSERT_EQ(names.size(), PlayerActions().size());
  for (unsigned id = 0; id < names.size(); ++id) {
    const PlayerAction& action = PlayerActions()[id];
    EXPECT_EQ(id, static_cast<unsigned>(action.id));
    EXPECT_EQ(names[id], action.name);
    EXPECT_FALSE(action.description.empty()) << action.name;
    // Addresses are compared, so both lookups must return the table's own entry, not an equal
    // copy.
    EXPECT_EQ(&action, FindPlayerAction(id));
    EXPECT_EQ(&action, FindPlayerAction(names[id]));
  }
  // Near misses in case, trailing space, prefix and separator: only the exact name matches.
  for (std::string_view unknown : {"", "Quit", "quit ", "next", "fast_forward"})
    EXPECT_EQ(nullptr, FindPlayerAction(unknown)) << unknown;
  // The 22 names take ids 0 to 21, so 22 is the first id past the end.
  EXPECT_EQ(nullptr, FindPlayerAction(22u));
}

TEST(PlayerActions, ChangesOfOneLoopTurnAreAnnouncedOnceAndNothingWhenNothingChanged) {
  Player p;
  // Drains what construction queued, so that a start-up announcement is not counted below.
  QCoreApplication::processEvents();
  int changed = 0;
  QObject::connect(&p.dlg(), &CXQPlayerDlg::stateChanged, [&] { ++changed; });

  p.dlg().RunAction(PlayerActionId::PlayMode);
  p.dlg().RunAction(PlayerActionId::ShowHide);
  EXPECT_EQ(0, changed) << "announced in the loop's next turn, not inside the handler";
  QCoreApplication::processEvents();
  EXPECT_EQ(1, changed);
  EXPECT_EQ(kPlayRepeatOne, p.dlg().Snapshot().playMode);

  changed = 0;
  p.dlg().RunAction(PlayerActionId::SpeechFaster);  // no speech engine: nothing to see
  p.dlg().OnHotkey(99);                              // no such action
  // Announcements are deferred, so a count of 0 proves nothing until the loop has turned.
  QCoreApplication::processEvents();
  EXPECT_EQ(0, changed);
}

}  // namespace
