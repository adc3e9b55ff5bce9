// Settings written through the store by a process that is killed at random moments: the hive
// always parses, holds a value that was written, keeps everything else byte for byte, and no
// temporary file outlives the next write.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <random>
#include <string>

#include "platform/registry/registry_hive.h"
#include "platform/registry/registry_store.h"

namespace {

// In each round the parent forks a child that runs WriteForever, kills it after a random delay and
// then reads the child's report from a pipe. The last attempted and last finished volumes in that
// report decide which values the hive may hold. The value found is carried into the next round,
// for a child that dies before finishing any write.
const QString kKey = QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\XQ\\XQPlayer");
// The lone surrogate, the wrapped hex data and the comment would change if the file were rebuilt
// from parsed values, so finding this text whole proves it was copied through.
const QByteArray kForeign =
    "; a comment the player does not own\n"
    "[HKEY_CURRENT_USER\\Other]\n\"a\"=hex(1):00,d8,00,00\n\"Bin\"=hex:01,\\\n  02\n";


std::optional<int> StoredVolume(const QByteArray& text) {
  auto hive = RegistryHive::Parse(text);
  if (!hive) return std::nullopt;
  const RegValue* v = hive->FindValue(kKey, QStringLiteral("Volume"));
  if (!v || v->data.size() != 4) return std::nullopt;
  int volume = 0;
  // The bytes are stored lowest first: e9 03 00 00 gives 0xe9 + 0x300 = 1001.
  for (int i = 0; i < 4; ++i) volume |= static_cast<uchar>(v->data[i]) << (8 * i);
  return volume;
}

// The child: writes volumes from first on, telling the parent "a N" before and "d N" once each is
// on disk.
[[noreturn]] void WriteForever(const QString& path, int first, int reportFd) {
  // The loop below has no end of its own, so the kernel kills the child if the parent dies first.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  // Opened after the fork, because threads of a parent do not exist in a forked child.
  RegistryStore store(path);
  for (int volume = first;; ++volume) {
    char line[32];
    int n = std::snprintf(line, sizeof line, "a %d\n", volume);
    if (write(reportFd, line, static_cast<size_t>(n)) != n) _exit(1);
    store.WriteRegInt(QStringLiteral("Volume"), volume);
    if (!store.Flush(10000)) _exit(1);
    n = std::snprintf(line, sizeof line, "d %d\n", volume);
    if (write(reportFd, line, static_cast<size_t>(n)) != n) _exit(1);
  }
}

QStringList Temporaries(const QString& dir) {
  return QDir(dir).entryList({"registry.reg.tmp-*"}, QDir::Files | QDir::Hidden);
}

TEST(HiveCrashTest, KilledWritersLeaveAWholeHive) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.path() + "/registry.reg";
  {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("Windows Registry Editor Version 5.00\n\n" + kForeign + "\n[" + kKey.toUtf8() +
            "]\n\"Volume\"=dword:00000000\n");
  }
  // The fixed seed repeats the delays from run to run; where a kill lands still depends on
  // scheduling.
  std::mt19937 random(12345);
  int stored = 0;
  int killedMidWrite = 0;
  constexpr int kRounds = 150;
  for (int round = 1; round <= kRounds; ++round) {
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    // Round 3 counts from 3000000, so a value tells which round wrote it.
    const int first = round * 1000000;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(pipeFds[0]);
      WriteForever(path, first, pipeFds[1]);
    }
    // Without this the parent would hold a write end itself, and the read loop below would not
    // reach the end of the pipe.
    close(pipeFds[1]);
    usleep(std::uniform_int_distribution<useconds_t>(0, 6000)(random));
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The child exits by itself only when a report or a flush fails.
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended on its own: " << WEXITSTATUS(status);

    std::string report;
    char buf[4096];
    for (ssize_t n; (n = read(pipeFds[0], buf, sizeof buf)) > 0;) report.append(buf, static_cast<size_t>(n));
    close(pipeFds[0]);
    int attempted = -1, done = -1;
    for (size_t at = 0; at < report.size();) {
      const size_t end = report.find('\n', at);
      if (end == std::string::npos) break;  // killed while reporting
      // For "a 3000000" the number starts 2 characters in and is 9 - 0 - 2 = 7 long. Later lines
      // overwrite earlier ones, so the last of each kind remains.
      const int value = std::stoi(report.substr(at + 2, end - at - 2));
      (report[at] == 'a' ? attempted : done) = value;
      at = end + 1;
    }

    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    const auto volume = StoredVolume(text);
    ASSERT_TRUE(volume) << "round " << round << ":\n" << text.constData();
    // A child killed before its first "d" leaves the previous round's value as the valid old one.
    const int before = done >= 0 ? done : stored;
    // After "d 3000000" and "a 3000001" either number may be on disk, since the kill can fall
    // before or after the rename.
    EXPECT_TRUE(*volume == before || *volume == attempted)
        << "round " << round << ": stored " << *volume << ", last written " << before
        << ", being written " << attempted;
    EXPECT_TRUE(text.contains(kForeign)) << text.constData();
    // Both are -1 when the child died before reporting, which does not count.
    if (attempted > done) ++killedMidWrite;
    stored = *volume;
    EXPECT_LE(Temporaries(dir.path()).size(), 1) << "temporary files pile up";
  }
  std::fprintf(stderr, "%d of %d writers were killed in the middle of a write\n", killedMidWrite, kRounds);
  // The temporary store is gone at the end of this statement, and the check below relies on its
  // write having landed by then.
  RegistryStore(path).WriteRegInt(QStringLiteral("Volume"), 7);
  EXPECT_EQ(Temporaries(dir.path()), QStringList()) << "the next write removes what dead writers left";
}

}  // namespace
