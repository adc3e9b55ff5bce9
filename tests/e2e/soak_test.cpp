// A long run of the program as users run it (its optimised build without sanitizers, see
// XQ_SOAK_PROGRAM): 20 short MP3 songs in a repeat-list playlist named on the command line, the
// music ending at decoding speed, read-aloud on with a small lyric file per song. The program's
// memory (RSS) is sampled every 10 songs, its open files and threads every 100. After a warm-up
// of 200 songs, memory must grow by less than 0.5 kB a song, measured as the least-squares slope
// over at least 500 songs: a player left running for weeks plays tens of thousands of songs, and
// at that rate gains no more than some tens of MB in a month of music. Open files and threads
// must stay flat.
//
// XQ_SOAK_SONGS sets how many songs to play after the warm-up (at least 500, the default);
// XQ_SOAK_PROGRAM_PATH runs another build of the program. Long runs need a longer ctest timeout
// (ctest --timeout 0) or the test program run directly.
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
#include "support/test_media.h"

namespace {

constexpr int kSongs = 20;
constexpr int kWarmUpSongs = 200;
constexpr int kMeasuredSongs = 500;
constexpr int kSampleEvery = 10;
constexpr int kCountSampleEvery = 100;
constexpr double kMaxSlopeKbPerSong = 0.5;

struct Sample {
  int songs;
  long rssKb;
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

int MeasuredSongs() {
  return std::max(qEnvironmentVariableIntValue("XQ_SOAK_SONGS"), kMeasuredSongs);
}

QString ProgramPath() {
  const QString path = qEnvironmentVariable("XQ_SOAK_PROGRAM_PATH");
  return path.isEmpty() ? QStringLiteral(XQ_SOAK_PROGRAM) : path;
}

// The least-squares slope of RSS (kB) over songs.
double SlopeKbPerSong(const std::vector<Sample>& samples) {
  double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (const Sample& s : samples) {
    n += 1;
    sx += s.songs;
    sy += static_cast<double>(s.rssKb);
    sxx += double(s.songs) * s.songs;
    sxy += double(s.songs) * static_cast<double>(s.rssKb);
  }
  return (n * sxy - sx * sy) / (n * sxx - sx * sx);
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
  // The songs in a folder of their own, watched for the lyric reads that mark each start.
  const QString songDir = media.path() + "/songs";
  ASSERT_TRUE(QDir().mkpath(songDir));
  QByteArray list;
  for (int i = 0; i < kSongs; ++i) {
    const QString path = xqtest::WriteTone(songDir, QStringLiteral("song%1.mp3").arg(i),
                                           xqtest::ToneFormat::Mp3, 300, 300 + 20 * i);
    ASSERT_FALSE(path.isEmpty());
    QFile lrc(path.left(path.size() - 3) + "lrc");
    ASSERT_TRUE(lrc.open(QIODevice::WriteOnly));
    lrc.write(QStringLiteral("[00:00.10]第%1首\n[00:00.20]line two\n").arg(i).toUtf8());
    list += path.toUtf8() + "\n";
  }
  QFile listFile(media.filePath("list.xq"));
  ASSERT_TRUE(listFile.open(QIODevice::WriteOnly));
  listFile.write(list);
  listFile.close();

  // Repeat-list mode and read-aloud on, stored before the start.
  QProcessEnvironment env = xqtest::PlayerEnvironment(home.path());
  QDir().mkpath(home.path() + "/.config/xqplayer");
  QFile hive(home.path() + "/.config/xqplayer/registry.reg");
  ASSERT_TRUE(hive.open(QIODevice::WriteOnly));
  hive.write("Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\XQ\\XQPlayer]\n"
             "\"sound_re\"=dword:00000002\n\"ReadLrc\"=dword:00000001\n");
  hive.close();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("XQPLAYER_AUDIO_SINK", "fakesink sync=false");
  env.insert("XQPLAYER_SPEECH_SINK", "fakesink sync=false");

  LyricOpenCounter counter(songDir);
  ASSERT_TRUE(counter.IsValid());
  QProcess player;
  player.setProcessEnvironment(env);
  player.setWorkingDirectory(media.path());
  player.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  const QString program = ProgramPath();
  player.start(program, {listFile.fileName()});
  ASSERT_TRUE(player.waitForStarted(5000)) << "cannot start " << qPrintable(program);

  const int total = kWarmUpSongs + MeasuredSongs();
  const qint64 pid = player.processId();
  const QString proc = QStringLiteral("/proc/%1").arg(pid);
  std::vector<Sample> samples;  // after the warm-up
  struct Counts {
    int songs, files, threads;
  };
  std::vector<Counts> counts;
  int started = 0, nextSample = kWarmUpSongs;
  while (started < total) {
    const int before = started;
    started = counter.WaitForMore(20000);
    ASSERT_GT(started, before) << "no song started for 20 s after " << before;
    ASSERT_EQ(player.state(), QProcess::Running);
    if (started < nextSample) continue;
    nextSample += kSampleEvery;
    samples.push_back({started, RssKb(pid)});
    if (samples.size() % (kCountSampleEvery / kSampleEvery) != 1) continue;
    counts.push_back({started, Entries(proc + "/fd"), Entries(proc + "/task")});
    std::fprintf(stderr, "songs %5d  rss %7ld kB  files %3d  threads %3d\n", started,
                 samples.back().rssKb, counts.back().files, counts.back().threads);
  }
  player.kill();
  player.waitForFinished(5000);

  // Open files and threads: one per song would add 100 a sample; the song file and the streaming
  // threads come and go with the moment of the sample, so up to 3 more than the highest count of
  // the first two samples are allowed.
  ASSERT_GE(counts.size(), 3u);
  const int baseFiles = std::max(counts[0].files, counts[1].files);
  const int baseThreads = std::max(counts[0].threads, counts[1].threads);
  for (const Counts& c : counts) {
    EXPECT_LE(c.files, baseFiles + 3) << "open files grow by song " << c.songs;
    EXPECT_LE(c.threads, baseThreads + 3) << "threads grow by song " << c.songs;
  }

  ASSERT_GE(samples.back().songs - samples.front().songs, kMeasuredSongs);
  const double slopeKbPerSong = SlopeKbPerSong(samples);
  std::fprintf(stderr, "memory slope over songs %d to %d: %.3f kB a song (%zu samples)\n",
               samples.front().songs, samples.back().songs, slopeKbPerSong, samples.size());
  EXPECT_LT(slopeKbPerSong, kMaxSlopeKbPerSong);
}

}  // namespace
