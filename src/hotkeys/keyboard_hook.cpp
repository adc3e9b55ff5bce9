/*
 * Recognises desktop-wide key combinations from single key events and posts the matching hotkey to
 * its window. Registering an entry in g_hotkeys also installs the platform's key source when the
 * list is empty and no hook is set. KeyboardHookProc then keeps the tables of held keys and flags,
 * compares them with the entries and decides whether the event travels on. The tables, the press
 * count and the list are unlocked globals, so all calls belong on the UI thread.
 */
#include "hotkeys/keyboard_hook.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstring>

#include "hotkeys/hook_platform.h"
#include "hotkeys/hotkey_event.h"
#include "hotkeys/virtual_keys.h"

std::vector<HotkeyEntry> g_hotkeys;
HookPlatform* g_hook = nullptr;
uint8_t g_keyState[256] = {};
uint32_t g_keyFlags[256] = {};
// The number the next matching press counts as, so it starts at 1, not 0.
int32_t g_pressCount = 1;
uint32_t g_lastPressTime = 0;
uint16_t g_lastCombo[6] = {};

namespace {

HookPlatform* s_platform = nullptr;
bool s_sawFirstEvent = false;  // g_lastPressTime starts at the time of the first event

constexpr uint8_t kHeld = 0x80;
constexpr uint32_t kPressWindowMs = 500;

bool IsPairCode(unsigned code) { return code >= kPairWin && code <= kPairAlt; }

int KeyCount(const uint16_t keys[6]) {
  int n = 0;
  while (n < 6 && keys[n] != 0) ++n;
  return n;
}

// A code below 0x100 matches the key whatever its flags; 0x100 + vk needs the extended flag, 0x200
// + vk its absence. So 0x111 is key 0x11 with that flag. The Alt-down bit is tolerated in both.
bool IsCodeHeld(uint16_t code) {
  if (code >= 0x300) return false;
  if (code >= 0x200) {
    const unsigned vk = code - 0x200;
    return (g_keyState[vk] & kHeld) && (g_keyFlags[vk] == 0 || g_keyFlags[vk] == kKeyFlagAltDown);
  }
  if (code >= 0x100) {
    const unsigned vk = code - 0x100;
    return (g_keyState[vk] & kHeld) &&
           (g_keyFlags[vk] == kKeyFlagExtended ||
            g_keyFlags[vk] == (kKeyFlagExtended | kKeyFlagAltDown));
  }
  return g_keyState[code] & kHeld;
}

// Physical keys marked held; the pair codes are not keys.
int HeldKeyCount() {
  int n = 0;
  for (unsigned code = 0; code < 256; ++code)
    if (!IsPairCode(code) && (g_keyState[code] & kHeld)) ++n;
  return n;
}

// A modifier key went up: its pair code stays held while the other key of the pair is held, so
// letting go of right Ctrl does not forget left Ctrl still down.
void ReleasePairOf(unsigned vk) {
  const uint16_t pair = PairCodeOf(vk);
  if (pair && !(g_keyState[PairPartnerOf(vk)] & kHeld)) g_keyState[pair] = 0;
}

// Keys whose key-up the hook missed: the system says they are up, so they are no longer held.
void ClearStaleKeys() {
  for (unsigned code = 0; code < 256; ++code) {
    if (IsPairCode(code) || !(g_keyState[code] & kHeld)) continue;
    // Without a platform nothing can confirm a key, so every held key is dropped here.
    if (s_platform && s_platform->IsKeyDownNow(code)) continue;
    g_keyState[code] = 0;
    // If both keys of a pair are stale, the first pass leaves the pair code held and the second
    // clears it.
    ReleasePairOf(code);
  }
}

std::intptr_t PassOn(int code, unsigned message, const KeyHookEvent* event) {
  return g_hook ? g_hook->CallNextHook(code, message, *event) : 0;
}

}  // namespace

std::intptr_t HookPlatform::CallNextHook(int, unsigned, const KeyHookEvent&) { return 0; }

void HookPlatform::PostHotkey(QObject* window, int id) {
  if (window) QCoreApplication::postEvent(window, new HotkeyEvent(static_cast<unsigned>(id)));
}

void HookPlatform::GrabCombination(const uint16_t*) {}

unsigned HookPlatform::VirtualKeyOfKeycode(unsigned) { return 0; }

int AddGlobalHotkey(QObject* window, int id, uint16_t key1, uint16_t key2, uint16_t key3) {
  const uint16_t keys[6] = {key1, key2, key3, 0, 0, 0};
  // Installing empties the list, so it has to come before the new entry is added.
  if (g_hotkeys.empty() && !g_hook && !InstallKeyboardHook(s_platform)) return 0;
  if (IsHotkeyRegistered(keys)) return 0;
  HotkeyEntry entry;
  entry.hwnd = window;
  entry.id = id;
  std::copy(keys, keys + 6, entry.keys);
  g_hotkeys.push_back(entry);
  if (g_hook) g_hook->GrabCombination(entry.keys);
  return 1;
}

