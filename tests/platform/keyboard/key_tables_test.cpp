// The keyboard's tables from a mapping: virtual key and variant per keycode (a non-Latin key
// takes the Latin letter of another group), the modifier bits of Super, Alt and the locks, and
// which mapping changes alter the tables (the key source takes its grabs anew only then).
#include <gtest/gtest.h>

#include "hotkeys/virtual_keys.h"
#include "mini_keyboard.h"

namespace {

using namespace xqtest;

TEST(KeyTablesTest, EveryKeycodeHasItsVirtualKeyAndVariant) {
  const KeyTables t = BuildKeyTables(MiniMapping());
  struct Case {
    int keycode;
    unsigned vk;
    bool extended;
  };
  const Case cases[] = {
      {kKcR, 'R', false},           {kKcRight, kVkRight, true},  {kKcKpRight, kVkRight, false},
      {kKcReturn, kVkReturn, false}, {kKcKpEnter, kVkReturn, true}, {kKcSuperL, kVkLWin, true},
      {kKcCyrillicJ, 'J', false},   {kKcCyrillicOnly, kVkOther, false}, {200, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keycode);
    EXPECT_EQ(c.vk, t.vkOf[c.keycode]);
    EXPECT_EQ(c.extended, t.extended[c.keycode]);
  }
}

TEST(KeyTablesTest, ModifierBitsFollowTheModifierMap) {
  struct Case {
    const char* what;
    int mod;  // where the Super key goes (-1: nowhere)
    int scrollMod;
    unsigned win, scroll;
  };
  const Case cases[] = {
      {"Super on Mod4", Mod4MapIndex, -1, Mod4Mask, 0},
      {"Super on Mod3, Scroll Lock on Mod5", Mod3MapIndex, Mod5MapIndex, Mod3Mask, Mod5Mask},
      {"Super on no modifier", -1, -1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KeyboardMapping m = MiniMapping();
    m.modifierKeycodes[Mod4MapIndex].clear();
    if (c.mod >= 0) m.modifierKeycodes[c.mod].push_back(kKcSuperL);
    if (c.scrollMod >= 0) m.modifierKeycodes[c.scrollMod].push_back(kKcScrollLock);
    const KeyTables t = BuildKeyTables(m);
    EXPECT_EQ(c.win, t.winMask);
    EXPECT_EQ(c.scroll, t.scrollMask);
    EXPECT_EQ(unsigned(Mod1Mask), t.altMask);
    EXPECT_EQ(unsigned(Mod2Mask), t.numMask);
    EXPECT_EQ(c.win, t.ModifierMaskOf(kPairWin));
    EXPECT_EQ(unsigned(ControlMask), t.ModifierMaskOf(kVkRControl));
    EXPECT_EQ(0u, t.ModifierMaskOf('R'));
  }
}

TEST(KeyTablesTest, OnlyAChangeThatMattersAltersTheTables) {
  const KeyTables before = BuildKeyTables(MiniMapping());
  struct Case {
    const char* what;
    void (*change)(KeyboardMapping&);
    bool differs;
  };
  const Case cases[] = {
      {"nothing", [](KeyboardMapping&) {}, false},
      {"a symbol in the third group of a Latin key",
       [](KeyboardMapping& m) { m.symbols[kKcR][2] = XK_q; }, false},
      {"F12's key becomes F11", [](KeyboardMapping& m) { m.symbols[100][0] = XK_F11; }, true},
      {"Num Lock moves to Mod3", [](KeyboardMapping& m) {
         m.modifierKeycodes[Mod2MapIndex].clear();
         m.modifierKeycodes[Mod3MapIndex] = {kKcNumLock};
       }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KeyboardMapping m = MiniMapping();
    c.change(m);
    EXPECT_EQ(c.differs, !(BuildKeyTables(m) == before));
  }
}

}  // namespace
