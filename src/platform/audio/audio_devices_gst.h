// GStreamer side of the device list: the element that plays on output device index.
#pragma once

typedef struct _GstElement GstElement;

// A new sink element for device index (floating reference), or null when there is no such device.
GstElement* MakeAudioDeviceSink(unsigned index);
// True once anything has asked for the device list: only then does the device monitor run (its
// providers loaded, its own connection to the sound server open, watching for devices).
bool AudioDeviceListStarted();
