/*
 * Maps one X key symbol to a virtual-key code and its extended flag: contiguous runs of symbols by
 * arithmetic, the rest through a switch. The XK_ defines ahead of keysymdef.h select the symbol
 * groups it declares; the XK_ISO_ names need XK_XKB_KEYS.
 */
#include "platform/keyboard/keysym_to_vk.h"

#include <X11/X.h>

#define XK_MISCELLANY
#define XK_LATIN1
#define XK_XKB_KEYS
#include <X11/keysymdef.h>

#include "hotkeys/virtual_keys.h"

KeyCodeOfSym TranslateKeysym(unsigned long sym) {
  // Zero is kept apart from kVkOther: BuildKeyTables searches the other layout groups only on
  // kVkOther, so a key with an empty first group stays without a code.
  if (sym == NoSymbol) return {0, false};
  // Both cases give the capital's code, as a virtual key names the key and not the character: XK_c
  // is 'A' + 2 = 'C'.
  if (sym >= XK_a && sym <= XK_z) return {static_cast<uint16_t>('A' + (sym - XK_a)), false};
  if (sym >= XK_A && sym <= XK_Z) return {static_cast<uint16_t>('A' + (sym - XK_A)), false};
  if (sym >= XK_0 && sym <= XK_9) return {static_cast<uint16_t>('0' + (sym - XK_0)), false};
  if (sym >= XK_F1 && sym <= XK_F24) return {static_cast<uint16_t>(kVkF1 + (sym - XK_F1)), false};
  // Pad digits keep codes of their own, so XK_KP_7 gives kVkNumpad0 + 7 while the main row's XK_7
  // gives '7'.
  if (sym >= XK_KP_0 && sym <= XK_KP_9)
    return {static_cast<uint16_t>(kVkNumpad0 + (sym - XK_KP_0)), false};

  switch (sym) {
    // Keys with an extended variant: the block between the main keys and the pad, the pad's
    // Enter and Divide, the right-hand modifiers, the Super (Win) and menu keys.
    case XK_Left: return {kVkLeft, true};
    case XK_Up: return {kVkUp, true};
    case XK_Right: return {kVkRight, true};
    case XK_Down: return {kVkDown, true};
    case XK_Home: return {kVkHome, true};
    case XK_End: return {kVkEnd, true};
    case XK_Prior: return {kVkPrior, true};
    case XK_Next: return {kVkNext, true};
    case XK_Insert: return {kVkInsert, true};
    case XK_Delete: return {kVkDelete, true};
    // Shares its code with XK_Return below; only the flag tells the two Enter keys apart.
    case XK_KP_Enter: return {kVkReturn, true};
    case XK_KP_Divide: return {kVkDivide, true};
    case XK_Control_R: return {kVkRControl, true};
    // Layouts with AltGr put ISO_Level3_Shift on the right Alt key, so it counts as right Alt
    // here.
    case XK_Alt_R: case XK_ISO_Level3_Shift: case XK_Meta_R: return {kVkRMenu, true};
    case XK_Super_L: return {kVkLWin, true};
    case XK_Super_R: return {kVkRWin, true};
    case XK_Menu: return {kVkApps, true};
    case XK_Num_Lock: return {kVkNumLock, true};
    case XK_Print: return {kVkSnapshot, true};

    // The pad's navigation keys (Num Lock off) are the plain variants of the same keys.
    case XK_KP_Left: return {kVkLeft, false};
    case XK_KP_Up: return {kVkUp, false};
    case XK_KP_Right: return {kVkRight, false};
    case XK_KP_Down: return {kVkDown, false};
    case XK_KP_Home: return {kVkHome, false};
    case XK_KP_End: return {kVkEnd, false};
    case XK_KP_Prior: return {kVkPrior, false};
    case XK_KP_Next: return {kVkNext, false};
    case XK_KP_Insert: return {kVkInsert, false};
    case XK_KP_Delete: return {kVkDelete, false};
    // The pad's 5 with Num Lock off, which has no counterpart in the navigation block.
    case XK_KP_Begin: return {kVkClear, false};
    case XK_KP_Multiply: return {kVkMultiply, false};
    case XK_KP_Add: return {kVkAdd, false};
    case XK_KP_Subtract: return {kVkSubtract, false};
    case XK_KP_Decimal: return {kVkDecimal, false};

    case XK_Return: return {kVkReturn, false};
    case XK_Escape: return {kVkEscape, false};
    // ISO_Left_Tab is the symbol Tab gives with Shift held, so it is the same key.
    case XK_Tab: case XK_ISO_Left_Tab: return {kVkTab, false};
    case XK_BackSpace: return {kVkBack, false};
    case XK_space: return {kVkSpace, false};
    case XK_Pause: return {kVkPause, false};
    case XK_Caps_Lock: return {kVkCapital, false};
    case XK_Scroll_Lock: return {kVkScroll, false};
    case XK_Shift_L: return {kVkLShift, false};
    // Not extended, unlike right Ctrl and right Alt: the code alone tells it from left Shift.
    case XK_Shift_R: return {kVkRShift, false};
    case XK_Control_L: return {kVkLControl, false};
    case XK_Alt_L: case XK_Meta_L: return {kVkLMenu, false};

    // Punctuation is matched by its unshifted symbol, not by its place on the board, so a layout
    // that moves the semicolon moves kVkOem1 with it.
    case XK_semicolon: return {kVkOem1, false};
    case XK_equal: return {kVkOemPlus, false};
    case XK_comma: return {kVkOemComma, false};
    case XK_minus: return {kVkOemMinus, false};
    case XK_period: return {kVkOemPeriod, false};
    case XK_slash: return {kVkOem2, false};
    case XK_grave: return {kVkOem3, false};
    case XK_bracketleft: return {kVkOem4, false};
    case XK_backslash: return {kVkOem5, false};
    case XK_bracketright: return {kVkOem6, false};
    case XK_apostrophe: return {kVkOem7, false};
    case XK_less: return {kVkOem102, false};
    default: return {kVkOther, false};
  }
}
