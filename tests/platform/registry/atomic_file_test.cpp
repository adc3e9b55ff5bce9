// Replacing a file whole: a failing disk leaves the old file, and no temporary file stays behind.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cerrno>
#include <sys/stat.h>

#include "platform/registry/atomic_file.h"

namespace {

// The tests replace registry.reg in a temporary directory of their own and judge the result by
// content, mode, stamp and directory listing. Disk failures are staged: FailingSync and
// FailingRename set errno and return -1 as the system calls do, and each is paired with the real
// other call in a FileSyncCalls, so one step fails at a time.
int FailingSync(int) {
  errno = EIO;
  return -1;
}
int FailingRename(const char*, const char*) {
  errno = EIO;
  return -1;
}

class AtomicFileTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    m_path = m_dir.path() + "/registry.reg";
  }
  QByteArray Read() {
    QFile f(m_path);
    // The marker tells a missing file from an empty one.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
  }
  // Hidden files are listed too, so a leftover temporary file shows whatever its name.
  QStringList Files() { return QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden); }

  QTemporaryDir m_dir;
  QString m_path;
};

TEST_F(AtomicFileTest, ReplacesTheFileAndKeepsItsPermissions) {
  QString error;
  ASSERT_TRUE(ReplaceFileAtomically(m_path, "one", &error)) << qPrintable(error);
  EXPECT_EQ(Read(), "one");
  struct stat info {};
  ASSERT_EQ(stat(qPrintable(m_path), &info), 0);
  // A file that did not exist before is created for its owner alone.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  chmod(qPrintable(m_path), 0640);
  FileStamp written;
  ASSERT_TRUE(ReplaceFileAtomically(m_path, "two", &error, &written)) << qPrintable(error);
  EXPECT_EQ(Read(), "two");
  // The stamp handed back is that of the file now in place, so a caller can recognise its own
  // write.
  EXPECT_EQ(StampOf(m_path), written);
  ASSERT_EQ(stat(qPrintable(m_path), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  EXPECT_EQ(Files(), QStringList{"registry.reg"});
}

TEST_F(AtomicFileTest, FailingDiskLeavesTheOldFile) {
  const FileSyncCalls real = SystemFileSyncCalls();
  struct Case {
    const char* what;
    FileSyncCalls calls;
  } cases[] = {
      {"sync", {FailingSync, real.rename}},
      {"rename", {real.sync, FailingRename}},
  };
  for (const Case& c : cases) {
    QString error;
    // Written with the real calls in each round, so both cases start from the same old file.
    ASSERT_TRUE(ReplaceFileAtomically(m_path, "old", &error));
    EXPECT_FALSE(ReplaceFileAtomically(m_path, "new", &error, nullptr, c.calls)) << c.what;
    // The message begins with the step that failed, which is also the case's name.
    EXPECT_TRUE(error.startsWith(c.what)) << qPrintable(error);
    EXPECT_EQ(Read(), "old") << c.what;
    EXPECT_EQ(Files(), QStringList{"registry.reg"}) << c.what;
  }
}

TEST_F(AtomicFileTest, TemporaryFilesOfDeadWritersAreRemoved) {
  // pid 0x7ffffff0 is above the kernel's limit, so it never runs; our own pid runs.
  const QString dead = m_path + ".tmp-2147483632-abcdef";
  const QString live = m_path + QStringLiteral(".tmp-%1-abcdef").arg(getpid());
  // The same dead pid but another target's name: cleaning up is limited to temporary files of the
  // path being written.
  const QString other = m_dir.path() + "/other.reg.tmp-2147483632-abcdef";
  for (const QString& p : {dead, live, other}) {
    QFile f(p);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  QString error;
  ASSERT_TRUE(ReplaceFileAtomically(m_path, "x", &error));
  EXPECT_FALSE(QFile::exists(dead));
  EXPECT_TRUE(QFile::exists(live)) << "a running writer's file is its own";
  EXPECT_TRUE(QFile::exists(other));
}

TEST_F(AtomicFileTest, MissingFolderFails) {
  QString error;
  // The parent folders are not created; the call fails and gives a reason.
  EXPECT_FALSE(ReplaceFileAtomically(m_dir.path() + "/no/such/file", "x", &error));
  EXPECT_FALSE(error.isEmpty());
}

}  // namespace