int InstallKeyboardHook(HookPlatform* platform) {
  g_hotkeys.clear();
  // The old source is removed while g_hook still points to it, before the new one is installed.
  if (g_hook) g_hook->Remove();
  s_platform = platform;
  g_hook = (s_platform && s_platform->Install()) ? s_platform : nullptr;
  return g_hook ? 1 : 0;
}

// Compares the codes in order: the same keys listed in another order count as a different
// combination.
int IsHotkeyRegistered(const uint16_t keys[6]) {
  for (const HotkeyEntry& e : g_hotkeys)
    if (e.pressCount == 1 && std::equal(keys, keys + 6, e.keys)) return 1;
  return 0;
}

int RemoveKeyboardHook() {
  for (unsigned code = 0; code < 256; ++code)
    if (!IsPairCode(code) && (g_keyState[code] & kHeld) && s_platform) s_platform->ReleaseKey(code);
  return (g_hook && g_hook->Remove()) ? 1 : 0;
}

int AreKeysHeld(const uint16_t keys[6]) {
  const int n = KeyCount(keys);
  if (n == 0) return 0;
  for (int i = 0; i < n; ++i)
    if (!IsCodeHeld(keys[i])) return 0;
  return 1;
}

std::intptr_t KeyboardHookProc(int code, unsigned message, const KeyHookEvent* event) {
  // A code above 255 has no place in the tables; such an event is passed on like one without key.
  const uint32_t vk = event->vkCode;
  if (vk == 0 || vk > 255 || event->extraInfo == kHotkeyMarker) return PassOn(code, message, event);

  if (!s_sawFirstEvent) {
    s_sawFirstEvent = true;
    g_lastPressTime = event->time;
  }
  g_keyFlags[vk] = event->flags;

  const bool isDown = message == kMsgKeyDown || message == kMsgSysKeyDown;
  const bool isUp = message == kMsgKeyUp || message == kMsgSysKeyUp;
  const uint16_t pair = PairCodeOf(vk);
  if (isDown) {
    // A key wrongly left as held would raise HeldKeyCount and keep every combination from
    // matching.
    ClearStaleKeys();
    g_keyState[vk] = kHeld;
    if (pair) {
      g_keyState[pair] = kHeld;
      g_keyFlags[pair] = event->flags;
    }
    // The unsigned difference survives the clock's wrap: from 0xFFFFFF00 to 0x64 is 356 ms, still
    // inside the window.
    if (event->time - g_lastPressTime > kPressWindowMs) g_pressCount = 1;
  }

  int result = 0;
  bool counted = false;
  for (const HotkeyEntry& e : g_hotkeys) {
    if (e.onKeyUp == 0 ? !isDown : !isUp) continue;
    if (!AreKeysHeld(e.keys)) continue;
    // Extra keys block a match: a two-key entry stays silent while a third key is down.
    if (HeldKeyCount() != KeyCount(e.keys)) continue;
    if (!std::equal(e.keys, e.keys + 6, g_lastCombo)) {
      std::copy(e.keys, e.keys + 6, g_lastCombo);
      g_pressCount = 1;
    }
    bool fires;
    if (e.pressCount == 1 && g_pressCount == 1) {
      fires = true;  // a single press fires at once and is not counted
    } else {
      // With pressCount 2, the first press finds g_pressCount 1 and only counts; the second,
      // within 500 ms, finds 2 and fires.
      counted = true;
      fires = e.pressCount == g_pressCount;
    }
    if (fires) {
      if (s_platform) s_platform->PostHotkey(e.hwnd, e.id);
      // When several entries fire on one event, the last one decides.
      result = e.swallow;
    }
  }
  // One event advances the count once, however many entries matched.
  if (counted) {
    ++g_pressCount;
    g_lastPressTime = event->time;
  }

  if (isUp) {
    // Cleared only after the loop, since key-up entries need the released key still marked held.
    g_keyState[vk] = 0;
    if (pair) g_keyFlags[pair] = event->flags;
    ReleasePairOf(vk);
  }

  if (result == 1) return 1;
  if (result == 2) return 0;
  return PassOn(code, message, event);
}

// Calls neither Remove nor Install; the platform is remembered for the next AddGlobalHotkey to
// install.
void ResetKeyboardHookState(HookPlatform* platform) {
  g_hotkeys.clear();
  g_hook = nullptr;
  s_platform = platform;
  std::memset(g_keyState, 0, sizeof g_keyState);
  std::memset(g_keyFlags, 0, sizeof g_keyFlags);
  g_pressCount = 1;
  g_lastPressTime = 0;
  std::memset(g_lastCombo, 0, sizeof g_lastCombo);
  s_sawFirstEvent = false;
}
