// Cost of KeyboardHookProc per key event with the player's 21 combinations registered. The
// system gives a low-level hook little time per event; the platform here answers at once, so
// the figure is the hook's own work (the pass over held keys and the walk over the table).
#include <benchmark/benchmark.h>

#include <set>

#include "app/player_actions.h"
#include "hotkeys/hook_platform.h"
#include "hotkeys/keyboard_hook.h"
#include "hotkeys/virtual_keys.h"
#include "support/fake_hook_platform.h"

namespace {

struct Bench {
  xqtest::FakeHookPlatform platform;
  uint32_t time = 0;

  Bench() {
    ResetKeyboardHookState(&platform);
    for (const PlayerAction& a : PlayerActions())
      AddGlobalHotkey(nullptr, static_cast<int>(a.id), a.keys.key1, a.keys.key2, a.keys.key3);
  }
  ~Bench() { ResetKeyboardHookState(); }
  std::intptr_t Event(unsigned message, unsigned vk, uint32_t flags = 0) {
    if (message == kMsgKeyDown) platform.down.insert(vk);
    else platform.down.erase(vk);
    KeyHookEvent e;
    e.vkCode = vk;
    e.flags = flags;
    e.time = time += 7;
    return KeyboardHookProc(0, message, &e);
  }
};

// Ordinary typing: a letter down and up, nothing else held.
void BM_TypingALetter(benchmark::State& state) {
  Bench b;
  for (auto _ : state) {
    benchmark::DoNotOptimize(b.Event(kMsgKeyDown, 'A'));
    benchmark::DoNotOptimize(b.Event(kMsgKeyUp, 'A'));
  }
  state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_TypingALetter);

// Ctrl+Win held, Right down (fires id 0) and up: every entry passes the pair codes.
void BM_HotkeyFiring(benchmark::State& state) {
  Bench b;
  b.Event(kMsgKeyDown, kVkLControl);
  b.Event(kMsgKeyDown, kVkLWin, kKeyFlagExtended);
  for (auto _ : state) {
    benchmark::DoNotOptimize(b.Event(kMsgKeyDown, kVkRight, kKeyFlagExtended));
    benchmark::DoNotOptimize(b.Event(kMsgKeyUp, kVkRight, kKeyFlagExtended));
  }
  state.SetItemsProcessed(state.iterations() * 2);
  state.counters["fired"] = static_cast<double>(b.platform.posted);
}
BENCHMARK(BM_HotkeyFiring);

// Auto-repeat of a held key while five others are held: the stale-key pass asks about six keys.
void BM_RepeatWithSixKeysHeld(benchmark::State& state) {
  Bench b;
  for (unsigned vk : {unsigned(kVkLControl), unsigned(kVkLShift), unsigned(kVkLMenu), 0x41u, 0x42u})
    b.Event(kMsgKeyDown, vk);
  for (auto _ : state) benchmark::DoNotOptimize(b.Event(kMsgKeyDown, 0x43u));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RepeatWithSixKeysHeld);

}  // namespace

BENCHMARK_MAIN();
