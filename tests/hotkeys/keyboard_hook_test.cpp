// The hook procedure over synthetic key events: matching of held keys against the table, the
// pair codes, extended variants, stale keys, press counting, results and the posted hotkeys.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include "hotkeys/hook_platform.h"
#include "hotkeys/hotkey_event.h"
#include "hotkeys/keyboard_hook.h"
#include "hotkeys/virtual_keys.h"
#include "app/player_actions.h"
#include "support/fake_hook_platform.h"

namespace {

// Feeds hand-made key events straight into the hook procedure and checks what comes out: the
// answer to each event, the global key tables and the hotkeys that reach a window. The fake
// platform plays the physical keyboard, and the event loop must run before a posted hotkey shows
// up in the recorder. Table, key state and hook are globals shared by all tests, so the fixture
// resets them around each one. The scripted sequences use the player's own combinations; the later
// tests add entries by hand and edit them in the table.
constexpr std::intptr_t kPassedOn = 42;  // what the fake answers for passing an event on

// Stands for the player window: records the hotkeys delivered to it.
class Recorder : public QObject {
public:
  // The cast to HotkeyEvent is valid only after the type check; other events take the normal
  // QObject path.
  bool event(QEvent* e) override {
    if (e->type() != HotkeyEvent::EventType()) return QObject::event(e);
    ids.push_back(static_cast<int>(static_cast<HotkeyEvent*>(e)->id()));
    return true;
  }
  std::vector<int> ids;
};


class HookTest : public ::testing::Test {
protected:
  void SetUp() override {
    // 42 differs from the 0 and 1 the hook itself can answer, so a passed-on event cannot be
    // mistaken for either.
    platform.passOn = kPassedOn;
    ResetKeyboardHookState(&platform);
  }
  // Runs before the fixture's members are destroyed, while the platform the hook was given still
  // exists.
  void TearDown() override { ResetKeyboardHookState(); }

  // A failed ASSERT here leaves only this helper; the calling test goes on with a partly filled
  // table.
  void RegisterPlayerHotkeys() {
    for (const PlayerAction& a : PlayerActions())
      ASSERT_EQ(1, AddGlobalHotkey(&window, static_cast<int>(a.id), a.keys.key1, a.keys.key2,
                                   a.keys.key3));
  }

  // Leaves the fake's set of held keys alone, so tests call it directly for events that should
  // have no physical key behind them.
  std::intptr_t Feed(unsigned message, unsigned vk, uint32_t flags = 0,
                     std::uintptr_t extra = 0) {
    KeyHookEvent e;
    e.vkCode = vk;
    e.flags = flags;
    e.time = now;
    e.extraInfo = extra;
    return KeyboardHookProc(0, message, &e);
  }
  std::intptr_t Down(unsigned vk, uint32_t flags = 0, unsigned message = kMsgKeyDown) {
    // The key must be physically down before the hook runs: a key the hook holds but the platform
    // does not counts as stale and is cleared at a later key-down.
    platform.down.insert(vk);
    return Feed(message, vk, flags);
  }
  std::intptr_t Up(unsigned vk, uint32_t flags = 0, unsigned message = kMsgKeyUp) {
    // The platform already reports the key as up when the hook sees the key-up, so a key-up entry
    // can match only from the hook's own table.
    platform.down.erase(vk);
    return Feed(message, vk, flags);
  }

  // Hotkeys delivered to the window so far (they arrive through the event loop).
  std::vector<int> Fired() {
    // Hotkeys are posted, not sent, so they arrive here. The list keeps growing: the answer is
    // everything since the last clear, not just the new ones.
    QCoreApplication::processEvents();
    return window.ids;
  }

