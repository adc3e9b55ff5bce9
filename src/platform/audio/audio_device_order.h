// The order of the output device list, apart from GStreamer: one entry per output, the default
// first. On PipeWire both of GStreamer's sound-server providers (PulseAudio's, through
// pipewire-pulse, and PipeWire's own) report every sink, so the same output comes twice; the
// copies are told apart from other outputs by the sink's own name on the server.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct ListedAudioDevice {
  std::string sinkName;     // the server's name for the sink it plays to; empty: not known
  bool knowsDefault = false;  // its provider says whether it is the default output
  bool isDefault = false;
  std::u16string name;      // display name
  std::string detail;       // the provider's properties as text: ties broken by them
};

// Indices into devices of the entries to list, in list order: of the copies of one sink the one
// that knows whether it is the default (then the first in name order) stands for all, and is the
// default when any copy says so; the default output first, then by name and detail.
std::vector<size_t> OrderAudioDevices(const std::vector<ListedAudioDevice>& devices);
