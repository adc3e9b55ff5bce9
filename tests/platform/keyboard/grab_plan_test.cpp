// Which grabs keep a combination from other programs: its one key with the modifiers, on each
// keycode of the key's variant, in every lock state; nothing for what cannot be grabbed.
#include <gtest/gtest.h>

#include "hotkeys/virtual_keys.h"
#include "mini_keyboard.h"
#include "platform/keyboard/grab_plan.h"

namespace {

using namespace xqtest;

TEST(GrabPlanTest, CombinationsBecomeGrabsOfTheirKeycodesInEveryLockState) {
  const KeyTables t = BuildKeyTables(MiniMapping());
  const unsigned cw = ControlMask | Mod4Mask, as = Mod1Mask | ShiftMask;
  // Caps Lock and Num Lock; this keyboard has no Scroll Lock bit.
  const auto locks = [](unsigned m) {
    return std::vector<unsigned>{m, m | LockMask, m | Mod2Mask, m | LockMask | Mod2Mask};
  };
  struct Case {
    const char* what;
    std::array<uint16_t, 6> keys;
    std::vector<KeyGrab> grabs;
  };
  const Case cases[] = {
      {"Ctrl+Win+R", {kPairCtrl, kPairWin, 'R'}, {{kKcR, locks(cw)}}},
      {"left Ctrl, right Win", {kVkLControl, kVkRWin, 'R'}, {{kKcR, locks(cw)}}},
      {"Alt+Shift+Right, either variant", {kPairAlt, kPairShift, kVkRight},
       {{kKcKpRight, locks(as)}, {kKcRight, locks(as)}}},
      {"the extended Right only", {kPairAlt, kPairShift, 0x100 + kVkRight},
       {{kKcRight, locks(as)}}},
      {"the pad's Right only", {kPairAlt, kPairShift, 0x200 + kVkRight}, {{kKcKpRight, locks(as)}}},
      {"a letter of a second layout", {kPairCtrl, kPairWin, 'J'}, {{kKcCyrillicJ, locks(cw)}}},
      {"no key besides modifiers", {kPairCtrl, kPairWin}, {}},
      {"two keys besides modifiers", {kPairCtrl, 'R', 'J'}, {}},
      {"a code that never fires", {kPairCtrl, 0x300}, {}},
      {"a key no keycode carries", {kPairCtrl, kPairWin, 'Q'}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.grabs, PlanGrabs(c.keys, t));
  }
}

TEST(GrabPlanTest, WinCombinationIsOnlyObservedWhenNoModifierCarriesTheWindowsKeys) {
  KeyboardMapping m = MiniMapping();
  m.modifierKeycodes[Mod4MapIndex].clear();
  EXPECT_TRUE(PlanGrabs({kPairCtrl, kPairWin, 'R'}, BuildKeyTables(m)).empty());
  EXPECT_EQ(1u, PlanGrabs({kPairCtrl, kPairAlt, 'R'}, BuildKeyTables(m)).size());
}

}  // namespace
