// Makes the speech-service objects of the newer speech engine, and answers the output-device
// query it uses. The real platform is the desktop's speech service (speech-dispatcher).
#pragma once

#include "platform/a11y/screen_reader_watch.h"

#include <memory>

#include "platform/audio/audio_devices.h"
#include "platform/sapi5/sapi5_objects.h"

namespace sapi5 {

class Sapi5Platform {
public:
  virtual ~Sapi5Platform() = default;
  // Prepares the process for the service; its answer is not looked at.
  virtual bool Initialize() = 0;
  // Each answers null when the object cannot be made.
  virtual std::unique_ptr<SpVoice> CreateVoice() = 0;
  virtual std::unique_ptr<SpAudioOut> CreateAudioOut() = 0;
  virtual std::unique_ptr<SpTokenCategory> CreateTokenCategory() = 0;
  // The capability query of output device index (see audio_devices.h).
  virtual bool QueryAudioDevice(unsigned index, AudioDeviceInfo* info) = 0;
  // True while the voices category is empty only because the service has not answered yet:
  // its voices come once it does, and the engine starts without a voice meanwhile.
  virtual bool VoicesToCome() { return false; }
};

// The id of the voices category.
inline constexpr char16_t kVoicesCategoryId[] = u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Speech\\Voices";

// The platform over speech-dispatcher. Its voices share one connection (speechd_connection.h),
// which waits a short while for the service at the first voice and, while no service answers,
// tries again off the UI thread; see speechd_session.h for what a session does. While screenReader says a screen reader runs, an answer it
// cuts off at its start is handed over again (cut_answers.h); without one, a cut is another
// program's text, and stands.
std::unique_ptr<Sapi5Platform> CreateSpeechdPlatform(std::shared_ptr<ScreenReaderWatch> screenReader = nullptr);

}  // namespace sapi5
