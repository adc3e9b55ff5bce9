// GStreamer side of the device list: the element that plays on output device index.
#pragma once

typedef struct _GstElement GstElement;

// A new sink element for device index (floating reference), or null when there is no such device.
GstElement* MakeAudioDeviceSink(unsigned index);
