// The short feedback sound: the desktop's bell event sound (libcanberra), or the toolkit's beep
// where no event sound can be played. UI thread.
#pragma once

#include <functional>

// Plays the bell; every type sounds the same. Answers 1.
int MessageBeep(unsigned type);

// Sends beeps to sink instead of the speakers (tests); an empty function restores the sound.
void SetBeepSink(std::function<void(unsigned type)> sink);
