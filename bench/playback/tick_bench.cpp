// Cost of one timer tick of the player window as its timer runs it: "status sound position",
// "status sound length", the lyric step's look-up of the key, and the change signal's comparison
// of the observable state; with a typical LRC file (60 lines), one of 400 lines tagged every
// 100 ms, and one of 10,000 lines. Over the fake device the figure is the player's own work; over the
// GStreamer device it adds playbin's position and duration queries.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>

#include "window_bench_main.h"
#include "app/xqplayer_dlg.h"
#include "platform/mci/mci_channel.h"
#include "platform/mci/sound_device_fake.h"
#include "platform/mci/sound_device_gst.h"

namespace {

QTemporaryDir* g_dir = nullptr;

// An LRC text of lines tagged every spacingMs, each with a short mixed-language lyric.
QByteArray LyricText(int lines, int spacingMs) {
  QByteArray text = "\xEF\xBB\xBF[ti:Benchmark]\r\n[ar:Plumtone]\r\n";
  for (int i = 0; i < lines; ++i) {
    const int ms = 1000 + i * spacingMs;
    text += QString::asprintf("[%02d:%02d.%02d]", ms / 60000, ms / 1000 % 60, ms % 1000 / 10).toUtf8();
    text += QString("第 %1 行歌词 line %1 of the song\r\n").arg(i).toUtf8();
  }
  return text;
}

QString WriteSong(const QString& name, const QByteArray& lyrics, bool realAudio) {
  const QString path = g_dir->filePath(name + ".wav");
  QFile lrc(g_dir->filePath(name + ".lrc"));
  lrc.open(QIODevice::WriteOnly);
  lrc.write(lyrics);
  if (realAudio) {  // 60 s of a quiet tone
    QProcess::execute("gst-launch-1.0", {"-q", "audiotestsrc", "num-buffers=6000", "samplesperbuffer=441",
                                         "volume=0.2", "!", "audio/x-raw,rate=44100,channels=2", "!",
                                         "wavenc", "!", "filesink", "location=" + path});
  }
  return path;
}

struct Player {
  std::unique_ptr<MciChannel> mci;
  FakeSoundDevice* fake = nullptr;
  std::unique_ptr<CXQPlayerDlg> dlg;

  Player(std::unique_ptr<SoundDevice> device, const QString& song, int lengthMs) {
    if (auto* f = dynamic_cast<FakeSoundDevice*>(device.get())) {
      fake = f;
      fake->AddSong(song.toStdU16String(), lengthMs);
    }
    mci = std::make_unique<MciChannel>(std::move(device));
    PlayerServices services;
    services.mci = mci.get();
    services.arguments = {"xqplayer", song};  // listed and played at start
    dlg = std::make_unique<CXQPlayerDlg>(services);
    dlg->OnInitDialog();
    dlg->m_timer->stop();
    dlg->m_playMode = 1;  // repeat one: the song never runs out
  }
};

void Tick(benchmark::State& state, bool real, int lines, int spacingMs) {
  const QString name = QString("song-%1-%2").arg(real).arg(lines);
  const QString song = WriteSong(name, LyricText(lines, spacingMs), real);
  const int spanMs = 1000 + lines * spacingMs;
  Player player(real ? CreateGstSoundDevice() : std::unique_ptr<SoundDevice>(new FakeSoundDevice),
                song, spanMs);
  int64_t shown = 0;
  QString last;
  for (auto _ : state) {
    if (player.fake) player.fake->Advance(10);  // the fake clock moves one tick per tick
    player.dlg->RunTimerTick();
    const QString line = player.dlg->GetDlgItemText(1001);
    if (line != last) ++shown, last = line;
  }
  state.counters["lines_shown"] = static_cast<double>(shown);
  state.SetLabel(QString("%1 lines, %2 KiB").arg(lines).arg(LyricText(lines, spacingMs).size() / 1024).toStdString());
}

}  // namespace

BENCHMARK_CAPTURE(Tick, fake_device_typical_lrc, false, 60, 3000)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Tick, fake_device_400_line_lrc, false, 400, 100)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Tick, fake_device_10000_line_lrc, false, 10000, 500)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Tick, gst_device_typical_lrc, true, 60, 3000)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Tick, gst_device_10000_line_lrc, true, 10000, 500)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) { return xqbench::RunWindowBenchmarks(argc, argv, &g_dir); }
