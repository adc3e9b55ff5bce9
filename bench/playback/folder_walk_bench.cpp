// A folder given as a song: the walk of a generated tree (200 folders of 100 songs each, with a
// cover picture and a lyric file per folder: 20,000 songs; and 1,000 such folders: the 100,000
// songs of the cap), done off the UI thread with the row texts (ListSongs), and what of it still
// holds the window: the list control's rows of the walk's listing. A walk of a real music library reads folders from disk;
// here they sit in the page cache after the first run.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QTemporaryDir>

#include <memory>

#include "bench_smoke.h"
#include "app/xqplayer_dlg.h"
#include "platform/mci/mci_channel.h"
#include "platform/mci/sound_device_fake.h"
#include "playback/folder_songs.h"
#include "playback/song_listing.h"

namespace {

QTemporaryDir* g_dir = nullptr;

// folders × songs empty files named like ripped albums, and two other files per folder.
QString MakeTree(int folders, int songs) {
  const QString root = g_dir->filePath(QStringLiteral("tree-%1x%2").arg(folders).arg(songs));
  if (QDir(root).exists()) return root;
  for (int f = 1; f <= folders; ++f) {
    const QString folder = QStringLiteral("%1/Artist %2/Album %3").arg(root).arg(f % 20).arg(f);
    QDir().mkpath(folder);
    QFile(folder + "/cover.jpg").open(QIODevice::WriteOnly);
    for (int s = 1; s <= songs; ++s) {
      QFile(QStringLiteral("%1/%2 Track %2.mp3").arg(folder).arg(s)).open(QIODevice::WriteOnly);
      if (s == 1) QFile(QStringLiteral("%1/1 Track 1.lrc").arg(folder)).open(QIODevice::WriteOnly);
    }
  }
  return root;
}

void Walk(benchmark::State& state) {
  const QString root = MakeTree(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  qsizetype songs = 0;
  for (auto _ : state) songs = ListSongs({root}, kFolderSongCap, false).rows.size();
  state.counters["songs"] = static_cast<double>(songs);
}

void ListInTheWindow(benchmark::State& state) {
  const QString root = MakeTree(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  MciChannel mci(std::make_unique<FakeSoundDevice>());
  PlayerServices services;
  services.mci = &mci;
  services.arguments = {QStringLiteral("xqplayer")};
  services.hivePath = g_dir->filePath(QStringLiteral("registry.reg"));
  CXQPlayerDlg dlg(services);
  dlg.OnInitDialog();
  dlg.show();
  const SongListing listing = ListSongs({root}, kFolderSongCap, false);
  for (auto _ : state) {
    dlg.m_playlist.clear();
    dlg.m_list->clear();
    dlg.AddListing(listing);
  }
  state.counters["songs"] = static_cast<double>(dlg.m_list->count());
}

}  // namespace

BENCHMARK(Walk)->Args({xqbench::Work(200, 2), 100})->Args({xqbench::Work(1000, 2), 100})->Args({1, 1})->Unit(benchmark::kMillisecond);
BENCHMARK(ListInTheWindow)->Args({xqbench::Work(200, 2), 100})->Args({xqbench::Work(1000, 2), 100})->Args({1, 1})
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QTemporaryDir dir;
  g_dir = &dir;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
