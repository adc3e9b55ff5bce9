// Smoke runs: the test suite builds every benchmark and runs it once with XQ_BENCH_SMOKE=1 on
// the smallest work it accepts, so that a benchmark that no longer builds or runs shows at once.
// Nothing is timed in such a run.
#pragma once

#include <cstdlib>

namespace xqbench {

inline bool IsSmokeRun() {
  const char* value = std::getenv("XQ_BENCH_SMOKE");
  return value != nullptr && *value != '\0' && *value != '0';
}

// The amount of work of a measuring run, or the small one of a smoke run.
template <typename T>
T Work(T measured, T smoke) {
  return IsSmokeRun() ? smoke : measured;
}

}  // namespace xqbench
