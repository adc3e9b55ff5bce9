/*
 * Derives hook events from single key events and the keys seen down before them. Translate judges
 * the modifiers from m_down before it stores the new state, so events must be fed once each and in
 * order. A release the player sends has to be noted through SynthesisedRelease before it comes
 * back, or Translate leaves it unmarked.
 */
#include "platform/keyboard/key_event_translator.h"

#include <algorithm>

#include "hotkeys/virtual_keys.h"

namespace {

bool IsAltKey(unsigned vk) { return vk == kVkLMenu || vk == kVkRMenu; }
bool IsCtrlKey(unsigned vk) { return vk == kVkLControl || vk == kVkRControl; }

}  // namespace

KeyEventTranslator::Translated KeyEventTranslator::Translate(const ReadKey& k,
                                                             const KeyTables& tables,
                                                             int64_t nowMs) {
  const int kc = k.keycode & 0xFF;
  if (k.press && !k.repeat) m_injectedPress[kc] = k.injected;
  // An auto-repeat comes from the server, whoever pressed the key.
  const bool injected = k.repeat ? m_injectedPress[kc] : k.injected;

  const unsigned vk = tables.vkOf[kc];
  // Starts with the key itself, so a Ctrl key's own press or release never gets a system message.
  bool altOthers = false, ctrlHeld = IsCtrlKey(vk);
  for (int other = tables.minKeycode; other <= tables.maxKeycode; ++other) {
    if (other == kc || !m_down[other]) continue;
    altOthers |= IsAltKey(tables.vkOf[other]);
    ctrlHeld |= IsCtrlKey(tables.vkOf[other]);
  }
  // An Alt being released no longer counts as down here but still does for system: letting go of a
  // lone Alt gives kMsgSysKeyUp without kKeyFlagAltDown.
  const bool altDown = k.press ? (altOthers || IsAltKey(vk)) : altOthers;
  const bool system = (altOthers || IsAltKey(vk)) && !ctrlHeld;

  Translated t;
  t.event.vkCode = vk;
  // X keycodes lie 8 above the kernel's key codes: keycode 38 gives scan code 30.
  t.event.scanCode = static_cast<uint32_t>(kc >= 8 ? kc - 8 : 0);
  t.event.time = k.time;
  t.event.flags = (tables.extended[kc] ? kKeyFlagExtended : 0u) |
                  (injected ? kKeyFlagInjected : 0u) | (altDown ? kKeyFlagAltDown : 0u);
  // The injected test comes before TakeSynthesised, so a release from the real keyboard does not
  // use up the entry.
  if (!k.press && injected && TakeSynthesised(kc, nowMs)) t.event.extraInfo = kHotkeyMarker;
  m_down[kc] = k.press;
  t.message = k.press ? (system ? kMsgSysKeyDown : kMsgKeyDown)
                      : (system ? kMsgSysKeyUp : kMsgKeyUp);
  return t;
}

void KeyEventTranslator::SynthesisedRelease(int keycode, int64_t nowMs) {
  Expire(nowMs);
  m_synthesised.push_back(Sent{keycode, nowMs});
}

bool KeyEventTranslator::TakeSynthesised(int keycode, int64_t nowMs) {
  Expire(nowMs);
  // Entries are in the order sent, so the oldest one for the key goes first, and two releases sent
  // need two to come back.
  const auto mine = std::find_if(m_synthesised.begin(), m_synthesised.end(),
                                 [keycode](const Sent& s) { return s.keycode == keycode; });
  if (mine == m_synthesised.end()) return false;
  m_synthesised.erase(mine);
  return true;
}

void KeyEventTranslator::Expire(int64_t nowMs) {
  // An entry exactly kSynthesisedLifetimeMs old is still kept.
  std::erase_if(m_synthesised,
                [nowMs](const Sent& s) { return nowMs - s.atMs > kSynthesisedLifetimeMs; });
}

void KeyEventTranslator::Forget() {
  m_down.reset();
  m_injectedPress.fill(false);
  m_synthesised.clear();
}
