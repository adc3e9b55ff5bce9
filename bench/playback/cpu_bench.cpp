// The player's CPU time while it plays a song with lyrics, against gst-launch-1.0 playbin playing
// the same file to the same sink, in one run. Both write the music, in real time, to a capture
// file; the capture's growth tells when the music runs. Prints each program's CPU time per second
// of music, over the whole run (start-up included) and over the playing alone, and their ratio.
#include <sys/resource.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>

#include "bench_smoke.h"

namespace {

const int kSongMs = xqbench::Work(20000, 2000);
constexpr int kBytesPerSecond = 8000 * 2;  // the capture: 16-bit mono at 8 kHz

// User plus system time of a running process, in ms; -1 when it is gone.
double ProcessCpuMs(qint64 pid) {
  QFile stat(QString("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly)) return -1;
  const QByteArray text = stat.readAll();
  const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
  if (fields.size() < 13) return -1;
  const double ticks = fields[11].toDouble() + fields[12].toDouble();  // utime, stime
  return ticks * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double ChildrenCpuMs() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  const auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

struct Run {
  double totalCpuMs = 0;    // from the start to the last growth of the capture
  double playingCpuMs = 0;  // from the first to the last growth
  double musicS = 0;        // seconds of music captured
  double playingS = 0;      // seconds of music between the first and the last growth
};

// Runs program until the capture has stopped growing for a second (or the program ended).
// exitsAtEnd: the program ends by itself at the end of the song, so its whole CPU time is known.
Run Measure(const QString& program, const QStringList& arguments, const QProcessEnvironment& env,
            const QString& capture, bool exitsAtEnd) {
  QFile::remove(capture);
  const double childrenBefore = ChildrenCpuMs();
  QProcess process;
  process.setProcessEnvironment(env);
  process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  process.start(program, arguments);
  process.waitForStarted(10000);
  const qint64 pid = process.processId();

  Run run;
  qint64 lastSize = 0, firstSize = -1, sizeAtLastGrowth = 0;
  double cpuAtFirstGrowth = 0, cpuAtLastGrowth = 0;
  QElapsedTimer sinceGrowth, total;
  sinceGrowth.start();
  total.start();
  while (process.state() == QProcess::Running && total.elapsed() < kSongMs + 30000) {
    process.waitForFinished(50);
    const double cpu = ProcessCpuMs(pid);
    const qint64 size = QFileInfo(capture).size();
    if (size > lastSize && cpu >= 0) {
      if (firstSize < 0) firstSize = size, cpuAtFirstGrowth = cpu;
      cpuAtLastGrowth = cpu;
      sizeAtLastGrowth = size;
      lastSize = size;
      sinceGrowth.restart();
    }
    if (lastSize > 0 && sinceGrowth.elapsed() > 1000) break;
  }
  if (process.state() == QProcess::Running) {
    process.kill();
    process.waitForFinished(5000);
  }
  run.musicS = static_cast<double>(QFileInfo(capture).size()) / kBytesPerSecond;
  run.playingS = static_cast<double>(sizeAtLastGrowth - firstSize) / kBytesPerSecond;
  run.playingCpuMs = cpuAtLastGrowth - cpuAtFirstGrowth;
  run.totalCpuMs = exitsAtEnd ? ChildrenCpuMs() - childrenBefore : cpuAtLastGrowth;
  return run;
}

void Print(const char* name, const Run& r) {
  std::printf("%-28s music %5.2f s  CPU %7.1f ms (%6.1f ms per s of music)  playing alone: %6.1f ms over %5.2f s (%6.1f ms/s)\n",
              name, r.musicS, r.totalCpuMs, r.totalCpuMs / r.musicS, r.playingCpuMs, r.playingS,
              r.playingCpuMs / r.playingS);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QTemporaryDir dir;
  const QString song = dir.filePath("song.mp3");
  if (QProcess::execute("gst-launch-1.0",
                        {"-q", "audiotestsrc", QString("num-buffers=%1").arg(kSongMs / 10),
                         "samplesperbuffer=441", "volume=0.3", "!", "audio/x-raw,rate=44100,channels=2",
                         "!", "audioconvert", "!", "lamemp3enc", "!", "xingmux", "!", "filesink",
                         "location=" + song}) != 0) {
    std::fprintf(stderr, "could not make the song\n");
    return 1;
  }
  QFile lrc(dir.filePath("song.lrc"));  // a line every 250 ms, each shown as the song goes
  lrc.open(QIODevice::WriteOnly);
  lrc.write("\xEF\xBB\xBF[ti:Benchmark]\n");
  int lines = 0;
  for (int ms = 0; ms < kSongMs + 1000; ms += 250, ++lines)
    lrc.write(QString::asprintf("[%02d:%02d.%02d]第 %d 行 line\n", ms / 60000, ms / 1000 % 60, ms % 1000 / 10, ms / 250).toUtf8());
  lrc.close();

  const QString capture = dir.filePath("capture.raw");
  const QString sink =
      "audioconvert ! audioresample ! audio/x-raw,format=S16LE,channels=1,rate=8000 ! "
      "filesink sync=true buffer-mode=unbuffered location=" + capture;
  QDir(dir.path()).mkpath("home/.config");
  QDir(dir.path()).mkpath("home/runtime");
  QFile::setPermissions(dir.filePath("home/runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("HOME", dir.filePath("home"));
  env.insert("XDG_CONFIG_HOME", dir.filePath("home/.config"));
  env.insert("XDG_RUNTIME_DIR", dir.filePath("home/runtime"));
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.remove("DISPLAY");
  env.insert("XQPLAYER_AUDIO_SINK", sink);

  const Run player = Measure(XQ_BINARY_DIR "/xqplayer", {song}, env, capture, false);
  const Run playbin = Measure("gst-launch-1.0",
                              {"-q", "playbin", "uri=file://" + song, "audio-sink=" + sink,
                               "flags=audio+soft-volume"},
                              env, capture, true);
  std::printf("song: %d s MP3 with an LRC file of %d timed lines; music to \"%s\"\n", kSongMs / 1000,
              lines, "audioconvert ! audioresample ! ... ! filesink sync=true");
  Print("xqplayer", player);
  Print("gst-launch-1.0 playbin", playbin);
  std::printf("ratio xqplayer / playbin: %.2f per s of music over the whole run, %.2f while playing\n",
              (player.totalCpuMs / player.musicS) / (playbin.totalCpuMs / playbin.musicS),
              (player.playingCpuMs / player.playingS) / (playbin.playingCpuMs / playbin.playingS));
  return 0;
}
