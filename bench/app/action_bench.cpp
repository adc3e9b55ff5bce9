// What a desktop's shortcut costs: from starting `xqplayer --action now-playing` to the running
// player's confirmation (the process's end), through the launcher and, for comparison, through
// the player program itself (which loads the toolkit and its libraries first). The running
// player is the real program, offscreen, with a silent speech sink.
#include <benchmark/benchmark.h>

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench_smoke.h"

extern char** environ;

namespace {

pid_t Spawn(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  return posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0 ? pid : -1;
}

int RunToEnd(const std::vector<std::string>& args) {
  const pid_t pid = Spawn(args);
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The running player, in a folder of its own, for the whole run.
class RunningPlayer {
public:
  RunningPlayer() {
    char folder[] = "/tmp/xqactionbench-XXXXXX";
    m_dir = mkdtemp(folder) ? folder : "";
    const std::string runtime = m_dir + "/runtime";
    mkdir(runtime.c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    setenv("XDG_STATE_HOME", (m_dir + "/state").c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("XQPLAYER_SPEECH_SINK", "fakesink sync=true", 1);
    m_pid = Spawn({XQ_BINARY_DIR "/xqplayer", "--no-resume"});
    // Listening once an action is confirmed.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (m_pid > 0 && std::chrono::steady_clock::now() < deadline) {
      if (RunToEnd({XQ_BINARY_DIR "/xqplayer", "--action", "now-playing"}) == 0) {
        m_ready = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  ~RunningPlayer() {
    if (m_pid > 0) {
      kill(m_pid, SIGTERM);
      waitpid(m_pid, nullptr, 0);
    }
    if (!m_dir.empty()) RunToEnd({"/bin/rm", "-rf", m_dir});
  }
  bool Ready() const { return m_ready; }

private:
  std::string m_dir;
  pid_t m_pid = -1;
  bool m_ready = false;
};

RunningPlayer& Player() {
  static RunningPlayer player;
  return player;
}

void Action(benchmark::State& state, const char* program) {
  if (!Player().Ready()) {
    state.SkipWithError("the player did not start");
    return;
  }
  for (auto _ : state) {
    if (RunToEnd({program, "--action", "now-playing"}) != 0) {
      state.SkipWithError("the action was not confirmed");
      return;
    }
  }
}

void BM_ActionThroughTheLauncher(benchmark::State& state) { Action(state, XQ_BINARY_DIR "/xqplayer"); }
void BM_ActionThroughThePlayerProgram(benchmark::State& state) {
  Action(state, XQ_BINARY_DIR "/libexec/xqplayer");
}

BENCHMARK(BM_ActionThroughTheLauncher)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ActionThroughThePlayerProgram)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
