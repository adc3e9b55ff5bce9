// eSpeak NG is one instance per process and not thread-safe: every call into it holds
// EspeakLock(). Synthesis is synchronous, handing PCM to the callback installed here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/sapi4/espeak_voices.h"

std::mutex& EspeakLock();

// Starts eSpeak NG once; its sample rate, or 0 when it cannot start. Takes the lock itself.
int EspeakSampleRate();

// All installed voices in eSpeak NG's order, read once. Empty when eSpeak NG cannot start.
const std::vector<EspeakVoiceEntry>& EspeakVoices();

// Receives the PCM of one synthesis; answers false to abort it.
using EspeakPcmSink = std::function<bool(const int16_t* samples, size_t count)>;

// Speaks utf8 with voice and parameters (rate words per minute, pitch 0..100, volume 0..200),
// calling sink with the sound as it is made. Call with the lock held.
bool EspeakSynthesise(const char* voice, int rate, int pitch, int volume, const std::string& utf8,
                      const EspeakPcmSink& sink);
