// The short feedback sound: the desktop's bell event sound (libcanberra), or the toolkit's beep
// where no event sound can be played. UI thread.
#pragma once

// Plays the bell; every type sounds the same. Answers 1.
int MessageBeep(unsigned type);
