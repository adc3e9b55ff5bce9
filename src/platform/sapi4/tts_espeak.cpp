/*
 * Supplies the runtime and the enumerator that lead from the voice list to an open mode. The
 * runtime makes enumerators over the ranked voices and audio destinations at eSpeak NG's sample
 * rate; Select joins one mode and one destination into an EspeakCentral. The relay is passed down
 * this chain and shared, so it may be null at each step.
 */
#include "platform/sapi4/tts_espeak.h"

#include "platform/sapi4/espeak_library.h"
#include "platform/sapi4/espeak_voices.h"
#include "platform/sapi4/tts_espeak_central.h"

#include <algorithm>

namespace {

class EspeakEnum : public ITtsEnum {
public:
  EspeakEnum(std::vector<TtsModeInfo> modes, std::shared_ptr<EspeakRelay> relay)
      : m_modes(std::move(modes)), m_relay(std::move(relay)) {}

  TtsResult Reset() override {
    m_position = 0;
    return kTtsOk;
  }

  TtsResult Next(unsigned count, TtsModeInfo* records, unsigned* fetched) override {
    // m_position never passes the end, so the subtraction cannot wrap. With 40 modes, position 38
    // and count 5, two records are copied and the answer is kTtsFalse.
    const size_t n = std::min<size_t>(count, m_modes.size() - m_position);
    std::copy_n(m_modes.begin() + ptrdiff_t(m_position), n, records);
    m_position += n;
    *fetched = unsigned(n);
    return n == count ? kTtsOk : kTtsFalse;
  }

  TtsResult Select(const std::string& modeId, std::unique_ptr<ITtsCentral>* central,
                   std::shared_ptr<IAudioDest> dest) override {
    // The central needs the speech output inside EspeakAudioDest, so a null destination or one of
    // another class fails here and *central stays as it was.
    auto espeakDest = std::dynamic_pointer_cast<EspeakAudioDest>(dest);
    const auto mode = std::find_if(m_modes.begin(), m_modes.end(),
                                   [&](const TtsModeInfo& m) { return m.modeId == modeId; });
    if (!espeakDest || mode == m_modes.end()) return kTtsFail;
    *central = std::make_unique<EspeakCentral>(*mode, std::move(espeakDest), m_relay);
    return kTtsOk;
  }

private:
  std::vector<TtsModeInfo> m_modes;
  std::shared_ptr<EspeakRelay> m_relay;
  size_t m_position = 0;
};

class EspeakRuntime : public ITtsRuntime {
public:
  explicit EspeakRuntime(std::shared_ptr<EspeakRelay> relay) : m_relay(std::move(relay)) {}

  std::unique_ptr<ITtsEnum> CreateEnum() override {
    // Both calls take EspeakLock() themselves, and that mutex is not recursive: do not hold it
    // when calling this.
    if (EspeakSampleRate() == 0 || EspeakVoices().empty()) return nullptr;
    return std::make_unique<EspeakEnum>(OrderEspeakVoices(EspeakVoices(), UserLocaleName()), m_relay);
  }

  std::shared_ptr<IAudioDest> CreateAudioDest() override {
    const int rate = EspeakSampleRate();
    if (rate == 0) return nullptr;
    return std::make_shared<EspeakAudioDest>(rate);
  }

private:
  std::shared_ptr<EspeakRelay> m_relay;
};

}  // namespace

std::unique_ptr<ITtsRuntime> MakeEspeakTtsRuntime(std::shared_ptr<EspeakRelay> relay) {
  return std::make_unique<EspeakRuntime>(std::move(relay));
}
