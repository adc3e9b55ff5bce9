// Memory while a lyric line of 4 MiB is read aloud through the facade and the eSpeak NG engine,
// as the player does, into a sink that plays in real time ("fakesink sync=true" unless
// XQPLAYER_SPEECH_SINK says otherwise). Reports how much the resident memory grew over the
// seconds spoken: it should stay flat, since only the head of the line is spoken and the
// synthesis waits for the sink.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_smoke.h"
#include "app/speech_engines.h"
#include "speech/morv_sapi.h"

namespace {

double ResidentMiB() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

void LongLine(benchmark::State& state) {
  CMorvSAPI speech;
  speech.SetEngineFactories([] { return CreateSapi4Engine(); }, [] { return nullptr; });
  if (!speech.Init()) {
    state.SkipWithError("no eSpeak NG engine");
    return;
  }
  std::u16string line;
  while (line.size() * 2 < 4u * 1024 * 1024) line += u"The quick brown fox jumps over the lazy dog. ";
  const int seconds = static_cast<int>(state.range(0));
  for (auto _ : state) {
    speech.Speak(line.c_str(), 0);
    QCoreApplication::processEvents();
    const double before = ResidentMiB();
    double peak = before;
    QDeadlineTimer deadline(seconds * 1000);
    while (!deadline.hasExpired()) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
      peak = std::max(peak, ResidentMiB());
    }
    speech.Stop();
    state.counters["rss_growth_MiB"] = peak - before;
    state.counters["rss_growth_MiB_per_s"] = (peak - before) / seconds;
  }
}
BENCHMARK(LongLine)->Arg(xqbench::Work(5, 1))->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  setenv("XQPLAYER_SPEECH_SINK", "fakesink sync=true", 0);
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
