// Key codes, event flags and key messages as the keyboard hook sees them. Virtual-key codes name
// keys independently of the keyboard layout; the X11 key source translates into them.
#pragma once

#include <cstdint>

// Key messages: a key went down or up; the "system" forms are those typed with Alt held.
enum KeyMessage : unsigned {
  kMsgKeyDown = 0x100,
  kMsgKeyUp = 0x101,
  kMsgSysKeyDown = 0x104,
  kMsgSysKeyUp = 0x105,
};

// Flags of a key event.
enum KeyEventFlag : uint32_t {
  kKeyFlagExtended = 0x01,  // the extended variant of a key (arrows outside the pad, right Ctrl...)
  kKeyFlagInjected = 0x10,  // synthesised by a program, not typed
  kKeyFlagAltDown = 0x20,   // an Alt key was held
};

// Hotkey codes that stand for either key of a pair; no key reports them itself.
enum PairCode : uint16_t {
  kPairWin = 15,
  kPairShift = 16,
  kPairCtrl = 17,
  kPairAlt = 18,
};

// Virtual-key codes. Letters and digits are their upper-case ASCII codes ('A', '0').
enum VirtualKey : uint16_t {
  kVkBack = 0x08,
  kVkTab = 0x09,
  kVkClear = 0x0C,
  kVkReturn = 0x0D,
  kVkPause = 0x13,
  kVkCapital = 0x14,
  kVkEscape = 0x1B,
  kVkSpace = 0x20,
  kVkPrior = 0x21,  // Page Up
  kVkNext = 0x22,   // Page Down
  kVkEnd = 0x23,
  kVkHome = 0x24,
  kVkLeft = 0x25,
  kVkUp = 0x26,
  kVkRight = 0x27,
  kVkDown = 0x28,
  kVkSnapshot = 0x2C,  // Print Screen
  kVkInsert = 0x2D,
  kVkDelete = 0x2E,
  kVkLWin = 0x5B,
  kVkRWin = 0x5C,
  kVkApps = 0x5D,  // the menu key
  kVkNumpad0 = 0x60,
  kVkMultiply = 0x6A,
  kVkAdd = 0x6B,
  kVkSubtract = 0x6D,
  kVkDecimal = 0x6E,
  kVkDivide = 0x6F,
  kVkF1 = 0x70,  // F1..F24 are consecutive
  kVkNumLock = 0x90,
  kVkScroll = 0x91,
  kVkLShift = 0xA0,
  kVkRShift = 0xA1,
  kVkLControl = 0xA2,
  kVkRControl = 0xA3,
  kVkLMenu = 0xA4,  // left Alt
  kVkRMenu = 0xA5,  // right Alt
  kVkOem1 = 0xBA,   // ;:
  kVkOemPlus = 0xBB,
  kVkOemComma = 0xBC,
  kVkOemMinus = 0xBD,
  kVkOemPeriod = 0xBE,
  kVkOem2 = 0xBF,  // /?
  kVkOem3 = 0xC0,  // `~
  kVkOem4 = 0xDB,  // [{
  kVkOem5 = 0xDC,  // backslash
  kVkOem6 = 0xDD,  // ]}
  kVkOem7 = 0xDE,  // '"
  kVkOem102 = 0xE2,  // the extra key beside left Shift on some keyboards
  kVkOther = 0xFF,   // a key without a code of its own
};

// The pair code of one of the eight modifier keys (left/right Win, Shift, Ctrl, Alt), else 0.
constexpr uint16_t PairCodeOf(unsigned vk) {
  switch (vk) {
    case kVkLWin: case kVkRWin: return kPairWin;
    case kVkLShift: case kVkRShift: return kPairShift;
    case kVkLControl: case kVkRControl: return kPairCtrl;
    case kVkLMenu: case kVkRMenu: return kPairAlt;
    default: return 0;
  }
}

// The other key of a modifier pair (left for right and right for left); 0 for other keys.
constexpr unsigned PairPartnerOf(unsigned vk) {
  switch (vk) {
    case kVkLWin: return kVkRWin;
    case kVkRWin: return kVkLWin;
    case kVkLShift: return kVkRShift;
    case kVkRShift: return kVkLShift;
    case kVkLControl: return kVkRControl;
    case kVkRControl: return kVkLControl;
    case kVkLMenu: return kVkRMenu;
    case kVkRMenu: return kVkLMenu;
    default: return 0;
  }
}
