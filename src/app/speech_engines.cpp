#include "app/speech_engines.h"

#include "platform/audio/audio_devices.h"
#include "platform/sapi4/tts_espeak.h"
#include "platform/sapi5/sapi5_platform.h"
#include "speech/morv_sapi4.h"
#include "speech/morv_sapi5.h"

std::unique_ptr<CMorvSAPIBase> CreateSapi4Engine() {
  return std::make_unique<CMorvSAPI4>(MakeEspeakTtsRuntime(), QueryAudioDevice);
}

std::unique_ptr<CMorvSAPIBase> CreateSapi5Engine() {
  return std::make_unique<CMorvSAPI5>(sapi5::CreateSpeechdPlatform());
}
