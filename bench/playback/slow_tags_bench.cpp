// How soon a hotkey acts during a song change when reading the song's tags takes 2 s (a slow disk
// or a network share): the time from the user's move to the next song until a volume hotkey
// posted right behind it has been carried out by the window's event loop. The window is the real
// one offscreen, over the fake sound device; each tag read sleeps 2 s on its worker.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <memory>

#include "bench_smoke.h"
#include "window_bench_main.h"
#include "app/player_actions.h"
#include "app/xqplayer_dlg.h"
#include "hotkeys/hotkey_event.h"
#include "platform/mci/mci_channel.h"
#include "platform/mci/sound_device_fake.h"

namespace {

const int kTagReadMs = xqbench::Work(2000, 100);
QTemporaryDir* g_dir = nullptr;

void BM_HotkeyDuringASongChangeWithSlowTags(benchmark::State& state) {
  QStringList songs;
  auto device = std::make_unique<FakeSoundDevice>();
  for (const char* name : {"a.mp3", "b.mp3"}) {
    QFile file(g_dir->filePath(name));  // the tags come from the slow read, not the file
    file.open(QIODevice::WriteOnly);
    songs << file.fileName();
    device->AddSong(songs.back().toStdU16String(), 60000);
  }
  MciChannel mci(std::move(device));
  PlayerServices services;
  services.mci = &mci;
  services.arguments = QStringList{"xqplayer"} + songs;  // listed and played at start
  services.readSongTags = [](const QString& path) {
    QThread::msleep(kTagReadMs);
    SongTags tags;
    tags.title = path;
    return tags;
  };
  CXQPlayerDlg dlg(services);
  dlg.OnInitDialog();
  double worstMs = 0;
  double worstMoveMs = 0;  // the move itself, on the UI thread
  for (auto _ : state) {
    QElapsedTimer clock;
    clock.start();
    dlg.RunAction(PlayerActionId::NextSong);
    const int volumeBefore = dlg.m_volume;
    worstMoveMs = std::max(worstMoveMs, static_cast<double>(clock.nsecsElapsed()) / 1e6);
    QCoreApplication::postEvent(&dlg, new HotkeyEvent(static_cast<unsigned>(PlayerActionId::VolumeUp)));
    while (dlg.m_volume == volumeBefore && clock.elapsed() < 10 * kTagReadMs) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    const double ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    state.SetIterationTime(ms / 1000);
    worstMs = std::max(worstMs, ms);
    if (dlg.m_volume == volumeBefore) state.SkipWithError("the hotkey did not act");
    if (dlg.m_volume >= 900) dlg.SetVolume(100);  // room for the next step up
  }
  state.counters["worst_ms"] = worstMs;
  state.counters["worst_move_ms"] = worstMoveMs;
  state.counters["tag_read_ms"] = kTagReadMs;
}
BENCHMARK(BM_HotkeyDuringASongChangeWithSlowTags)
    ->UseManualTime()
    ->Iterations(xqbench::Work(5, 1))
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return xqbench::RunWindowBenchmarks(argc, argv, &g_dir); }
