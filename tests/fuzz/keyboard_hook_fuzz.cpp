// The key hook's event function over random event streams, with the player's 21 hotkeys
// registered. Input: 3 bytes per event: kind (down, up, system down/up, injected, key pressed or
// released unseen), key code, flags and time step.
#include <QObject>

#include <cstdint>
#include <set>

#include "fuzz_check.h"
#include "app/player_actions.h"
#include "hotkeys/hook_platform.h"
#include "hotkeys/keyboard_hook.h"
#include "hotkeys/virtual_keys.h"

namespace {

constexpr std::intptr_t kPassedOn = 42;

class FakePlatform : public HookPlatform {
public:
  bool Install() override { return true; }
  bool Remove() override { return true; }
  bool IsKeyDownNow(unsigned vk) override { return down.count(vk) > 0; }
  void ReleaseKey(unsigned vk) override { down.erase(vk); }
  std::intptr_t CallNextHook(int, unsigned, const KeyHookEvent&) override { return kPassedOn; }
  void PostHotkey(QObject* window, int id) override {
    FUZZ_CHECK(window == expectedWindow);
    FUZZ_CHECK(FindPlayerAction(static_cast<unsigned>(id)) != nullptr);
  }
  void GrabCombination(const uint16_t*) override {}

  std::set<unsigned> down;
  QObject* expectedWindow = nullptr;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FakePlatform platform;
  static QObject window;
  ResetKeyboardHookState(&platform);
  platform.down.clear();
  platform.expectedWindow = &window;
  for (const PlayerAction& a : PlayerActions())
    FUZZ_CHECK(AddGlobalHotkey(&window, static_cast<int>(a.id), a.keys.key1, a.keys.key2, a.keys.key3) == 1);

  uint32_t now = 1000;
  for (size_t i = 0; i + 3 <= size; i += 3) {
    const unsigned kind = data[i] & 7;
    const unsigned vk = data[i + 1];
    KeyHookEvent e;
    e.vkCode = vk;
    e.flags = data[i + 2] & (kKeyFlagExtended | kKeyFlagInjected | kKeyFlagAltDown);
    now += (data[i + 2] >> 6) * 300u + (data[i] >> 3);
    e.time = now;
    unsigned message = kMsgKeyDown;
    switch (kind) {
      case 0: platform.down.insert(vk); break;
      case 1: platform.down.erase(vk); message = kMsgKeyUp; break;
      case 2: platform.down.insert(vk); message = kMsgSysKeyDown; break;
      case 3: platform.down.erase(vk); message = kMsgSysKeyUp; break;
      case 4: e.extraInfo = kHotkeyMarker; message = data[i + 2] & 1 ? kMsgKeyUp : kMsgKeyDown; break;
      case 5: platform.down.insert(vk); continue;  // pressed while the hook saw nothing
      case 6: platform.down.erase(vk); continue;   // released unseen
      default: message = data[i + 2]; break;       // a message that is not a key message
    }
    const std::intptr_t result = KeyboardHookProc(0, message, &e);
    FUZZ_CHECK(result == 0 || result == 1 || result == kPassedOn);
  }
  RemoveKeyboardHook();
  ResetKeyboardHookState();
  return 0;
}
