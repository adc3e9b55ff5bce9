/*
 * Folds devices that share a sink name into one entry, then sorts the entries and answers their
 * indices into the caller's list.
 */
#include "platform/audio/audio_device_order.h"

#include <algorithm>
#include <map>
#include <tuple>

namespace {

bool NameOrder(const ListedAudioDevice& a, const ListedAudioDevice& b) {
  return std::tie(a.name, a.detail) < std::tie(b.name, b.detail);
}

}  // namespace

std::vector<size_t> OrderAudioDevices(const std::vector<ListedAudioDevice>& devices) {
  struct Entry {
    size_t index;
    bool isDefault;
  };
  std::vector<Entry> entries;
  std::map<std::string, size_t> bySink;  // sink name -> position in entries
  for (size_t i = 0; i < devices.size(); ++i) {
    const ListedAudioDevice& d = devices[i];
    // A device with no sink name matches nothing, so two of them both stay listed.
    const auto found = d.sinkName.empty() ? bySink.end() : bySink.find(d.sinkName);
    if (found == bySink.end()) {
      if (!d.sinkName.empty()) bySink.emplace(d.sinkName, entries.size());
      entries.push_back({i, d.isDefault});
      continue;
    }
    Entry& e = entries[found->second];
    const ListedAudioDevice& kept = devices[e.index];
    // Held apart from the index, so the mark survives when the copy that set it is replaced.
    e.isDefault = e.isDefault || d.isDefault;
    // If kept is "A" without the knowledge and d is "B" with it, d wins; names decide only between
    // equals.
    if (d.knowsDefault != kept.knowsDefault ? d.knowsDefault : NameOrder(d, kept)) e.index = i;
  }
  // Stable, so full ties stay in the order their sinks were first met.
  std::stable_sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
    if (a.isDefault != b.isDefault) return a.isDefault;
    return NameOrder(devices[a.index], devices[b.index]);
  });
  std::vector<size_t> order;
  for (const Entry& e : entries) order.push_back(e.index);
  return order;
}
