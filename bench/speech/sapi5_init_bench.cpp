// The speech-service engine's start-up cost and speaking latency, against a speech-dispatcher
// this program starts with a silent output (libao's null driver) in a temporary HOME.
//   Init:         CreateSapi5Engine + Init against the running service (the player's start-up budget)
//   InitAbsent:   Init with no service listening (the engine starts without voices; they come
//                 if a service answers later)
//   VoiceList:    Init until the synthesis voices have arrived (off the UI thread)
//   SpeakToEnd:   Speak until the done callback runs on the UI thread
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>

#include "bench_smoke.h"
#include "app/speech_engines.h"
#include "speech/morv_sapi5.h"
#include "support/speechd_daemon.h"

namespace {

QString g_socket;
int g_done = 0;

void OnDone() { ++g_done; }

using xqtest::WaitFor;

void UseService(const QString& socketPath) {
  setenv("SPEECHD_ADDRESS", qPrintable("unix_socket:" + socketPath), 1);
}

void BM_Init(benchmark::State& state) {
  UseService(g_socket);
  for (auto _ : state) {
    std::unique_ptr<CMorvSAPIBase> engine = CreateSapi5Engine();
    if (!engine->Init()) state.SkipWithError("Init failed");
    state.PauseTiming();
    engine.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_Init)->Unit(benchmark::kMillisecond)->Iterations(xqbench::Work(20, 1));

void BM_InitAbsent(benchmark::State& state) {
  UseService(g_socket + ".absent");
  for (auto _ : state) {
    std::unique_ptr<CMorvSAPIBase> engine = CreateSapi5Engine();
    if (engine->Init() != 1 || engine->GetVoiceCount() != 0)
      state.SkipWithError("Init without a service did not start the engine without voices");
  }
}
BENCHMARK(BM_InitAbsent)->Unit(benchmark::kMicrosecond)->Iterations(xqbench::Work(20, 1));

void BM_VoiceList(benchmark::State& state) {
  UseService(g_socket);
  for (auto _ : state) {
    std::unique_ptr<CMorvSAPIBase> engine = CreateSapi5Engine();
    if (!engine->Init() || !WaitFor([&] { return engine->GetVoiceCount() > 1; }, 60000))
      state.SkipWithError("no voice list");
    state.counters["voices"] = engine->GetVoiceCount();
  }
}
BENCHMARK(BM_VoiceList)->Unit(benchmark::kMillisecond)->Iterations(xqbench::Work(3, 1));

void BM_SpeakToEnd(benchmark::State& state) {
  UseService(g_socket);
  std::unique_ptr<CMorvSAPIBase> engine = CreateSapi5Engine();
  if (!engine->Init() || !engine->SetDoneCallback(&OnDone)) {
    state.SkipWithError("Init failed");
    return;
  }
  // The voice list comes first, so that it does not hold up the measured requests.
  WaitFor([&] { return engine->GetVoiceCount() > 1; }, 60000);
  for (auto _ : state) {
    const int before = g_done;
    engine->Speak(u"Seven", 0);
    if (!WaitFor([&] { return g_done > before; }, 20000)) state.SkipWithError("no end");
  }
}
BENCHMARK(BM_SpeakToEnd)->Unit(benchmark::kMillisecond)->Iterations(xqbench::Work(20, 1));

}  // namespace

int main(int argc, char** argv) {
  QTemporaryDir root(QDir::tempPath() + "/xqbench-XXXXXX");
  QDir().mkpath(root.path() + "/home");
  QDir().mkpath(root.path() + "/runtime");
  QFile::setPermissions(root.path() + "/runtime", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  setenv("HOME", qPrintable(root.path() + "/home"), 1);
  setenv("XDG_RUNTIME_DIR", qPrintable(root.path() + "/runtime"), 1);
  QCoreApplication app(argc, argv);
  xqtest::SpeechdDaemon daemon;
  if (!daemon.Start(root.path() + "/home", QString(), 3)) {
    std::fprintf(stderr, "speech-dispatcher did not start\n");
    return 1;
  }
  g_socket = daemon.Socket();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
