// Which virtual-key code, and which variant (extended or not), an X key symbol stands for.
#pragma once

#include <cstdint>

struct KeyCodeOfSym {
  uint16_t vk;    // 0: the symbol names no key (NoSymbol)
  bool extended;  // the key's extended variant (arrows outside the pad, right Ctrl and Alt...)
};

// The unshifted symbol of a key goes in (level 0 of group 0); keys the table does not know
// answer kVkOther so that they still count as held keys.
KeyCodeOfSym TranslateKeysym(unsigned long keysym);
