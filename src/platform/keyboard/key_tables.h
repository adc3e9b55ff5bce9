// What the keyboard's mapping means to the hook: the virtual key and variant of every keycode,
// and which modifier bits carry the Windows, Alt, Num Lock and Scroll Lock keys. Built from the
// server's mapping by the X11 key source; pure, so that it is tested by table.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <vector>

// The server's mapping as read: for each keycode the first symbol of each layout group (0: the
// core mapping's first symbol; NoSymbol where a group has none), and the keycodes of each of
// the eight modifiers.
struct KeyboardMapping {
  static constexpr int kGroups = 4;
  int minKeycode = 8;
  int maxKeycode = 255;
  std::array<std::array<unsigned long, kGroups>, 256> symbols{};
  std::array<std::vector<uint8_t>, 8> modifierKeycodes;
};

struct KeyTables {
  int minKeycode = 8;
  int maxKeycode = 255;
  std::array<uint16_t, 256> vkOf{};  // 0: no key
  std::bitset<256> extended;
  unsigned winMask = 0, altMask = 0, numMask = 0, scrollMask = 0;

  // The modifier bits a code of a combination stands for (a pair code or a left or right
  // modifier key); 0 for other keys and for a modifier no bit carries.
  unsigned ModifierMaskOf(unsigned vk) const;

  bool operator==(const KeyTables&) const = default;
};

// A key whose first group gives no code of ours (a Cyrillic or Greek letter) is the Latin letter
// another group puts there, so that letter hotkeys work whichever layout is first or active.
KeyTables BuildKeyTables(const KeyboardMapping& mapping);
