// The main of a benchmark over the player's window: a private settings folder (nothing of the
// user's is touched), an offscreen window and a silent real-time sink unless the environment
// names others, and the toolkit's application around the benchmarks.
#pragma once

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>

namespace xqbench {

// *dir points at the private folder while the benchmarks run.
inline int RunWindowBenchmarks(int argc, char** argv, QTemporaryDir** dir) {
  QTemporaryDir own;
  *dir = &own;
  qputenv("XDG_CONFIG_HOME", own.filePath("config").toUtf8());
  if (qEnvironmentVariableIsEmpty("XQPLAYER_AUDIO_SINK"))
    qputenv("XQPLAYER_AUDIO_SINK", "fakesink sync=true");
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  *dir = nullptr;
  return 0;
}

}  // namespace xqbench
