// The eSpeak NG engine's start-up cost and speaking latency, through CMorvSAPI4 as the program
// makes it. Speech goes to XQPLAYER_SPEECH_SINK ("fakesink sync=true" unless set otherwise).
//   InitCold:        the first CreateSapi4Engine + Init of the process (eSpeak NG, its voice list,
//                    GStreamer and the device monitor start here): the player's start-up cost
//   InitWarm:        every later engine's Init
//   SpeakToFirstBuffer: Speak(text, 0) until the first buffer of its sound reaches the sink
//                    (reported on the UI thread, as the engine's notifications are)
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <chrono>
#include <cstdlib>

#include "bench_smoke.h"
#include "platform/audio/audio_devices.h"
#include "platform/sapi4/tts_espeak.h"
#include "app/speech_engines.h"
#include "speech/morv_sapi4.h"

namespace {

// Counts the starts of sound of whichever mode is open.
struct StartCounter : ITtsNotifySink {
  void AudioStart(uint64_t) override { ++starts; }
  void AudioStop(uint64_t) override {}
  int starts = 0;
};
StartCounter g_counter;

// The real objects, with the counter registered beside the engine's own sink on every mode.
class CountingCentral : public ITtsCentral {
public:
  explicit CountingCentral(std::unique_ptr<ITtsCentral> inner) : m_inner(std::move(inner)) {
    uint32_t key;
    m_inner->Register(&g_counter, &key);
  }
  TtsResult QueryAttributes(ITtsAttributes** a) override { return m_inner->QueryAttributes(a); }
  TtsResult Register(ITtsNotifySink* s, uint32_t* k) override { return m_inner->Register(s, k); }
  TtsResult UnRegister(uint32_t k) override { return m_inner->UnRegister(k); }
  TtsResult TextData(const char16_t* t, uint32_t n, ITtsBufNotifySink* s, uint32_t f) override {
    return m_inner->TextData(t, n, s, f);
  }
  TtsResult ModeGet(TtsModeInfo* i) override { return m_inner->ModeGet(i); }
  TtsResult AudioReset() override { return m_inner->AudioReset(); }
  bool Speaking() override { return m_inner->Speaking(); }
  TtsResult AudioPause() override { return m_inner->AudioPause(); }
  TtsResult AudioResume() override { return m_inner->AudioResume(); }

private:
  std::unique_ptr<ITtsCentral> m_inner;
};

class CountingEnum : public ITtsEnum {
public:
  explicit CountingEnum(std::unique_ptr<ITtsEnum> inner) : m_inner(std::move(inner)) {}
  TtsResult Reset() override { return m_inner->Reset(); }
  TtsResult Next(unsigned n, TtsModeInfo* r, unsigned* f) override { return m_inner->Next(n, r, f); }
  TtsResult Select(const std::string& id, std::unique_ptr<ITtsCentral>* central,
                   std::shared_ptr<IAudioDest> dest) override {
    std::unique_ptr<ITtsCentral> inner;
    const TtsResult r = m_inner->Select(id, &inner, std::move(dest));
    if (!TtsFailed(r)) *central = std::make_unique<CountingCentral>(std::move(inner));
    return r;
  }

private:
  std::unique_ptr<ITtsEnum> m_inner;
};

class CountingRuntime : public ITtsRuntime {
public:
  std::unique_ptr<ITtsEnum> CreateEnum() override {
    auto inner = m_inner->CreateEnum();
    return inner ? std::make_unique<CountingEnum>(std::move(inner)) : nullptr;
  }
  std::shared_ptr<IAudioDest> CreateAudioDest() override { return m_inner->CreateAudioDest(); }

private:
  std::unique_ptr<ITtsRuntime> m_inner = MakeEspeakTtsRuntime();
};

void Init(benchmark::State& state) {
  for (auto _ : state) {
    auto engine = CreateSapi4Engine();
    if (!engine->Init()) state.SkipWithError("Init failed");
    state.PauseTiming();
    engine.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(Init)->Name("InitCold")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Init)->Name("InitWarm")->Unit(benchmark::kMillisecond);

void SpeakToFirstBuffer(benchmark::State& state) {
  CMorvSAPI4 engine(std::make_shared<CountingRuntime>(), QueryAudioDevice);
  if (!engine.Init()) {
    state.SkipWithError("Init failed");
    return;
  }
  for (auto _ : state) {
    const int before = g_counter.starts;
    const auto start = std::chrono::steady_clock::now();
    engine.Speak(u"The next line of the song.", 0);
    QDeadlineTimer deadline(5000);
    while (g_counter.starts == before && !deadline.hasExpired())
      QCoreApplication::processEvents(QEventLoop::AllEvents);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    if (g_counter.starts == before) {
      state.SkipWithError("no sound reached the sink");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
  }
  engine.Stop();
}
BENCHMARK(SpeakToFirstBuffer)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(xqbench::Work(2.0, 0.001));

}  // namespace

int main(int argc, char** argv) {
  setenv("XQPLAYER_SPEECH_SINK", "fakesink sync=true", 0);
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
