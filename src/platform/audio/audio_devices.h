// The machine's audio output devices (GStreamer's device monitor, class "Audio/Sink"), numbered
// from 0 in a stable order. Both speech engines route speech to one of them. UI thread.
#pragma once

#include <string>

struct AudioDeviceInfo {
  std::u16string name;  // the device's product name, at most 31 characters
};

// The capability query of output device index: false when there is no such device.
// Devices are numbered 0, 1, 2, ...; the first index that answers false ends the list.
bool QueryAudioDevice(unsigned index, AudioDeviceInfo* info);
