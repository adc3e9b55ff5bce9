// When refused grabs are asked for again: for a window of tries after every grab pass (a mapping
// change's included), until all are held; the count is of the grabs refused now.
#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

#include "platform/keyboard/grab_retries.h"

namespace {

constexpr unsigned kCW = 0x44, kCWLock = 0x46;  // Ctrl+Win, and with Caps Lock

// Rounds of retries that come while the window is open, each answered "still refused".
int RoundsUntilTheWindowCloses(GrabRetries& r) {
  int rounds = 0;
  while (r.IsRetrying() && rounds < 1000) {
    ++rounds;
    r.RoundDone();
  }
  return rounds;
}

TEST(GrabRetriesTest, RefusedGrabsAreRetriedForAWindowAfterEveryPass) {
  GrabRetries r;
  r.PassDone();
  EXPECT_FALSE(r.IsRetrying()) << "nothing refused";

  r.Record(27, {kCW, kCWLock}, {kCW});
  r.PassDone();
  EXPECT_EQ(1, r.RefusedCount());
  EXPECT_EQ(GrabRetries::kTries, RoundsUntilTheWindowCloses(r));
  EXPECT_EQ(1, r.RefusedCount()) << "still refused, observed only";

  // The mapping changes after the window: every grab is let go and asked for anew, and the
  // one still refused is retried for a new window; the count does not add up old refusals.
  r.Forget();
  EXPECT_EQ(0, r.RefusedCount());
  r.Record(27, {kCW, kCWLock}, {kCW});
  r.PassDone();
  EXPECT_TRUE(r.IsRetrying());
  EXPECT_EQ(1, r.RefusedCount());
  r.Record(27, {kCW}, {});  // the other program let go
  EXPECT_FALSE(r.RoundDone());
  EXPECT_EQ(0, r.RefusedCount());
}

std::vector<GrabRetries::Refusal> Sorted(std::vector<GrabRetries::Refusal> v) {
  std::sort(v.begin(), v.end(), [](const auto& a, const auto& b) {
    return std::tie(a.keycode, a.modifiers) < std::tie(b.keycode, b.modifiers);
  });
  return v;
}

TEST(GrabRetriesTest, AnswersForOneKeycodeTouchOnlyTheSetsAsked) {
  struct Case {
    const char* what;
    std::vector<unsigned> asked, refused;
    std::vector<GrabRetries::Refusal> after;
  };
  // Before each case: keycode 27 refused with Ctrl+Win and Alt+Shift, keycode 28 with Ctrl+Win.
  const Case cases[] = {
      {"one set held now", {kCW}, {}, {{27, 0x09}, {28, kCW}}},
      {"both still refused", {kCW, 0x09}, {kCW, 0x09}, {{27, kCW}, {27, 0x09}, {28, kCW}}},
      {"a new set refused", {kCWLock}, {kCWLock},
       {{27, kCW}, {27, 0x09}, {28, kCW}, {27, kCWLock}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GrabRetries r;
    r.Record(27, {kCW}, {kCW});
    r.Record(27, {0x09}, {0x09});
    r.Record(28, {kCW}, {kCW});
    r.Record(27, c.asked, c.refused);
    EXPECT_EQ(Sorted(c.after), Sorted(r.refused()));
  }
}

TEST(GrabRetriesTest, APassDuringAWindowStartsItAgain) {
  GrabRetries r;
  r.Record(27, {kCW}, {kCW});
  r.PassDone();
  for (int i = 0; i < GrabRetries::kTries - 1; ++i) r.RoundDone();
  EXPECT_TRUE(r.IsRetrying());
  r.Record(40, {kCW}, {});  // another combination registered and held
  r.PassDone();
  EXPECT_EQ(GrabRetries::kTries, RoundsUntilTheWindowCloses(r));
}

}  // namespace
