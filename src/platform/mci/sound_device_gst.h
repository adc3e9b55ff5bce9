// The real sound device: GStreamer playbin, audio only, playing to the music sink.
#pragma once

#include <memory>

#include "platform/mci/sound_device.h"

// The music sink: autoaudiosink, or the gst-launch description in the environment variable
// XQPLAYER_AUDIO_SINK (for example "fakesink sync=true"), read here once.
// Initialises GStreamer for the process (gst_init, which is safe to call again from other modules).
std::unique_ptr<SoundDevice> CreateGstSoundDevice();
