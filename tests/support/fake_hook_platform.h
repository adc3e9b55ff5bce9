// A hook platform for tests and benchmarks: records installs, removals, releases and grabs;
// keys are "down" when the test says so; passing an event on answers passOn.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "hotkeys/hook_platform.h"

namespace xqtest {

class FakeHookPlatform : public HookPlatform {
public:
  bool Install() override {
    ++installs;
    installed = installWorks;
    return installWorks;
  }
  bool Remove() override {
    ++removes;
    const bool was = installed;
    installed = false;
    return was;
  }
  bool IsKeyDownNow(unsigned vk) override { return down.count(vk) > 0; }
  void ReleaseKey(unsigned vk) override { released.push_back(vk); }
  std::intptr_t CallNextHook(int, unsigned, const KeyHookEvent&) override { return passOn; }
  void GrabCombination(const uint16_t keys[6]) override { grabs.push_back(keys[0]); }
  void PostHotkey(QObject* window, int id) override {
    ++posted;
    HookPlatform::PostHotkey(window, id);
  }

  bool installWorks = true;
  std::intptr_t passOn = 0;
  bool installed = false;
  int installs = 0;
  int removes = 0;
  std::set<unsigned> down;  // keys physically down
  std::vector<unsigned> released;
  std::vector<uint16_t> grabs;
  long posted = 0;
};

}  // namespace xqtest
