/*
 * Turns the server's key mapping into lookup tables in two passes: first each keycode's virtual
 * key and extended flag, then the modifier bits that carry Win, Alt, Num Lock and Scroll Lock. It
 * makes no X calls, so equal mappings give equal tables, and the key source relies on that to
 * leave its grabs alone.
 */
#include "platform/keyboard/key_tables.h"

#include <X11/X.h>
#include <X11/keysym.h>

#include <algorithm>

#include "hotkeys/virtual_keys.h"
#include "platform/keyboard/keysym_to_vk.h"

namespace {

bool IsLatinLetter(unsigned long sym) {
  return (sym >= XK_a && sym <= XK_z) || (sym >= XK_A && sym <= XK_Z);
}

}  // namespace

// Shift and Control have fixed bits in X; Win and Alt sit wherever the mapping puts them.
unsigned KeyTables::ModifierMaskOf(unsigned vk) const {
  switch (vk) {
    case kPairWin: case kVkLWin: case kVkRWin: return winMask;
    case kPairShift: case kVkLShift: case kVkRShift: return ShiftMask;
    case kPairCtrl: case kVkLControl: case kVkRControl: return ControlMask;
    case kPairAlt: case kVkLMenu: case kVkRMenu: return altMask;
    default: return 0;
  }
}

KeyTables BuildKeyTables(const KeyboardMapping& mapping) {
  KeyTables t;
  t.minKeycode = std::max(mapping.minKeycode, 0);
  t.maxKeycode = std::min(mapping.maxKeycode, 255);
  for (int kc = t.minKeycode; kc <= t.maxKeycode; ++kc) {
    const auto& syms = mapping.symbols[kc];
    KeyCodeOfSym key = TranslateKeysym(syms[0]);
    if (key.vk == kVkOther) {
      // Only letters are looked for: a key with a Cyrillic letter first and a comma in another
      // group stays kVkOther.
      const auto latin = std::find_if(syms.begin() + 1, syms.end(), IsLatinLetter);
      if (latin != syms.end()) key = TranslateKeysym(*latin);
    }
    t.vkOf[kc] = key.vk;
    t.extended[kc] = key.extended;
  }
  for (int mod = 0; mod < 8; ++mod) {
    const unsigned bit = 1u << mod;
    for (uint8_t kc : mapping.modifierKeycodes[mod]) {
      if (kc < t.minKeycode || kc > t.maxKeycode) continue;
      const unsigned long sym = mapping.symbols[kc][0];
      // Index 6 is Mod4, so Super_L listed there adds 1 << 6 = 64.
      if (sym == XK_Super_L || sym == XK_Super_R) t.winMask |= bit;
      if (sym == XK_Alt_L || sym == XK_Alt_R || sym == XK_Meta_L) t.altMask |= bit;
      if (sym == XK_Num_Lock) t.numMask |= bit;
      if (sym == XK_Scroll_Lock) t.scrollMask |= bit;
    }
  }
  return t;
}
