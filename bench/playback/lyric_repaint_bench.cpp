// What a new lyric line costs the shown window: the timer tick that finds it and everything the
// window then paints, beside the same line set on a QLabel of the same size and font in a bare
// window. Counters per line: paint events of the lyric label, of the dialog itself, of any other
// widget, and layout requests; they tell what repaints, whatever the machine's load.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <memory>

#include "bench_smoke.h"
#include "window_bench_main.h"
#include "app/dialog_units.h"
#include "app/xqplayer_dlg.h"
#include "platform/mci/mci_channel.h"
#include "platform/mci/sound_device_fake.h"
#include "res/resources.h"

namespace {

QTemporaryDir* g_dir = nullptr;
constexpr int kLines = 4000;
constexpr int kSpacingMs = 100;

QString Line(int i) { return QString("第 %1 行歌词 line %1 of the song").arg(i); }

// Counts the events the window's widgets receive.
class EventCounter : public QObject {
public:
  explicit EventCounter(const QWidget* label, const QWidget* dialog) : m_label(label), m_dialog(dialog) {
    qApp->installEventFilter(this);
  }
  ~EventCounter() override { qApp->removeEventFilter(this); }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      if (watched == m_label) ++labelPaints;
      else if (watched == m_dialog) ++dialogPaints;
      else if (watched->isWidgetType()) ++otherPaints;
    } else if (event->type() == QEvent::LayoutRequest && watched->isWidgetType()) {
      ++layoutRequests;
    }
    return false;
  }
  void Report(benchmark::State& state, int64_t lines) const {
    const auto per = [&](int64_t n) { return lines ? static_cast<double>(n) / lines : 0.0; };
    state.counters["label_paints"] = per(labelPaints);
    state.counters["dialog_paints"] = per(dialogPaints);
    state.counters["other_paints"] = per(otherPaints);
    state.counters["layout_requests"] = per(layoutRequests);
  }
  int64_t labelPaints = 0, dialogPaints = 0, otherPaints = 0, layoutRequests = 0;

private:
  const QWidget* m_label;
  const QWidget* m_dialog;
};

// The player window, shown, playing a song whose lyrics change every 100 ms; each iteration
// moves the clock to the next line, runs the timer tick and lets the window paint.
void PlayerWindowLine(benchmark::State& state) {
  const QString song = g_dir->filePath("song.wav");
  QFile lrc(g_dir->filePath("song.lrc"));
  lrc.open(QIODevice::WriteOnly);
  QByteArray text = "\xEF\xBB\xBF[ti:Benchmark]\r\n";
  for (int i = 0; i < kLines; ++i) {
    const int ms = 1000 + i * kSpacingMs;
    text += QString::asprintf("[%02d:%02d.%02d]", ms / 60000, ms / 1000 % 60, ms % 1000 / 10).toUtf8();
    text += Line(i).toUtf8() + "\r\n";
  }
  lrc.write(text);
  lrc.close();

  auto* fake = new FakeSoundDevice;
  fake->AddSong(song.toStdU16String(), 1000 + kLines * kSpacingMs + 60000);
  MciChannel mci{std::unique_ptr<SoundDevice>(fake)};
  PlayerServices services;
  services.mci = &mci;
  services.arguments = {"xqplayer", song};
  CXQPlayerDlg dlg(services);
  dlg.OnInitDialog();
  dlg.m_timer->stop();
  dlg.m_playMode = 1;  // repeat one: the song never runs out
  dlg.show();
  fake->Advance(1000 - 300);  // to the first line
  for (int i = 0; i < 20; ++i) QApplication::processEvents();

  EventCounter counter(dlg.GetDlgItem(IDC_LYRIC), &dlg);
  int64_t lines = 0;
  for (auto _ : state) {
    fake->Advance(kSpacingMs);
    dlg.RunTimerTick();
    QApplication::processEvents();
    ++lines;
  }
  counter.Report(state, lines);
}

// The floor: a bare window holding one QLabel of the lyric label's size and font.
void BareLabelLine(benchmark::State& state) {
  QWidget window;
  window.setFont(DialogFont());
  const DialogUnits du(window.font());
  window.resize(du.ToPixels(QRect(0, 0, 275, 160)).size());
  QLabel label(&window);
  label.setTextFormat(Qt::PlainText);
  label.setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  label.setGeometry(du.ToPixels(QRect(10, 35, 255, 10)));  // the lyric label's place
  window.show();
  for (int i = 0; i < 20; ++i) QApplication::processEvents();

  EventCounter counter(&label, &window);
  int64_t lines = 0;
  for (auto _ : state) {
    label.setText(Line(static_cast<int>(lines % kLines)));
    QApplication::processEvents();
    ++lines;
  }
  counter.Report(state, lines);
}

}  // namespace

BENCHMARK(PlayerWindowLine)->Unit(benchmark::kMicrosecond)->Iterations(xqbench::Work(3000, 1));
BENCHMARK(BareLabelLine)->Unit(benchmark::kMicrosecond)->Iterations(xqbench::Work(3000, 1));

int main(int argc, char** argv) { return xqbench::RunWindowBenchmarks(argc, argv, &g_dir); }
