/*
 * Folds the codes into one modifier mask and one key, spreads the mask over the lock bits, then
 * scans the keycodes for those that carry the key. The early returns hand back an empty plan, so a
 * combination is planned whole or not at all.
 */
#include "platform/keyboard/grab_plan.h"

#include <X11/X.h>

#include <algorithm>

#include "hotkeys/virtual_keys.h"

std::vector<KeyGrab> PlanGrabs(const std::array<uint16_t, 6>& keys, const KeyTables& tables) {
  unsigned mods = 0;
  int keyVk = -1;
  enum class Form { Either, ExtendedOnly, PlainOnly } form = Form::Either;
  int plainKeys = 0;
  for (uint16_t code : keys) {
    if (code == 0) break;
    if (code >= 0x300) return {};  // never fires: nothing to keep from others
    const unsigned vk = code & 0xFF;
    if (PairCodeOf(vk) || (vk >= kPairWin && vk <= kPairAlt)) {
      const unsigned mask = tables.ModifierMaskOf(vk);
      if (!mask) return {};  // e.g. no modifier carries the Windows keys: observe only
      mods |= mask;
    } else {
      ++plainKeys;
      keyVk = static_cast<int>(vk);
      // The range above the low byte picks the form: 0x0D matches either kind of key, 0x10D only
      // an extended one, 0x20D only a plain one.
      form = code >= 0x200 ? Form::PlainOnly : code >= 0x100 ? Form::ExtendedOnly : Form::Either;
    }
  }
  if (plainKeys != 1) return {};  // a grab holds one key with modifiers

  // The grab must hold whatever the lock keys are.
  std::vector<unsigned> locks;
  // A lock bit that is zero, already in mods or already listed is skipped: it would double the
  // sets without adding a state.
  for (unsigned lock : {static_cast<unsigned>(LockMask), tables.numMask, tables.scrollMask})
    if (lock && !(lock & mods) && std::find(locks.begin(), locks.end(), lock) == locks.end())
      locks.push_back(lock);
  std::vector<unsigned> sets;
  // Bit i of subset switches locks[i] on: mods 0x4 with locks 0x2 and 0x10 gives 0x4, 0x6, 0x14,
  // 0x16. The bare mods come first.
  for (unsigned subset = 0; subset < (1u << locks.size()); ++subset) {
    unsigned m = mods;
    for (size_t i = 0; i < locks.size(); ++i)
      if (subset & (1u << i)) m |= locks[i];
    sets.push_back(m);
  }

  std::vector<KeyGrab> grabs;
  for (int kc = tables.minKeycode; kc <= tables.maxKeycode; ++kc) {
    if (tables.vkOf[kc] != keyVk) continue;
    if ((form == Form::ExtendedOnly && !tables.extended[kc]) ||
        (form == Form::PlainOnly && tables.extended[kc]))
      continue;
    grabs.push_back(KeyGrab{kc, sets});
  }
  return grabs;
}
