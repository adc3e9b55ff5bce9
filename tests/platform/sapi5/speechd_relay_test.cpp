// How an eSpeak NG voice is set on the speech service's eSpeak NG module, by table.
#include <gtest/gtest.h>

#include "platform/sapi5/speechd_relay.h"

namespace {

TEST(SpeechdRelay, MapsTheEspeakVoiceOntoTheServiceScales) {
  struct Case {
    EspeakRelayVoice voice;
    sapi5::SpeechdVoiceSettings expected;
  } cases[] = {
      // eSpeak NG's defaults: its normal 175 words a minute is a little above the module's 170.
      {{"gmw/en", "English (Great Britain)", 175, 50, 100}, {"en", "English (Great Britain)", 2, 0, 0}},
      {{"sit/cmn-Latn-pinyin", "Chinese (Mandarin, latin as Pinyin)", 80, 0, 0},
       {"cmn-latn-pinyin", "Chinese (Mandarin, latin as Pinyin)", -100, -100, -100}},
      // eSpeak NG's top speed (450) is one above the module's (449).
      {{"gmw/en-US", "English (America)", 450, 100, 200}, {"en-us", "English (America)", 100, 100, 100}},
      {{"roa/fr", "French (France)", 125, 25, 50}, {"fr", "French (France)", -50, -50, -50}},
      {{"roa/fr", "French (France)", 170, 75, 150}, {"fr", "French (France)", 0, 50, 50}},
      {{"en", "English", 309, 50, 100}, {"en", "English", 50, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.voice.identifier + " " + std::to_string(c.voice.wordsPerMinute));
    const sapi5::SpeechdVoiceSettings got = sapi5::MapEspeakVoice(c.voice);
    EXPECT_EQ(got.language, c.expected.language);
    EXPECT_EQ(got.name, c.expected.name);
    EXPECT_EQ(got.rate, c.expected.rate);
    EXPECT_EQ(got.volume, c.expected.volume);
    EXPECT_EQ(got.pitch, c.expected.pitch);
  }
}

}  // namespace
