// A long run of the real program: 20 short songs in a 2,000-entry playlist in repeat-list mode,
// the music ending at decoding speed, read-aloud on with a small lyric file per song. Every 100
// songs the program's memory (RSS), open files and threads are sampled; after a warm-up they must
// stay flat (defined at the end). XQ_SOAK_SONGS sets how many songs to play (default 800); long runs need a longer
// ctest timeout (ctest --timeout 0) or the test program run directly.
//
// The playlist is chosen through the open-file dialog (the program takes one song on its command
// line, no list), so the program runs under a private X server and keys come from xdotool.
#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <poll.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "support/player_process.h"
#include "support/temp_env.h"
#include "support/test_media.h"
#include "support/xvfb_server.h"

namespace {

constexpr int kSongs = 20;
constexpr int kListEntries = 2000;
constexpr int kSampleEvery = 100;
constexpr size_t kWarmUpSamples = 2;  // the first 200 songs

struct Sample {
  int songs;
  long rssKb;
  int files;
  int threads;
};

long RssKb(qint64 pid) {
  QFile status(QStringLiteral("/proc/%1/status").arg(pid));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toLong();
  return -1;
}

int Entries(const QString& dir) {
  return static_cast<int>(QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).size());
}

int SongsToPlay() {
  const int songs = qEnvironmentVariableIntValue("XQ_SOAK_SONGS");
  return songs >= static_cast<int>(kWarmUpSamples + 4) * kSampleEvery ? songs : 800;
}

// Counts song starts: the player reads the song's lyric file once each time a song starts.
class LyricOpenCounter {
public:
  explicit LyricOpenCounter(const QString& dir)
      : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)),
        m_watch(inotify_add_watch(m_fd, QFile::encodeName(dir).constData(), IN_OPEN)) {}
  ~LyricOpenCounter() { close(m_fd); }
  bool IsValid() const { return m_fd >= 0 && m_watch >= 0; }

  // Waits up to timeoutMs for the next song to start; answers the number started so far.
  int WaitForMore(int timeoutMs) {
    const int before = m_count;
    QDeadlineTimer deadline(timeoutMs);
    while (m_count == before && !deadline.hasExpired()) {
      pollfd p{m_fd, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(deadline.remainingTime())) <= 0) continue;
      alignas(inotify_event) char buf[16384];
      for (ssize_t n; (n = read(m_fd, buf, sizeof buf)) > 0;) {
        for (char* at = buf; at < buf + n;) {
          const auto* e = reinterpret_cast<const inotify_event*>(at);
          if (e->len > 0 && QByteArray(e->name).endsWith(".lrc")) ++m_count;
          at += sizeof(inotify_event) + e->len;
        }
      }
    }
    return m_count;
  }

private:
  int m_fd;
  int m_watch;
  int m_count = 0;
};

