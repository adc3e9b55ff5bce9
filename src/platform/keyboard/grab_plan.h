// Which key grabs keep a registered combination from other programs: its one key with the
// modifiers of its Windows, Shift, Ctrl and Alt codes, on every keycode that carries the key, in
// every state of the lock keys. Pure, over the keyboard's tables.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/keyboard/key_tables.h"

struct KeyGrab {
  int keycode = 0;
  std::vector<unsigned> modifiers;  // one modifier set per lock-key state

  bool operator==(const KeyGrab&) const = default;
};

// Empty when the combination cannot be grabbed and is only observed: not exactly one key besides
// the modifiers, a modifier no bit carries, or a code that never fires.
std::vector<KeyGrab> PlanGrabs(const std::array<uint16_t, 6>& keys, const KeyTables& tables);
