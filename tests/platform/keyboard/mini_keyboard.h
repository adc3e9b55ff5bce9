// A small keyboard mapping for the key source's pure parts: a few keys, two layout groups, and
// the usual modifier assignment (Super on Mod4, Alt on Mod1, Num Lock on Mod2).
#pragma once

#include <X11/X.h>
#include <X11/keysym.h>

#include "platform/keyboard/key_tables.h"

namespace xqtest {

enum MiniKeycode : int {
  kKcReturn = 36,
  kKcControlL = 37,
  kKcCyrillicJ = 44,   // Cyrillic o, with j in the second group
  kKcCyrillicOnly = 45,  // Cyrillic el, no Latin letter in any group
  kKcShiftL = 50,
  kKcAltL = 64,
  kKcCapsLock = 66,
  kKcNumLock = 77,
  kKcScrollLock = 78,
  kKcR = 27,
  kKcKpRight = 85,
  kKcKpEnter = 104,
  kKcRight = 114,
  kKcSuperL = 133,
};

inline KeyboardMapping MiniMapping() {
  KeyboardMapping m;
  m.minKeycode = 8;
  m.maxKeycode = 255;
  const std::pair<int, unsigned long> first[] = {
      {kKcReturn, XK_Return},       {kKcControlL, XK_Control_L}, {kKcCyrillicJ, 0x6cf},
      {kKcCyrillicOnly, 0x6cc},     {kKcShiftL, XK_Shift_L},     {kKcAltL, XK_Alt_L},
      {kKcCapsLock, XK_Caps_Lock},  {kKcNumLock, XK_Num_Lock},   {kKcScrollLock, XK_Scroll_Lock},
      {kKcR, XK_r},                 {kKcKpRight, XK_KP_Right},   {kKcKpEnter, XK_KP_Enter},
      {kKcRight, XK_Right},         {kKcSuperL, XK_Super_L},
  };
  for (const auto& [kc, sym] : first) m.symbols[kc][0] = sym;
  m.symbols[kKcCyrillicJ][1] = XK_j;
  m.modifierKeycodes[ShiftMapIndex] = {kKcShiftL};
  m.modifierKeycodes[LockMapIndex] = {kKcCapsLock};
  m.modifierKeycodes[ControlMapIndex] = {kKcControlL};
  m.modifierKeycodes[Mod1MapIndex] = {kKcAltL};
  m.modifierKeycodes[Mod2MapIndex] = {kKcNumLock};
  m.modifierKeycodes[Mod4MapIndex] = {kKcSuperL};
  return m;
}

}  // namespace xqtest