TEST(SoakTest, MemoryFilesAndThreadsStayFlatOverManySongs) {
  QTemporaryDir home, media;
  ASSERT_TRUE(home.isValid() && media.isValid());
  // The songs in a folder of their own, which the open-file dialog never looks into.
  const QString songDir = media.path() + "/songs";
  ASSERT_TRUE(QDir().mkpath(songDir));
  QStringList songs;
  for (int i = 0; i < kSongs; ++i) {
    const QString path = xqtest::WriteTone(songDir, QStringLiteral("song%1.wav").arg(i),
                                           xqtest::ToneFormat::Wav, 800, 300 + 20 * i);
    ASSERT_FALSE(path.isEmpty());
    QFile lrc(path.left(path.size() - 3) + "lrc");
    ASSERT_TRUE(lrc.open(QIODevice::WriteOnly));
    lrc.write(QStringLiteral("[00:00.30]第%1首\n[00:00.50]line two\n").arg(i).toUtf8());
    songs << path;
  }
  QFile list(media.filePath("list.xq"));
  ASSERT_TRUE(list.open(QIODevice::WriteOnly));
  for (int i = 0; i < kListEntries; ++i) list.write(songs[i % kSongs].toUtf8() + "\n");
  list.close();

  // Repeat-list mode and read-aloud on, stored before the start.
  QProcessEnvironment env = xqtest::PlayerEnvironment(home.path());
  QDir().mkpath(home.path() + "/.config/xqplayer");
  QFile hive(home.path() + "/.config/xqplayer/registry.reg");
  ASSERT_TRUE(hive.open(QIODevice::WriteOnly));
  hive.write("Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\XQ\\XQPlayer]\n"
             "\"sound_re\"=dword:00000002\n\"ReadLrc\"=dword:00000001\n");
  hive.close();

  xqtest::XvfbServer xvfb(10000, "1024x768x24");
  ASSERT_TRUE(xvfb.IsRunning()) << "Xvfb is needed";
  env.insert("DISPLAY", xvfb.Display());
  env.insert("QT_QPA_PLATFORM", "xcb");
  env.insert("XQPLAYER_AUDIO_SINK", "fakesink sync=false");
  env.insert("XQPLAYER_SPEECH_SINK", "fakesink sync=false");
  // The address checker holds freed memory back (256 MB by default) before reusing it; a small
  // quarantine lets the resident size settle within the warm-up.
  env.insert("ASAN_OPTIONS", "detect_leaks=0:quarantine_size_mb=16:abort_on_error=0");

  LyricOpenCounter counter(songDir);
  ASSERT_TRUE(counter.IsValid());
  QProcess player;
  player.setProcessEnvironment(env);
  player.setWorkingDirectory(media.path());
  player.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  player.start(QStringLiteral(XQ_BINARY_DIR "/xqplayer"), {});
  ASSERT_TRUE(player.waitForStarted(5000));

  const auto xdotool = [&](const QStringList& arguments) {
    return xqtest::RunXdotool(env, arguments).split('\n', Qt::SkipEmptyParts);
  };
  const auto focus = [&](const QString& title) {
    const QStringList windows = xdotool({"search", "--onlyvisible", "--name", title});
    if (windows.isEmpty()) return false;
    xdotool({"windowfocus", "--sync", windows.first()});
    return true;
  };
  ASSERT_TRUE(xqtest::WaitFor([&] { return focus("^Plumtone$"); }, 15000));
  xdotool({"key", "alt+o"});
  ASSERT_TRUE(xqtest::WaitFor([&] { return focus("^打开$"); }, 15000)) << "no open-file dialog";
  xdotool({"type", "--delay", "20", "list.xq"});
  xdotool({"key", "Return"});

  const int total = SongsToPlay();
  const qint64 pid = player.processId();
  const QString proc = QStringLiteral("/proc/%1").arg(pid);
  std::vector<Sample> samples;
  int started = 0;
  while (started < total) {
    const int before = started;
    started = counter.WaitForMore(20000);
    ASSERT_GT(started, before) << "no song started for 20 s after " << before;
    ASSERT_EQ(player.state(), QProcess::Running);
    if (started / kSampleEvery > static_cast<int>(samples.size())) {
      samples.push_back({started, RssKb(pid), Entries(proc + "/fd"), Entries(proc + "/task")});
      const Sample& s = samples.back();
      std::fprintf(stderr, "songs %5d  rss %7ld kB  files %3d  threads %3d\n", s.songs, s.rssKb,
                   s.files, s.threads);
    }
  }
  player.kill();
  player.waitForFinished(5000);
  xvfb.Stop();

  // Flat, after the warm-up (the first 200 songs, while the dialog's and the decoders' first
  // allocations settle; RSS falls by some 20 MB there). Memory: the least-squares slope of RSS over
  // the songs stays under 16 kB a song. In the test build the resident size creeps by 3 to 7 kB
  // a song (measured over 2,000 songs), though nothing is lost: the leak checker finds the same
  // few unreachable blocks at exit after 400 songs as after 800. A leaked pipeline or decoded
  // buffer per song is far above the limit; a longer run (XQ_SOAK_SONGS) measures finer.
  // Open files and threads: one per song would add 100 a sample; the song file and the streaming
  // threads come and go with the moment of the sample, so up to 3 more than the highest count of
  // the first samples are allowed.
  ASSERT_GE(samples.size(), static_cast<size_t>(kWarmUpSamples + 4));
  double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
  int baseFiles = 0, baseThreads = 0;
  for (size_t i = 0; i < samples.size(); ++i) {
    const Sample& s = samples[i];
    if (i <= kWarmUpSamples) {
      baseFiles = std::max(baseFiles, s.files);
      baseThreads = std::max(baseThreads, s.threads);
    }
    if (i < kWarmUpSamples) continue;
    n += 1;
    sx += s.songs;
    sy += static_cast<double>(s.rssKb);
    sxx += double(s.songs) * s.songs;
    sxy += double(s.songs) * static_cast<double>(s.rssKb);
    EXPECT_LE(s.files, baseFiles + 3) << "open files grow by song " << s.songs;
    EXPECT_LE(s.threads, baseThreads + 3) << "threads grow by song " << s.songs;
  }
  const double slopeKbPerSong = (n * sxy - sx * sy) / (n * sxx - sx * sx);
  std::fprintf(stderr, "memory slope after the warm-up: %.2f kB a song\n", slopeKbPerSong);
  EXPECT_LT(slopeKbPerSong, 16.0);
}

}  // namespace
