// One read of key events from the X server and the key-map snapshot taken after it. A key event
// seen twice (on the raw and the grab's channel, or a release the server repeats) is kept once,
// and whether a key is down "at" the event being fed is judged from the events after it in the
// read, else from the snapshot. Pure; the key source fills it and feeds its events in order.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

struct ReadKey {
  int keycode = 0;
  bool press = false;
  bool repeat = false;    // auto-repeat (only the grab's events report it)
  bool injected = false;  // came from the XTest device
  uint32_t time = 0;
};

class KeyEventBatch {
public:
  // A new read begins; what was fed before still counts for de-duplication.
  void Clear();
  // Adds an event unless it repeats one of this read or the last one fed of its key.
  void Add(const ReadKey& key);
  bool IsEmpty() const { return m_events.empty(); }
  const std::vector<ReadKey>& events() const { return m_events; }

  // The server's key map (32 bytes, a bit per keycode) after the last event read, or now.
  void SetKeymap(const char keymap[32]);

  // Feeding, in order: the event at index is being fed (and is remembered as the last fed of its
  // key); EndFeed ends it.
  void BeginFeed(size_t index);
  void EndFeed();
  bool IsFeeding() const { return m_feeding; }
  // Down at the event being fed, or by the snapshot outside a feed.
  bool IsDownAtCurrentEvent(int keycode) const;

  // Forgets every event, fed or not.
  void Forget();

private:
  struct LastFed {
    bool valid = false;
    bool press = false;
    uint32_t time = 0;
  };

  std::vector<ReadKey> m_events;
  std::array<LastFed, 256> m_lastFed{};
  std::array<char, 32> m_keymap{};
  size_t m_current = 0;
  bool m_feeding = false;
};
