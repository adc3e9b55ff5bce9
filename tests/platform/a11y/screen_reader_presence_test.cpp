// The rule that combines the accessibility status with the screen reader's own presence, over
// the sequences of signs seen on real desktops.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/a11y/screen_reader_presence.h"

namespace {

// One sign: 'S'/'s' status true/false, 'R'/'r' the screen reader seen / gone.
struct Case {
  const char* name;
  // Adjacent literals join into one string, so the gaps in the table only group signs: "s" "S" "R"
  // is the three signs sSR.
  const char* signs;
  const char* runsAfterEach;  // '1' or '0' after each sign
};

// The answer depends on history, not just on the latest sign: S gives 1 after an s, but 0 as the
// very first sign or when repeated after the reader has gone.
const Case kCases[] = {
    {"nothing runs", "sr", "00"},
    {"started by itself: the status stays false", "srr" "R" "r", "000" "1" "0"},
    {"the desktop's switch: status on, then the reader starts, ends, status off",
     "s" "S" "R" "r" "s", "0" "1" "1" "0" "0"},
    {"the status outlives the reader and is not believed; a fresh switch-on is",
     "sSRrRr" "sS", "011010" "01"},
    {"the status found true at start with no reader is left over", "rS", "00"},
    {"the status found true at start, the reader comes later", "SR" "r", "01" "0"},
    {"the reader already runs at start", "RS" "s", "11" "1"},
    {"the status alone on and off (a screen reader not seen otherwise)", "s" "S" "s" "S",
     "0" "1" "0" "1"},
    {"the status repeated true does not revive it", "sSRrS", "01100"},
    {"the reader seen twice in a row", "RRr", "110"},
};

TEST(ScreenReaderPresence, FollowsTheSignsInOrder) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // A new object for each row, so no status or reader seen in one row colours the next.
    ScreenReaderPresence presence;
    const std::string signs = c.signs, expected = c.runsAfterEach;
    // Guards the indexing of expected below; a mismatch ends the whole test, later rows included.
    ASSERT_EQ(signs.size(), expected.size());
    // Before the first sign the answer counts as no, so a leading R must report a change.
    bool runs = false;
    for (size_t i = 0; i < signs.size(); ++i) {
      bool changed = false;
      switch (signs[i]) {
        case 'S': changed = presence.SetStatus(true); break;
        case 's': changed = presence.SetStatus(false); break;
        case 'R': changed = presence.SetReaderSeen(true); break;
        case 'r': changed = presence.SetReaderSeen(false); break;
      }
      const bool want = expected[i] == '1';
      EXPECT_EQ(presence.Runs(), want) << "after sign " << i << " '" << signs[i] << "'";
      // A setter returns true only when the answer flips: RRr must report true, false, true.
      EXPECT_EQ(changed, want != runs) << "change reported after sign " << i;
      // Takes the object's own answer, not want, so the next change is measured from what it last
      // said.
      runs = presence.Runs();
    }
  }
}

}  // namespace
