// One low-level key event as the keyboard hook receives it.
#pragma once

#include <cstdint>

struct KeyHookEvent {
  uint32_t vkCode = 0;        // virtual-key code 1..254; 0: no key
  uint32_t scanCode = 0;      // the hardware code of the key
  uint32_t flags = 0;         // KeyEventFlag bits
  uint32_t time = 0;          // milliseconds, wrapping at 32 bits
  std::uintptr_t extraInfo = 0;  // kHotkeyMarker on events the program synthesised itself
};

// Carried in extraInfo by key events the program synthesises; the hook passes them on untouched.
constexpr std::uintptr_t kHotkeyMarker = 0x58514B59;
