// Turns the server's key events, in the order fed, into the keyboard hook's events: virtual key,
// scan code, time, flags (extended, injected, alt-down) and message (the system variants while
// Alt is held without Ctrl), with the marker on the releases the player synthesised itself. It
// keeps which keys are down as far as events were fed. Pure; times of its own clock in ms.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <vector>

#include "hotkeys/key_hook_event.h"
#include "platform/keyboard/key_event_batch.h"
#include "platform/keyboard/key_tables.h"

class KeyEventTranslator {
public:
  // A synthesised release that has not come back by then never will (the key was up already,
  // or the server dropped it); after that a release of the key is the user's again.
  static constexpr int64_t kSynthesisedLifetimeMs = 2000;

  struct Translated {
    unsigned message = 0;  // a KeyMessage
    KeyHookEvent event;
  };

  // nowMs: the clock of SynthesisedRelease, read when the event is fed.
  Translated Translate(const ReadKey& key, const KeyTables& tables, int64_t nowMs);
  // The player sent a release of keycode at nowMs.
  void SynthesisedRelease(int keycode, int64_t nowMs);
  void Forget();

private:
  // True when a release of keycode is one the player sent (that entry is used up).
  bool TakeSynthesised(int keycode, int64_t nowMs);
  void Expire(int64_t nowMs);

  struct Sent {
    int keycode;
    int64_t atMs;
  };

  std::bitset<256> m_down;
  std::array<bool, 256> m_injectedPress{};
  std::vector<Sent> m_synthesised;
};
