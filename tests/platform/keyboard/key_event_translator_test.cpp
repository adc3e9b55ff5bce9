// Server key events as the hook's events: virtual key, flags and message in order, and the
// marker on the releases the player sent itself, which are forgotten if they never come back.
#include <gtest/gtest.h>

#include "hotkeys/virtual_keys.h"
#include "mini_keyboard.h"
#include "platform/keyboard/key_event_translator.h"

namespace {

using namespace xqtest;

TEST(KeyEventTranslatorTest, EventsInOrderGetTheirFlagsAndMessages) {
  const KeyTables t = BuildKeyTables(MiniMapping());
  const uint32_t E = kKeyFlagExtended, I = kKeyFlagInjected, A = kKeyFlagAltDown;
  struct Step {
    ReadKey key;
    unsigned vk, flags, message;
  };
  const Step steps[] = {
      {{kKcRight, true, false, false, 1}, kVkRight, E, kMsgKeyDown},
      {{kKcRight, false, false, false, 2}, kVkRight, E, kMsgKeyUp},
      {{kKcAltL, true, false, true, 3}, kVkLMenu, I | A, kMsgSysKeyDown},
      {{kKcR, true, false, false, 4}, 'R', A, kMsgSysKeyDown},
      {{kKcR, true, true, false, 5}, 'R', A, kMsgSysKeyDown},   // auto-repeat of a real press
      {{kKcControlL, true, false, false, 6}, kVkLControl, A, kMsgKeyDown},  // Ctrl+Alt: not system
      {{kKcR, false, false, false, 7}, 'R', A, kMsgKeyUp},
      {{kKcControlL, false, false, false, 8}, kVkLControl, A, kMsgKeyUp},
      {{kKcAltL, false, false, true, 9}, kVkLMenu, I, kMsgSysKeyUp},  // Alt's own release
      {{kKcKpEnter, true, false, true, 10}, kVkReturn, E | I, kMsgKeyDown},
      // The auto-repeat of an injected press.
      {{kKcKpEnter, true, true, false, 11}, kVkReturn, E | I, kMsgKeyDown},
  };
  KeyEventTranslator tr;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.key.time);
    const KeyEventTranslator::Translated out = tr.Translate(s.key, t, 0);
    EXPECT_EQ(s.vk, out.event.vkCode);
    EXPECT_EQ(s.flags, out.event.flags);
    EXPECT_EQ(s.message, out.message);
    EXPECT_EQ(s.key.time, out.event.time);
    EXPECT_EQ(uint32_t(s.key.keycode - 8), out.event.scanCode);
    EXPECT_EQ(0u, out.event.extraInfo);
  }
}

TEST(KeyEventTranslatorTest, OwnReleasesAreMarkedOnceAndForgottenWhenTheyNeverComeBack) {
  const KeyTables t = BuildKeyTables(MiniMapping());
  const int64_t life = KeyEventTranslator::kSynthesisedLifetimeMs;
  struct Case {
    const char* what;
    int64_t sentAt, seenAt;
    bool injected;
    bool marked;
  };
  const Case cases[] = {
      {"comes back at once", 1000, 1005, true, true},
      {"comes back at the end of its life", 1000, 1000 + life, true, true},
      {"comes back too late", 1000, 1001 + life, true, false},
      {"a release of the user's own keyboard", 1000, 1005, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KeyEventTranslator tr;
    tr.Translate({kKcControlL, true, false, false, 1}, t, c.sentAt);
    tr.SynthesisedRelease(kKcControlL, c.sentAt);
    const auto out = tr.Translate({kKcControlL, false, false, c.injected, 2}, t, c.seenAt);
    EXPECT_EQ(c.marked ? kHotkeyMarker : 0u, out.event.extraInfo);
    if (c.marked) {  // a second release of the key is not taken for the one sent
      const auto again = tr.Translate({kKcControlL, false, false, true, 3}, t, c.seenAt);
      EXPECT_EQ(0u, again.event.extraInfo);
    }
  }
  // Each release sent is taken once while it lives, however many are out; one more is the user's.
  const auto releaseAt = [&t](KeyEventTranslator& tr, int64_t ms) {
    return tr.Translate({kKcControlL, false, false, true, 4}, t, ms).event.extraInfo;
  };
  KeyEventTranslator tr;
  for (int i = 0; i < 100; ++i) tr.SynthesisedRelease(kKcControlL, i);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(kHotkeyMarker, releaseAt(tr, 99)) << i;
  EXPECT_EQ(0u, releaseAt(tr, 99));
  KeyEventTranslator late;
  for (int i = 0; i < 100; ++i) late.SynthesisedRelease(kKcControlL, i);
  EXPECT_EQ(0u, releaseAt(late, 100 + life)) << "releases that never came back expire";
}

}  // namespace
