/*
 * Builds each engine by handing it a newly made back end, and passes the optional screen reader
 * watch down to the part that uses it.
 */
#include "app/speech_engines.h"

#include "platform/audio/audio_devices.h"
#include "platform/sapi4/tts_espeak.h"
#include "platform/sapi5/sapi5_platform.h"
#include "platform/sapi5/speechd_relay.h"
#include "speech/morv_sapi4.h"
#include "speech/morv_sapi5.h"

std::unique_ptr<CMorvSAPIBase> CreateSapi4Engine(std::shared_ptr<ScreenReaderWatch> screenReader) {
  // With no watch the relay stays null, and the runtime is made without one.
  std::shared_ptr<EspeakRelay> relay =
      screenReader ? sapi5::CreateSpeechdRelay(std::move(screenReader)) : nullptr;
  return std::make_unique<CMorvSAPI4>(MakeEspeakTtsRuntime(std::move(relay)), QueryAudioDevice);
}

std::unique_ptr<CMorvSAPIBase> CreateSapi5Engine(std::shared_ptr<ScreenReaderWatch> screenReader) {
  return std::make_unique<CMorvSAPI5>(sapi5::CreateSpeechdPlatform(std::move(screenReader)));
}
