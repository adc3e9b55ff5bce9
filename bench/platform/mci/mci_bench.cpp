// What the audio channel costs the player: the status pair the 10 ms timer sends while a song
// plays, and the CPU time of playing a whole song beside gst-launch-1.0 playbin on the same file
// and sink. The sink is XQPLAYER_AUDIO_SINK, or "fakesink sync=true" when it is not set.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <gst/gst.h>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench_smoke.h"
#include "platform/mci/mci_channel.h"
#include "platform/mci/sound_device_gst.h"
#include "support/test_media.h"

extern char** environ;

namespace {

QTemporaryDir* g_dir = nullptr;
QString g_longSong;   // long enough that the status benchmark never reaches its end
QString g_wholeSong;  // played from start to end for the CPU comparison
const int kWholeSongMs = xqbench::Work(5000, 1000);

QByteArray SinkDescription() {
  const QByteArray sink = qgetenv("XQPLAYER_AUDIO_SINK").trimmed();
  return sink.isEmpty() ? QByteArray("fakesink sync=true") : sink;
}

double ProcessCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

unsigned Send(MciChannel& channel, const std::u16string& command, char16_t* answer = nullptr,
              unsigned answerLen = 0) {
  return channel.SendString(command.c_str(), answer, answerLen);
}

void BM_StatusPositionAndLengthWhilePlaying(benchmark::State& state) {
  MciChannel channel(CreateGstSoundDevice());
  if (Send(channel, u"open \"" + g_longSong.toStdU16String() + u"\" alias sound") != kMciOk) {
    state.SkipWithError("cannot open the song");
    return;
  }
  Send(channel, u"seek sound to 300");
  Send(channel, u"play sound");
  char16_t position[256] = {};
  char16_t length[256] = {};
  for (auto _ : state) {
    channel.SendString(u"status sound position", position, 256);
    channel.SendString(u"status sound length", length, 256);
    benchmark::DoNotOptimize(position[0] + length[0]);
  }
  char16_t mode[256] = {};
  channel.SendString(u"status sound mode", mode, 256);
  if (std::u16string(mode) != u"playing") state.SkipWithError("the song was not playing throughout");
  Send(channel, u"close sound");
}
BENCHMARK(BM_StatusPositionAndLengthWhilePlaying)->Unit(benchmark::kMicrosecond);

// CPU time (user + system) of one gst-launch-1.0 child, in ms; -1 when it failed.
double ChildCpuMs(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return -1;
  auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// Plays the whole song as the player does (a status pair every 10 ms until they match) and
// compares the process CPU time with gst-launch-1.0 playing the same file to the same sink.
void BM_CpuTimeOfPlayingASongVersusGstLaunch(benchmark::State& state) {
  gchar* uri = gst_filename_to_uri(QFile::encodeName(g_wholeSong).constData(), nullptr);
  const std::vector<std::string> gstLaunch = {"gst-launch-1.0", "-q", "playbin",
                                              std::string("uri=") + uri,
                                              "audio-sink=" + SinkDescription().toStdString()};
  g_free(uri);
  const std::vector<std::string> gstLaunchStartOnly = {"gst-launch-1.0", "-q", "fakesrc",
                                                       "num-buffers=1", "!", "fakesink"};
  double ours = 0, theirs = 0, startOnly = 0;
  for (auto _ : state) {
    MciChannel channel(CreateGstSoundDevice());
    const double before = ProcessCpuMs();
    if (Send(channel, u"open \"" + g_wholeSong.toStdU16String() + u"\" alias sound") != kMciOk) {
      state.SkipWithError("cannot open the song");
      return;
    }
    Send(channel, u"play sound");
    char16_t position[256] = {};
    char16_t length[256] = {};
    do {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      channel.SendString(u"status sound position", position, 256);
      channel.SendString(u"status sound length", length, 256);
    } while (std::u16string(position) != std::u16string(length));
    Send(channel, u"close sound");
    ours = ProcessCpuMs() - before;

    theirs = ChildCpuMs(gstLaunch);
    startOnly = ChildCpuMs(gstLaunchStartOnly);
    if (theirs < 0 || startOnly < 0) {
      state.SkipWithError("gst-launch-1.0 failed");
      return;
    }
  }
  state.counters["ours_cpu_ms"] = ours;
  state.counters["gst_launch_cpu_ms"] = theirs;
  state.counters["gst_launch_startup_cpu_ms"] = startOnly;
  state.counters["ratio"] = ours / theirs;
  state.counters["ratio_without_startup"] = ours / std::max(theirs - startOnly, 1e-3);
}
BENCHMARK(BM_CpuTimeOfPlayingASongVersusGstLaunch)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QByteArray sink = SinkDescription();
  qputenv("XQPLAYER_AUDIO_SINK", sink);
  gst_init(nullptr, nullptr);
  g_dir = new QTemporaryDir();
  g_longSong = xqtest::WriteTone(g_dir->path(), "long.mp3", xqtest::ToneFormat::Mp3, 60000);
  g_wholeSong = xqtest::WriteTone(g_dir->path(), "whole.mp3", xqtest::ToneFormat::Mp3, kWholeSongMs);
  if (g_longSong.isEmpty() || g_wholeSong.isEmpty()) {
    fprintf(stderr, "cannot generate the songs (gst-launch-1.0 with lamemp3enc)\n");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  delete g_dir;
  return 0;
}
