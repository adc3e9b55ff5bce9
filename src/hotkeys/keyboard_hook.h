// Global hotkeys without the system's hotkey service: a low-level keyboard hook keeps its own
// record of held keys and compares it with a table of registered key combinations. A complete
// combination posts a HotkeyEvent with its identifier to its window and drops the key event.
// Free functions over module-wide state (one table, one hook per process); UI thread only.
#pragma once

#include <QPointer>

#include <cstdint>
#include <vector>

#include "hotkeys/key_hook_event.h"

class QObject;
class HookPlatform;

// One registered combination. Key codes: 1..0xFF a virtual key (15..18: either key of the Win,
// Shift, Ctrl or Alt pair); 0x100+vk the extended variant of vk, 0x200+vk the other one;
// 0x300 and above never held; 0 ends the codes.
struct HotkeyEntry {
  QPointer<QObject> hwnd;  // receives the HotkeyEvent; a window already gone loses it
  int32_t id = 0;          // carried by the HotkeyEvent
  uint16_t keys[6] = {};
  int32_t pressCount = 1;  // fires on this many presses, each within 500 ms of the last
  int32_t onKeyUp = 0;     // 0: examined on key-down events; else on key-up events
  uint8_t swallow = 1;     // after firing: 1 drop the event, 2 answer 0 unpassed, else pass it on
};

// Module state.
extern std::vector<HotkeyEntry> g_hotkeys;
extern HookPlatform* g_hook;       // the installed hook; stays set after RemoveKeyboardHook
extern uint8_t g_keyState[256];    // 0x80: held as far as the hook has seen; 15..18 the pairs
extern uint32_t g_keyFlags[256];   // the flags of the last event of each key (and pair)
extern int32_t g_pressCount;
extern uint32_t g_lastPressTime;
extern uint16_t g_lastCombo[6];

// Adds window/id for the combination of up to three codes; the first call installs the hook.
// Answers 1 when added; 0 when no hook could be installed or the combination is already there.
int AddGlobalHotkey(QObject* window, int id, uint16_t key1, uint16_t key2, uint16_t key3);
// Empties the table, removes an installed hook and installs one over platform (the system's key
// source; null: none); 1 when it is in place. AddGlobalHotkey installs over the same platform.
int InstallKeyboardHook(HookPlatform* platform);
// 1 when an entry with the same six codes in the same order and pressCount 1 exists.
int IsHotkeyRegistered(const uint16_t keys[6]);
// Releases the keys the hook holds and removes the hook; 1 when it was removed.
int RemoveKeyboardHook();
// 1 when the codes name at least one key and every code before the first 0 is held.
int AreKeysHeld(const uint16_t keys[6]);
// The hook procedure for one key event (message: a KeyMessage). Answers 1 to drop the event, 0 to
// end it here, or what the platform answers for passing it on.
std::intptr_t KeyboardHookProc(int code, unsigned message, const KeyHookEvent* event);

// Puts all module state back to its start values, with platform as the one the first
// AddGlobalHotkey installs over (for tests and benchmarks; the program never needs it).
void ResetKeyboardHookState(HookPlatform* platform = nullptr);
