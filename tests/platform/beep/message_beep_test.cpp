// The bell: libcanberra's "bell" event sound where it can be played, the toolkit's beep once the
// sound context is closed; after that the sound driver libcanberra loaded stays mapped, so a
// playback thread of the driver still unwinding never runs in unmapped code.
#include <gtest/gtest.h>

#include <QFile>

#include "platform/beep/message_beep.h"
#include "support/temp_env.h"

namespace {

TEST(MessageBeep, PlaysTheBellEventSoundThenTheToolkitBeepAfterTheShutDown) {
  // A sound output that always takes the sound: ALSA's default device made its null device, in
  // the test's own HOME (~/.asoundrc is read when the first sound opens the device).
  QFile asoundrc(xqtest::TempHome() + "/.asoundrc");
  ASSERT_TRUE(asoundrc.open(QIODevice::WriteOnly));
  asoundrc.write("pcm.!default { type null }\n");
  asoundrc.close();
  // That device is ALSA's: libcanberra takes the ALSA driver, whatever other drivers (a sound
  // server's) the machine has installed.
  qputenv("CANBERRA_DRIVER", "alsa");

  MessageBeep(0);
  EXPECT_EQ(MessageBeepCounts().eventSounds, 1) << "the bell event sound was not played";
  EXPECT_EQ(MessageBeepCounts().toolkitBeeps, 0);
  EXPECT_TRUE(ShutDownMessageBeep()) << "no sound driver loaded, or it was unloaded";

  // After the shut-down the toolkit's beep stands in; nothing is made again.
  MessageBeep(0);
  EXPECT_EQ(MessageBeepCounts().eventSounds, 1);
  EXPECT_EQ(MessageBeepCounts().toolkitBeeps, 1);
  EXPECT_TRUE(ShutDownMessageBeep());
}

}  // namespace