  xqtest::FakeHookPlatform platform;
  Recorder window;
  // Time stamp in milliseconds for the fed events. It moves only when a test moves it, which makes
  // press gaps exact.
  uint32_t now = 1000;
};

// One scripted key sequence against the player's 21 combinations.
struct Step {
  // 'D'/'U' key-down/up, 'S'/'T' the same with Alt (system keys), 'R' released and 'H' pressed
  // without the hook seeing it.
  char kind;
  unsigned vk;
  uint32_t flags;
  // S and T steps are checked against it too; R and H steps leave it unused.
  std::intptr_t result;  // the hook's answer (for D and U)
};
struct SequenceCase {
  // Becomes part of the test's name, so it must be unique and hold only letters, digits and
  // underscores.
  const char* name;
  std::vector<Step> steps;
  std::vector<int> fired;
};

constexpr std::intptr_t P = kPassedOn;
constexpr uint32_t X = kKeyFlagExtended;

// In the first row left Ctrl and left Win are passed on (42), Right completes Ctrl+Win+Right and
// is dropped (1), and the three key-ups are passed on again; action 0 arrives once. Matching is
// exact: with Shift held as well, the same keys fire nothing.
const SequenceCase kSequences[] = {
    {"ctrl_win_right_drops_only_the_completing_key_down",
     {{'D', kVkLControl, 0, P}, {'D', kVkLWin, X, P}, {'D', kVkRight, X, 1},
      {'U', kVkRight, X, P}, {'U', kVkLWin, X, P}, {'U', kVkLControl, 0, P}},
     {0}},
    {"right_ctrl_and_right_win_stand_in_for_the_pairs",
     {{'D', kVkRWin, X, P}, {'D', kVkRControl, X, P}, {'D', kVkEscape, 0, 1}},
     {6}},
    {"order_of_pressing_does_not_matter",
     {{'D', kVkRight, X, P}, {'D', kVkLWin, X, P}, {'D', kVkLControl, 0, 1}},
     {0}},
    {"auto_repeat_fires_every_time",
     {{'D', kVkLControl, 0, P}, {'D', kVkLWin, X, P}, {'D', kVkUp, X, 1}, {'D', kVkUp, X, 1},
      {'D', kVkUp, X, 1}},
     {2, 2, 2}},
    {"alt_shift_combination_in_system_key_messages",
     {{'S', kVkLMenu, 0, P}, {'S', kVkLShift, kKeyFlagAltDown, P},
      {'S', kVkNext, X | kKeyFlagAltDown, 1}, {'T', kVkNext, X | kKeyFlagAltDown, P},
      {'S', kVkNext, X | kKeyFlagAltDown, 1}},
     {20, 20}},
    {"one_more_key_held_does_not_fire",
     {{'D', kVkLShift, 0, P}, {'D', kVkLControl, 0, P}, {'D', kVkLWin, X, P},
      {'D', kVkRight, X, P}},
     {}},
    {"both_ctrl_keys_held_do_not_fire",
     {{'D', kVkLControl, 0, P}, {'D', kVkRControl, X, P}, {'D', kVkLWin, X, P},
      {'D', kVkRight, X, P}},
     {}},
    // Letting go of right Ctrl keeps the pair held while left Ctrl is still down.
    {"releasing_one_of_both_ctrl_keys_keeps_the_pair_while_the_other_is_held",
     {{'D', kVkLControl, 0, P}, {'D', kVkRControl, X, P}, {'U', kVkRControl, X, P},
      {'D', kVkLWin, X, P}, {'D', kVkRight, X, 1}},
     {0}},
    {"releasing_the_last_ctrl_key_clears_the_pair",
     {{'D', kVkLControl, 0, P}, {'D', kVkRControl, X, P}, {'U', kVkRControl, X, P},
      {'U', kVkLControl, 0, P}, {'D', kVkLWin, X, P}, {'D', kVkRight, X, P}},
     {}},
    {"a_stale_ctrl_key_keeps_the_pair_while_the_other_is_held",
     {{'D', kVkRControl, X, P}, {'D', kVkLControl, 0, P}, {'R', kVkRControl, 0, 0},
      {'D', kVkLWin, X, P}, {'D', kVkRight, X, 1}},
     {0}},
    {"a_key_up_the_hook_missed_is_cleared_at_the_next_key_down",
     {{'D', kVkLShift, 0, P}, {'R', kVkLShift, 0, 0}, {'D', kVkLControl, 0, P},
      {'D', kVkLWin, X, P}, {'D', kVkLeft, X, 1}},
     {1}},
    {"keys_down_before_the_hook_do_not_count",
     {{'H', kVkLShift, 0, 0}, {'D', kVkLControl, 0, P}, {'D', kVkLWin, X, P},
      {'D', kVkLeft, X, 1}},
     {1}},
    {"injected_events_fire_plain_codes",
     {{'D', kVkLControl, kKeyFlagInjected, P}, {'D', kVkLWin, X | kKeyFlagInjected, P},
      {'D', 'L', kKeyFlagInjected, 1}},
     {16}},
    {"key_ups_never_fire_entries_examined_on_key_down",
     {{'D', kVkLControl, 0, P}, {'D', kVkLWin, X, P}, {'D', 'Q', 0, 1}, {'U', 'Q', 0, P}},
     {10}},
};

class HookSequenceTest : public HookTest, public ::testing::WithParamInterface<SequenceCase> {};

TEST_P(HookSequenceTest, FiresAndAnswersAsScripted) {
  RegisterPlayerHotkeys();
  const SequenceCase& c = GetParam();
  for (size_t i = 0; i < c.steps.size(); ++i) {
    const Step& s = c.steps[i];
    // The first step is stamped 1030, the next 1060, so no two events share a time.
    now += 30;
    switch (s.kind) {
      case 'D': EXPECT_EQ(s.result, Down(s.vk, s.flags)) << "step " << i; break;
      case 'U': EXPECT_EQ(s.result, Up(s.vk, s.flags)) << "step " << i; break;
      case 'S': EXPECT_EQ(s.result, Down(s.vk, s.flags, kMsgSysKeyDown)) << "step " << i; break;
      case 'T': EXPECT_EQ(s.result, Up(s.vk, s.flags, kMsgSysKeyUp)) << "step " << i; break;
      // Only the fake's keyboard changes; the hook still believes the key is held until a later
      // key-down makes it compare.
      case 'R': platform.down.erase(s.vk); break;
      case 'H': platform.down.insert(s.vk); break;
    }
  }
  // Read once after the last step, so both the order and the absence of extra hotkeys are checked.
  EXPECT_EQ(c.fired, Fired());
}

INSTANTIATE_TEST_SUITE_P(Sequences, HookSequenceTest, ::testing::ValuesIn(kSequences),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HookTest, HotkeyArrivesThroughTheEventLoopNotInsideTheHook) {
  RegisterPlayerHotkeys();
  Down(kVkLControl);
  Down(kVkLWin, X);
  Down(kVkReturn);
  // Looks at the list directly, because Fired() would run the event loop and deliver the hotkey.
  EXPECT_TRUE(window.ids.empty());
  EXPECT_EQ(std::vector<int>{9}, Fired());
}

// The table entry outlives its window, so the hook must notice that the window is gone before it
// posts. Running the event loop at the end gives a wrongly posted event the chance to show itself.
TEST_F(HookTest, HotkeyForAWindowAlreadyGoneIsLostAndTheEventStillDropped) {
  auto* gone = new Recorder;
  ASSERT_EQ(1, AddGlobalHotkey(gone, 3, kPairCtrl, kPairWin, kVkDown));
  delete gone;
  Down(kVkLControl);
  Down(kVkLWin, X);
  EXPECT_EQ(1, Down(kVkDown, X));
  QCoreApplication::processEvents();
}

// With Ctrl and Win held, Right would fire action 0 if the marked event were handled. Codes 0 and
// 300 lie below and above the valid key codes, and the marked key-up must not release left Ctrl.
TEST_F(HookTest, EventsWithoutKeyOrWithTheMarkerChangeNothing) {
  RegisterPlayerHotkeys();
  Down(kVkLControl);
  Down(kVkLWin, X);
  EXPECT_EQ(P, Feed(kMsgKeyDown, kVkRight, X, kHotkeyMarker));
  EXPECT_EQ(P, Feed(kMsgKeyDown, 0, X));
  EXPECT_EQ(P, Feed(kMsgKeyDown, 300, X));
  EXPECT_EQ(P, Feed(kMsgKeyUp, kVkLControl, 0, kHotkeyMarker));
  EXPECT_EQ(0, g_keyState[kVkRight]);
  EXPECT_EQ(0, g_keyFlags[kVkRight]);
  EXPECT_EQ(0x80, g_keyState[kVkLControl]);
  // One press of left Ctrl marks two codes as held: its own and the pair's.
  EXPECT_EQ(0x80, g_keyState[kPairCtrl]);
  EXPECT_TRUE(Fired().empty());
}

// Ctrl + Enter in its extended form (the pad's Enter) and its plain form, told apart by flags.
TEST_F(HookTest, ExtendedAndPlainVariantsGoByTheFlagsOfTheLastEvent) {
  // Adding 0x100 to a key code asks for the extended form, 0x200 for the plain one. The Alt flag
  // makes no difference, while an injected event matches neither form, though it does fire entries
  // with bare codes.
  ASSERT_EQ(1, AddGlobalHotkey(&window, 1, kPairCtrl, 0x100 + kVkReturn, 0));
  ASSERT_EQ(1, AddGlobalHotkey(&window, 2, kPairCtrl, 0x200 + kVkReturn, 0));
  struct {
    uint32_t flags;
    std::vector<int> fired;
  } const cases[] = {
      {X, {1}},
      {X | kKeyFlagAltDown, {1}},
      {0, {2}},
      {kKeyFlagAltDown, {2}},
      {X | kKeyFlagInjected, {}},
      {kKeyFlagInjected, {}},
  };
  for (const auto& c : cases) {
    window.ids.clear();
    Down(kVkLControl);
    Down(kVkReturn, c.flags);
    Up(kVkReturn, c.flags);
    Up(kVkLControl);
    EXPECT_EQ(c.fired, Fired()) << "flags " << c.flags;
  }
}

// Such entries are accepted by the table but stay silent. The third has its keys behind a leading
// zero and must not fire even with Ctrl and Right both held.
TEST_F(HookTest, EntriesThatCanNeverBeHeldNeverFire) {
  ASSERT_EQ(1, AddGlobalHotkey(&window, 1, kPairCtrl, 0x300 + kVkRight, 0));
  ASSERT_EQ(1, AddGlobalHotkey(&window, 2, kPairCtrl, 0xFFFF, 0));
  ASSERT_EQ(1, AddGlobalHotkey(&window, 3, 0, kPairCtrl, kVkRight));
  Down(kVkLControl);
  EXPECT_EQ(P, Down(kVkRight, X));
  EXPECT_TRUE(Fired().empty());
  // A combination without keys must not count as held, or it would match at every key press.
  const uint16_t none[6] = {};
  EXPECT_EQ(0, AreKeysHeld(none));
}

TEST_F(HookTest, SameCodesAreRefusedWhileAnotherOrderMakesASecondEntry) {
  ASSERT_EQ(1, AddGlobalHotkey(&window, 0, kPairCtrl, kPairWin, kVkRight));
  Recorder other;
  // The key codes alone decide: another window and another id do not make the entry new.
  EXPECT_EQ(0, AddGlobalHotkey(&other, 7, kPairCtrl, kPairWin, kVkRight));
  EXPECT_EQ(1, AddGlobalHotkey(&window, 5, kPairWin, kPairCtrl, kVkRight));
  const uint16_t keys[6] = {kPairCtrl, kPairWin, kVkRight};
  EXPECT_EQ(1, IsHotkeyRegistered(keys));
  // All slots are compared, so a registered combination is not found as the beginning of a longer
  // one.
  const uint16_t longer[6] = {kPairCtrl, kPairWin, kVkRight, kVkUp};
  EXPECT_EQ(0, IsHotkeyRegistered(longer));
  Down(kVkLControl);
  Down(kVkLWin, X);
  Down(kVkRight, X);
  EXPECT_EQ((std::vector<int>{0, 5}), Fired());
  EXPECT_TRUE(other.ids.empty());
  // Three attempts leave two grabs, as many as there are entries.
  EXPECT_EQ(2u, platform.grabs.size());
}

TEST_F(HookTest, FailedInstallAddsNothingAndTheNextAddTriesAgain) {
  platform.installWorks = false;
  EXPECT_EQ(0, AddGlobalHotkey(&window, 0, kPairCtrl, kPairWin, kVkRight));
  EXPECT_TRUE(g_hotkeys.empty());
  EXPECT_EQ(nullptr, g_hook);
  platform.installWorks = true;
  EXPECT_EQ(1, AddGlobalHotkey(&window, 0, kPairCtrl, kPairWin, kVkRight));
  // Failed attempts count as well: one failed, one worked. The add after that finds the hook in
  // place and installs nothing.
  EXPECT_EQ(2, platform.installs);
  EXPECT_EQ(1, AddGlobalHotkey(&window, 1, kPairCtrl, kPairWin, kVkLeft));
  EXPECT_EQ(2, platform.installs);
}

TEST_F(HookTest, NoPlatformMeansNoHook) {
  ResetKeyboardHookState(nullptr);
  EXPECT_EQ(0, AddGlobalHotkey(&window, 0, kPairCtrl, kPairWin, kVkRight));
  EXPECT_EQ(0, InstallKeyboardHook(nullptr));
}

// The first install came with the first registered hotkey. Whoever installs again must add every
// hotkey anew, since the table starts empty.
TEST_F(HookTest, InstallEmptiesTheTableAndReplacesTheHook) {
  RegisterPlayerHotkeys();
  EXPECT_EQ(1, InstallKeyboardHook(&platform));
  EXPECT_TRUE(g_hotkeys.empty());
  EXPECT_EQ(1, platform.removes);
  EXPECT_EQ(2, platform.installs);
}

TEST_F(HookTest, RemoveReleasesHeldKeysButNoPairCodesAndKeepsTheTable) {
  RegisterPlayerHotkeys();
  Down(kVkLControl);
  Down(kVkLWin, X);
  Down(kVkEscape);
  EXPECT_EQ(1, RemoveKeyboardHook());
  // The real keys are listed by ascending code, and the pair codes are absent.
  EXPECT_EQ((std::vector<unsigned>{kVkEscape, kVkLWin, kVkLControl}), platform.released);
  EXPECT_EQ(PlayerActions().size(), g_hotkeys.size());
  EXPECT_EQ(0x80, g_keyState[kPairCtrl]);
  // The pointer stays set after removal, so a non-null g_hook does not prove that the hook is
  // installed; the second removal still answers 0.
  EXPECT_EQ(&platform, g_hook);
  EXPECT_EQ(0, RemoveKeyboardHook());
}

// Entries the player itself never makes: double presses, key-up entries, other results.
TEST_F(HookTest, DoublePressFiresOnTheSecondPressWithin500Ms) {
  ASSERT_EQ(1, AddGlobalHotkey(&window, 1, kPairCtrl, 'K', 0));
  ASSERT_EQ(1, AddGlobalHotkey(&window, 2, kPairCtrl, 'J', 0));
  // Set in the table directly because AddGlobalHotkey takes no press count.
  g_hotkeys[0].pressCount = 2;
  Down(kVkLControl);
  // The gap runs from the last key-up, so key-down to key-down is 10 ms longer: 400 here means
  // 410.
  auto press = [&](unsigned vk, uint32_t gap) {
    now += gap;
    Down(vk);
    now += 10;
    Up(vk);
  };
  press('K', 100);
  EXPECT_TRUE(Fired().empty());
  press('K', 400);  // second press within 500 ms of the first
  EXPECT_EQ(std::vector<int>{1}, Fired());

  window.ids.clear();
  // Comes 110 ms after the press that fired and yet fires nothing, so firing starts the count
  // afresh.
  press('K', 100);
  // 511 ms after the previous press. It counts as a new first press, which is why the next one
  // fires.
  press('K', 501);  // too late: counting starts again
  EXPECT_TRUE(Fired().empty());
  press('K', 100);
  EXPECT_EQ(std::vector<int>{1}, Fired());

  window.ids.clear();
  press('K', 600);
  press('J', 50);  // another combination in between starts the count again
  // Only 120 ms after the last K, but J has reset the count, so this is press one and the next K
  // is press two.
  press('K', 50);
  EXPECT_EQ(std::vector<int>{2}, Fired());
  press('K', 50);
  EXPECT_EQ((std::vector<int>{2, 1}), Fired());
}

// Matching has to happen before the released key is cleared; the other way round, a key-up entry
// could never find its keys held.
TEST_F(HookTest, KeyUpEntrySeesTheReleasedKeyStillHeld) {
  ASSERT_EQ(1, AddGlobalHotkey(&window, 4, kPairShift, 'A', 0));
  g_hotkeys[0].onKeyUp = 1;
  Down(kVkLShift);
  EXPECT_EQ(P, Down('A'));
  EXPECT_TRUE(Fired().empty());
  EXPECT_EQ(1, Up('A'));
  EXPECT_EQ(std::vector<int>{4}, Fired());
  EXPECT_EQ(0, g_keyState['A']);
}

// Both entries hold the same two keys in different order, so one press fires both and the later
// entry decides: 1 drops the event, 2 answers 0, and 0 or 7 passes it on.
TEST_F(HookTest, ResultFollowsTheSwallowCodeOfTheLastEntryThatFired) {
  ASSERT_EQ(1, AddGlobalHotkey(&window, 1, kPairAlt, 'Z', 0));
  ASSERT_EQ(1, AddGlobalHotkey(&window, 2, 'Z', kPairAlt, 0));
  struct {
    uint8_t first, second;
    std::intptr_t result;
  } const cases[] = {{1, 1, 1}, {1, 2, 0}, {2, 0, P}, {0, 1, 1}, {7, 7, P}};
  for (const auto& c : cases) {
    g_hotkeys[0].swallow = c.first;
    g_hotkeys[1].swallow = c.second;
    Down(kVkLMenu);
    EXPECT_EQ(c.result, Down('Z', kKeyFlagAltDown)) << int(c.first) << "," << int(c.second);
    Up('Z');
    Up(kVkLMenu);
  }
  // Five cases with two hotkeys each: the swallow code changes the answer, not the delivery.
  EXPECT_EQ(10u, Fired().size());
}

}  // namespace
