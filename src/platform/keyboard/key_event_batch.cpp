/*
 * Collects the key events of one read without duplicates, then answers whether a key is down while
 * they are fed one by one. Clear, Add and SetKeymap come first, then BeginFeed and EndFeed around
 * each event. The last fed events outlive Clear, so a twin that arrives in the next read is still
 * dropped.
 */
#include "platform/keyboard/key_event_batch.h"

#include <algorithm>
#include <cstring>

void KeyEventBatch::Clear() {
  m_events.clear();
  m_feeding = false;
}

void KeyEventBatch::Add(const ReadKey& key) {
  const int kc = key.keycode;
  if (kc < 0 || kc > 255) return;
  // Searched from the back: only the key's latest event is compared, and m_lastFed counts only
  // when this read has none.
  const auto same = std::find_if(m_events.rbegin(), m_events.rend(),
                                 [kc](const ReadKey& k) { return k.keycode == kc; });
  if (same != m_events.rend()) {
    if (same->press == key.press && same->time == key.time) return;
  } else if (m_lastFed[kc].valid && m_lastFed[kc].press == key.press &&
             m_lastFed[kc].time == key.time) {
    return;
  }
  m_events.push_back(key);
}

void KeyEventBatch::SetKeymap(const char keymap[32]) {
  std::memcpy(m_keymap.data(), keymap, m_keymap.size());
}

void KeyEventBatch::BeginFeed(size_t index) {
  m_feeding = index < m_events.size();
  if (!m_feeding) return;
  m_current = index;
  const ReadKey& k = m_events[index];
  m_lastFed[k.keycode] = LastFed{true, k.press, k.time};
}

void KeyEventBatch::EndFeed() { m_feeding = false; }

bool KeyEventBatch::IsDownAtCurrentEvent(int keycode) const {
  if (keycode < 0 || keycode > 255) return false;
  if (m_feeding) {
    // The key's next event reveals its state now: a release or an auto-repeat to come means down,
    // a fresh press means up.
    for (size_t j = m_current + 1; j < m_events.size(); ++j)
      if (m_events[j].keycode == keycode) return !m_events[j].press || m_events[j].repeat;
  }
  // Keycode 38 is bit 6 of byte 4.
  return m_keymap[keycode / 8] & (1 << (keycode % 8));
}

void KeyEventBatch::Forget() {
  m_events.clear();
  m_lastFed.fill(LastFed{});
  m_feeding = false;
}
