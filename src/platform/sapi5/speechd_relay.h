// eSpeak NG's texts through the speech service's own eSpeak NG module while a screen reader runs,
// so that the service orders them below the screen reader's messages. The connection is opened
// off the UI thread the first time a text needs it, and again after the service has gone; until
// then texts are refused (and spoken on eSpeak NG's own output). UI thread.
#pragma once

#include <memory>

#include "platform/a11y/screen_reader_watch.h"
#include "platform/sapi4/espeak_relay.h"

namespace sapi5 {

// How the relay's voice is set on the service (rate, volume and pitch on -100..100), from the
// eSpeak NG voice, after the stock scales of the service's eSpeak NG module (80, 170 and 449
// words a minute at rate -100, 0 and 100; volume + 100; pitch 0..100 around the voice's 50).
struct SpeechdVoiceSettings {
  std::string language;  // the voice file's name, e.g. "cmn-latn-pinyin"
  std::string name;      // the synthesis voice, as the module lists it
  int rate = 0;
  int volume = 0;
  int pitch = 0;
  bool operator==(const SpeechdVoiceSettings&) const = default;
};
SpeechdVoiceSettings MapEspeakVoice(const EspeakRelayVoice& voice);

// Active while watch says a screen reader runs.
std::shared_ptr<EspeakRelay> CreateSpeechdRelay(std::shared_ptr<ScreenReaderWatch> watch);

}  // namespace sapi5
