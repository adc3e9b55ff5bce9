// The short feedback sound: the desktop's bell event sound (libcanberra), or the toolkit's beep
// where no event sound can be played. UI thread.
#pragma once

// Plays the bell; every type sounds the same. Answers 1.
int MessageBeep(unsigned type);

// How the bells so far sounded: as libcanberra's "bell" event sound, or as the toolkit's beep
// where the event sound could not be played.
struct BellCounts {
  int eventSounds = 0;
  int toolkitBeeps = 0;
};
BellCounts MessageBeepCounts();

// Lets a bell still sounding finish (at most about two seconds) and closes the sound context.
// Called once the loop has ended, before the process's exit handlers run; a later MessageBeep
// uses the toolkit's beep. Answers whether the sound driver is still loaded afterwards (it is
// kept loaded: see message_beep.cpp); false also when no context was ever made.
bool ShutDownMessageBeep();
