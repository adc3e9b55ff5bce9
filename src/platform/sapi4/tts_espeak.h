// The text-to-speech objects over eSpeak NG: modes are its voices, text is synthesised on one
// worker thread per open mode and played through the speech output pipeline.
#pragma once

#include <memory>

#include "platform/sapi4/espeak_relay.h"
#include "platform/sapi4/tts_objects.h"

// Answers a runtime whose CreateEnum answers null when eSpeak NG cannot start. relay (may be
// null) takes the texts for the default output while it is active.
std::unique_ptr<ITtsRuntime> MakeEspeakTtsRuntime(std::shared_ptr<EspeakRelay> relay = nullptr);
