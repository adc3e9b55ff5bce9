#include "platform/sapi5/speechd_relay.h"

#include <libspeechd.h>

#include <QLoggingCategory>

#include <algorithm>
#include <chrono>
#include <optional>

#include "platform/sapi5/speechd_session.h"

Q_DECLARE_LOGGING_CATEGORY(lcSpeechd)

namespace sapi5 {
namespace {

constexpr int kConnectDeadlineMs = 500;
// After a failed connection, how long the relay waits before trying again (texts meanwhile go
// to eSpeak NG's own output).
constexpr auto kRetryAfter = std::chrono::seconds(5);
// The service's output module that speaks with eSpeak NG.
constexpr char kEspeakModule[] = "espeak-ng";

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return s;
}

class SpeechdRelay : public EspeakRelay {
public:
  explicit SpeechdRelay(std::shared_ptr<ScreenReaderWatch> watch) : m_watch(std::move(watch)) {}

  bool Active() const override { return m_watch && m_watch->Runs(); }

  bool Speak(const std::string& utf8, const EspeakRelayVoice& voice, bool passing) override {
    if (!m_session && !Connect()) return false;
    const SpeechdVoiceSettings settings = MapEspeakVoice(voice);
    const bool apply = !m_applied || !(*m_applied == settings);
    const SPDPriority priority = passing ? SPD_NOTIFICATION : SPD_TEXT;
    const std::optional<int> id = m_session->Call([=](SPDConnection* c) {
      if (apply) {
        if (spd_set_output_module(c, kEspeakModule) != 0) return -1;
        // The language picks the nearest voice; the name, where the module knows it, the voice
        // itself.
        if (spd_set_language(c, settings.language.c_str()) != 0) return -1;
        spd_set_synthesis_voice(c, settings.name.c_str());
        if (spd_set_voice_rate(c, settings.rate) != 0 || spd_set_volume(c, settings.volume) != 0 ||
            spd_set_voice_pitch(c, settings.pitch) != 0)
          return -1;
      }
      return spd_say(c, priority, utf8.c_str());
    });
    if (id && *id >= 0) {
      m_applied = settings;
      return true;
    }
    if (apply) m_applied.reset();
    // A service that is there but slow to answer takes the text still (or drops it): spoken on
    // our own output, it would talk over the screen reader, which speaks through that service.
    return !id.has_value();
  }

  void Cancel() override { Run([](SPDConnection* c) { return spd_cancel(c); }); }
  void Pause() override { Run([](SPDConnection* c) { return spd_pause(c); }); }
  void Resume() override { Run([](SPDConnection* c) { return spd_resume(c); }); }

private:
  bool Connect() {
    const auto now = std::chrono::steady_clock::now();
    if (m_lastAttempt && now - *m_lastAttempt < kRetryAfter) return false;
    m_lastAttempt = now;
    m_session = SpeechdSession::Open(kConnectDeadlineMs, false);
    if (!m_session) {
      qCWarning(lcSpeechd) << "a screen reader runs, but the speech service does not answer: the"
                              " eSpeak NG voice speaks on its own output";
      return false;
    }
    return true;
  }

  void Run(std::function<int(SPDConnection*)> call) {
    if (m_session && m_session->Answers()) m_session->Call(std::move(call));
  }

  std::shared_ptr<ScreenReaderWatch> m_watch;
  std::unique_ptr<SpeechdSession> m_session;
  std::optional<std::chrono::steady_clock::time_point> m_lastAttempt;
  std::optional<SpeechdVoiceSettings> m_applied;
};

}  // namespace

SpeechdVoiceSettings MapEspeakVoice(const EspeakRelayVoice& voice) {
  constexpr int kMin = 80, kNormal = 170, kMax = 449;
  SpeechdVoiceSettings out;
  out.language = Lower(voice.identifier.substr(voice.identifier.rfind('/') + 1));
  out.name = voice.name;
  const int wpm = static_cast<int>(voice.wordsPerMinute);
  // The module's rate r gives normal + (normal - min) * r / 100 below 0, normal +
  // (max - normal) * r / 100 above; this is its inverse, rounded to the nearest step.
  const double rate = wpm < kNormal ? 100.0 * (wpm - kNormal) / (kNormal - kMin)
                                    : 100.0 * (wpm - kNormal) / (kMax - kNormal);
  out.rate = std::clamp(static_cast<int>(rate < 0 ? rate - 0.5 : rate + 0.5), -100, 100);
  out.volume = std::clamp(static_cast<int>(voice.volume) - 100, -100, 100);
  out.pitch = std::clamp(2 * static_cast<int>(voice.pitch) - 100, -100, 100);
  return out;
}

std::shared_ptr<EspeakRelay> CreateSpeechdRelay(std::shared_ptr<ScreenReaderWatch> watch) {
  return std::make_shared<SpeechdRelay>(std::move(watch));
}

}  // namespace sapi5
