// The player's 21 global hotkeys: Ctrl+Win+key and Alt+Shift+key; the identifier is the position.
#pragma once

#include <cstdint>
#include <iterator>

#include "hotkeys/virtual_keys.h"

// The codes stand in the order of AddGlobalHotkey's three key parameters.
struct HotkeyKeys {
  uint16_t key1, key2, key3;
};

// Inserting or moving a row renumbers the hotkeys after it: the Ctrl+Win rows hold 0 to 16, the
// Alt+Shift rows 17 to 20. The pair codes let the left or right modifier key count.
constexpr HotkeyKeys kPlayerHotkeys[] = {
    {kPairCtrl, kPairWin, kVkRight},   {kPairCtrl, kPairWin, kVkLeft},
    {kPairCtrl, kPairWin, kVkUp},      {kPairCtrl, kPairWin, kVkDown},
    {kPairCtrl, kPairWin, 'O'},        {kPairCtrl, kPairWin, 'R'},
    {kPairCtrl, kPairWin, kVkEscape},  {kPairCtrl, kPairWin, 'P'},
    {kPairCtrl, kPairWin, 'T'},        {kPairCtrl, kPairWin, kVkReturn},
    {kPairCtrl, kPairWin, 'Q'},        {kPairCtrl, kPairWin, kVkHome},
    {kPairCtrl, kPairWin, kVkEnd},     {kPairCtrl, kPairWin, kVkPrior},
    {kPairCtrl, kPairWin, kVkNext},    {kPairCtrl, kPairWin, 'W'},
    {kPairCtrl, kPairWin, 'L'},        {kPairAlt, kPairShift, kVkRight},
    {kPairAlt, kPairShift, kVkLeft},   {kPairAlt, kPairShift, kVkPrior},
    {kPairAlt, kPairShift, kVkNext},
};

// An inclusive bound that follows the table: 21 rows give 20.
constexpr unsigned kLastPlayerHotkeyId = std::size(kPlayerHotkeys) - 1;
