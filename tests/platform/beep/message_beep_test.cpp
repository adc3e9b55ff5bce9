// The bell: after its context is closed, the sound driver libcanberra loaded stays mapped, so a
// playback thread of the driver still unwinding never runs in unmapped code.
#include <gtest/gtest.h>

#include "platform/beep/message_beep.h"

namespace {

TEST(MessageBeep, KeepsTheSoundDriverLoadedPastTheContext) {
  EXPECT_EQ(MessageBeep(0), 1);
  EXPECT_TRUE(ShutDownMessageBeep()) << "no sound driver loaded, or it was unloaded";
  // After the shut-down the toolkit's beep stands in; nothing is made again.
  EXPECT_EQ(MessageBeep(0), 1);
  EXPECT_TRUE(ShutDownMessageBeep());
}

}  // namespace
