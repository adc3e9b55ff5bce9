// One read of key events: events seen twice are kept once (within a read and against the last
// one fed), and a key is down at the event being fed by the events after it, else by the
// key-map snapshot.
#include <gtest/gtest.h>

#include "platform/keyboard/key_event_batch.h"

namespace {

ReadKey Press(int kc, uint32_t t, bool repeat = false) { return {kc, true, repeat, false, t}; }
ReadKey Release(int kc, uint32_t t) { return {kc, false, false, false, t}; }

TEST(KeyEventBatchTest, EventsSeenTwiceAreKeptOnce) {
  struct Case {
    const char* what;
    std::vector<ReadKey> fedBefore;  // an earlier read, fed
    std::vector<ReadKey> read;
    size_t kept;
  };
  const Case cases[] = {
      {"raw and grab channel", {}, {Press(27, 5), Press(27, 5)}, 1},
      {"press and release at one time", {}, {Press(27, 5), Release(27, 5)}, 2},
      {"a release repeated", {}, {Press(27, 5), Release(27, 6), Release(27, 6)}, 2},
      {"auto-repeat at a new time", {}, {Press(27, 5), Press(27, 40, true)}, 2},
      {"other keys in between", {}, {Press(27, 5), Press(28, 5), Press(27, 5)}, 2},
      {"the last one fed, read again", {Press(27, 5)}, {Press(27, 5), Release(27, 9)}, 1},
      {"a keycode out of range", {}, {Press(-1, 5), Press(256, 5)}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KeyEventBatch b;
    for (const ReadKey& k : c.fedBefore) b.Add(k);
    for (size_t i = 0; i < b.events().size(); ++i) b.BeginFeed(i);
    b.EndFeed();
    b.Clear();
    for (const ReadKey& k : c.read) b.Add(k);
    EXPECT_EQ(c.kept, b.events().size());
  }
}

TEST(KeyEventBatchTest, DownAtTheEventBeingFedComesFromTheEventsAfterIt) {
  KeyEventBatch b;
  char keymap[32] = {};
  keymap[37 / 8] |= 1 << (37 % 8);  // Ctrl down after the read
  b.SetKeymap(keymap);
  // Ctrl pressed and released, and R pressed, all in one read (as xdotool types).
  b.Add(Press(37, 1));
  b.Add(Press(27, 2));
  b.Add(Release(37, 3));
  b.Add(Press(50, 4));
  b.Add(Press(50, 9, true));
  struct Case {
    size_t at;
    int keycode;
    bool down;
  };
  const Case cases[] = {
      {0, 37, true},   // released later in the read
      {1, 37, true},
      {2, 37, true},   // the snapshot: down again by then
      {0, 50, false},  // a later press: up before it
      {3, 50, true},   // a later auto-repeat: still down
      {4, 50, false},  // nothing after it, and up in the snapshot
      {0, 99, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "event " << c.at << ", keycode " << c.keycode);
    b.BeginFeed(c.at);
    EXPECT_EQ(c.down, b.IsDownAtCurrentEvent(c.keycode));
  }
  b.EndFeed();
  EXPECT_TRUE(b.IsDownAtCurrentEvent(37)) << "outside a feed: the snapshot";
  EXPECT_FALSE(b.IsDownAtCurrentEvent(27));
}

}  // namespace
