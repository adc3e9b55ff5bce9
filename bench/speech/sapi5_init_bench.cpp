// The speech-service engine's start-up cost and speaking latency, against a speech-dispatcher
// this program starts with a silent output (libao's null driver) in a temporary HOME.
//   Init:         CreateSapi5Engine + Init against the running service (the player's start-up budget)
//   InitAbsent:   Init with no service listening
//   VoiceList:    Init until the synthesis voices have arrived (off the UI thread)
//   SpeakToEnd:   Speak until the done callback runs on the UI thread
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "app/speech_engines.h"
#include "speech/morv_sapi5.h"

extern char** environ;

namespace {

QString g_socket;
pid_t g_daemon = 0;
int g_done = 0;

void OnDone() { ++g_done; }

bool WaitFor(const std::function<bool()>& fn, int timeoutMs) {
  QDeadlineTimer deadline(timeoutMs);
  while (!fn()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::usleep(200);
  }
  return true;
}

bool Accepts(const QString& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, qPrintable(path), sizeof(address.sun_path) - 1);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  close(fd);
  return ok;
}

bool StartDaemon(const QString& root) {
  QDir().mkpath(root + "/conf");
  QDir().mkpath(root + "/log");
  QFile libao(root + "/home/.libao");
  if (!libao.open(QIODevice::WriteOnly)) return false;
  libao.write("default_driver=null\n");
  libao.close();
  QFile conf(root + "/conf/speechd.conf");
  if (!conf.open(QIODevice::WriteOnly)) return false;
  conf.write(("AudioOutputMethod \"libao\"\nLogLevel 3\nLogDir \"" + root +
              "/log\"\nAddModule \"espeak-ng\" \"sd_espeak-ng\" \"espeak-ng.conf\"\n"
              "DefaultModule espeak-ng\n").toUtf8());
  conf.close();
  g_socket = root + "/speechd.sock";
  const std::string confDir = (root + "/conf").toStdString();
  const std::string socketPath = g_socket.toStdString();
  const char* argv[] = {"speech-dispatcher", "-s", "-C", confDir.c_str(), "-c", "unix_socket",
                        "-S", socketPath.c_str(), "-t", "30", nullptr};
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  const int rc = posix_spawnp(&g_daemon, "speech-dispatcher", nullptr, &attr,
                              const_cast<char* const*>(argv), environ);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return false;
  return WaitFor([] { return Accepts(g_socket); }, 20000);
}

void StopDaemon() {
  if (g_daemon <= 0) return;
  kill(-g_daemon, SIGTERM);
  if (!WaitFor([] { return waitpid(g_daemon, nullptr, WNOHANG) == g_daemon; }, 3000)) {
    kill(-g_daemon, SIGKILL);
    waitpid(g_daemon, nullptr, 0);
  }
  kill(-g_daemon, SIGKILL);
  g_daemon = 0;
}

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
BENCHMARK(BM_Init)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_InitAbsent(benchmark::State& state) {
  UseService(g_socket + ".absent");
  for (auto _ : state) {
    std::unique_ptr<CMorvSAPIBase> engine = CreateSapi5Engine();
    if (engine->Init()) state.SkipWithError("Init succeeded without a service");
  }
}
BENCHMARK(BM_InitAbsent)->Unit(benchmark::kMicrosecond)->Iterations(20);

void BM_VoiceList(benchmark::State& state) {
  UseService(g_socket);
  for (auto _ : state) {
    std::unique_ptr<CMorvSAPIBase> engine = CreateSapi5Engine();
    if (!engine->Init() || !WaitFor([&] { return engine->GetVoiceCount() > 1; }, 60000))
      state.SkipWithError("no voice list");
    state.counters["voices"] = engine->GetVoiceCount();
  }
}
BENCHMARK(BM_VoiceList)->Unit(benchmark::kMillisecond)->Iterations(3);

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
BENCHMARK(BM_SpeakToEnd)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

int main(int argc, char** argv) {
  QTemporaryDir root(QDir::tempPath() + "/xqbench-XXXXXX");
  QDir().mkpath(root.path() + "/home");
  QDir().mkpath(root.path() + "/runtime");
  QFile::setPermissions(root.path() + "/runtime", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  setenv("HOME", qPrintable(root.path() + "/home"), 1);
  setenv("XDG_RUNTIME_DIR", qPrintable(root.path() + "/runtime"), 1);
  QCoreApplication app(argc, argv);
  if (!StartDaemon(root.path())) {
    std::fprintf(stderr, "speech-dispatcher did not start\n");
    StopDaemon();
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  StopDaemon();
  return 0;
}
