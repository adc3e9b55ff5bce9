// The device list's order by table: one entry per sink whatever provider reported it, the
// default first, then by name; the copy that knows the default stands for its sink.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/audio/audio_device_order.h"

namespace {

// A device as a provider reports it: sink name, whether the provider knows the default ('?'
// unknown, 'd' default, '-' not the default), display name; detail tells the copies apart.
struct Reported {
  const char* sink;
  char def;
  const char16_t* name;
  const char* detail;
};

struct OrderCase {
  const char* what;
  std::vector<Reported> devices;
  std::vector<std::string> expected;  // the details of the listed entries, in order
};

std::vector<std::string> Order(const std::vector<Reported>& reported) {
  std::vector<ListedAudioDevice> devices;
  for (const Reported& r : reported) {
    ListedAudioDevice d;
    d.sinkName = r.sink;
    d.knowsDefault = r.def != '?';
    d.isDefault = r.def == 'd';
    d.name = r.name;
    d.detail = r.detail;
    devices.push_back(d);
  }
  std::vector<std::string> details;
  for (size_t i : OrderAudioDevices(devices)) details.push_back(devices[i].detail);
  return details;
}

TEST(AudioDeviceOrder, OneEntryPerSinkDefaultFirst) {
  const std::vector<OrderCase> cases = {
      {"PipeWire: each sink from both providers, the PipeWire copies first",
       {{"two", '?', u"Two", "pw two"},
        {"one", '?', u"One", "pw one"},
        {"one", 'd', u"One", "pulse one"},
        {"two", '-', u"Two", "pulse two"}},
       {"pulse one", "pulse two"}},
      {"PipeWire: the default is a sink late in name order",
       {{"a", '?', u"Alpha", "pw a"},
        {"z", '?', u"Zulu", "pw z"},
        {"a", '-', u"Alpha", "pulse a"},
        {"z", 'd', u"Zulu", "pulse z"}},
       {"pulse z", "pulse a"}},
      {"PipeWire alone: no copy knows the default, by name",
       {{"z", '?', u"Zulu", "pw z"}, {"a", '?', u"Alpha", "pw a"}},
       {"pw a", "pw z"}},
      {"PulseAudio alone", {{"b", '-', u"B", "b"}, {"a", 'd', u"A", "a"}}, {"a", "b"}},
      {"two sinks of one display name stay two entries",
       {{"usb-1", '-', u"Headset", "h1"}, {"usb-2", '-', u"Headset", "h2"}},
       {"h1", "h2"}},
      {"devices without a sink name are never merged",
       {{"", '?', u"Card", "alsa 0"}, {"", '?', u"Card", "alsa 1"}},
       {"alsa 0", "alsa 1"}},
      {"a copy that does not know the default keeps its sink's default from the other",
       {{"one", 'd', u"One", "pulse one"}, {"one", '?', u"One", "pw one"},
        {"a", '-', u"Alpha", "pulse a"}},
       {"pulse one", "pulse a"}},
      {"nothing reported", {}, {}},
  };
  for (const OrderCase& c : cases) EXPECT_EQ(Order(c.devices), c.expected) << c.what;
}

TEST(AudioDeviceOrder, TheOrderDoesNotDependOnTheOrderOfReports) {
  std::vector<Reported> devices = {{"one", '?', u"One", "pw one"},
                                   {"two", '?', u"Two", "pw two"},
                                   {"one", 'd', u"One", "pulse one"},
                                   {"two", '-', u"Two", "pulse two"},
                                   {"three", '?', u"Three", "pw three"}};
  const std::vector<std::string> expected = {"pulse one", "pw three", "pulse two"};
  std::sort(devices.begin(), devices.end(),
            [](const Reported& a, const Reported& b) { return std::string(a.detail) < b.detail; });
  do {
    ASSERT_EQ(Order(devices), expected);
  } while (std::next_permutation(devices.begin(), devices.end(), [](const Reported& a,
                                                                    const Reported& b) {
    return std::string(a.detail) < b.detail;
  }));
}

}  // namespace
