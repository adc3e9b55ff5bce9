// The settings store's read and write rules on real hive files.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <mutex>

#include "platform/registry/atomic_file.h"
#include "platform/registry/registry_store.h"

namespace {

const char kHeader[] = "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\XQ\\XQPlayer]\n";

class RegistryStoreTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    m_path = m_dir.path() + "/xqplayer/registry.reg";
  }

  // The store over this test's hive file.
  RegistryStore Store() const { return RegistryStore(m_path); }

  void WriteHive(const QByteArray& text) {
    QDir().mkpath(m_dir.path() + "/xqplayer");
    QFile f(m_path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
  }
  QByteArray ReadHive() {
    QFile f(m_path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }

  QTemporaryDir m_dir;
  QString m_path;
};

TEST_F(RegistryStoreTest, FirstStartReadsNothingAndFirstWriteCreatesTheHive) {
  int32_t v = 1000;
  EXPECT_EQ(Store().ReadRegInt("Volume", &v), 0);
  EXPECT_EQ(v, 1000);
  EXPECT_EQ(Store().ReadRegVoiceName(), QString());
  EXPECT_FALSE(QFile::exists(m_path)) << "a read never creates the key";

  EXPECT_EQ(Store().WriteRegInt("Volume", 985), 1);
  EXPECT_EQ(ReadHive(), QByteArray(kHeader) + "\"Volume\"=dword:000003d9\n");
  EXPECT_EQ(Store().ReadRegInt("Volume", &v), 1);
  EXPECT_EQ(v, 985);
}

TEST_F(RegistryStoreTest, IntegersRoundTripWhateverTheirSign) {
  for (int32_t value : {0, 1, -1, 2147483647, -2147483647 - 1, 1000}) {
    Store().WriteRegInt("sound_re", value);
    int32_t read = 12345;
    ASSERT_EQ(Store().ReadRegInt("sound_re", &read), 1);
    EXPECT_EQ(read, value);
  }
}

// Data of any type that fits in four bytes is copied as stored; longer data counts as missing.
TEST_F(RegistryStoreTest, ReadRuleByDataSize) {
  struct Case {
    const char* line;
    int32_t before;
    int answer;
    uint32_t after;
  } cases[] = {
      {"\"Volume\"=dword:000001f4", 7, 1, 500},
      {"\"Volume\"=hex(1):31,00", 0x11223344, 1, 0x11220031},  // "1" as REG_SZ: 2 bytes
      {"\"Volume\"=hex(1):31,00,00,00", 7, 1, 0x31},           // "1" with its zero
      {"\"Volume\"=\"1\"", 7, 1, 0x31},                        // the same, written plainly
      {"\"Volume\"=hex:ff", 0x11223344, 1, 0x112233ff},
      {"\"Volume\"=hex:", 0x11223344, 1, 0x11223344},          // no data: nothing overwritten
      {"\"Volume\"=\"12\"", 7, 0, 7},                          // 6 bytes: too long
      {"\"Volume\"=hex(b):01,00,00,00,00,00,00,00", 7, 0, 7},  // a QWORD: too long
      {"\"Other\"=dword:00000001", 7, 0, 7},                   // missing
  };
  for (const Case& c : cases) {
    WriteHive(QByteArray(kHeader) + c.line + "\n");
    int32_t v = c.before;
    EXPECT_EQ(Store().ReadRegInt("Volume", &v), c.answer) << c.line;
    EXPECT_EQ(static_cast<uint32_t>(v), c.after) << c.line;
  }
}

TEST_F(RegistryStoreTest, VoiceNameIsStoredWithoutTerminatorAndReadToTheFirstZero) {
  const char16_t name[] = u"Microsoft Huihui";
  Store().WriteRegVoiceName(name);
  EXPECT_TRUE(ReadHive().contains("\"VoiceName\"=hex(1):4d,00,69,00")) << ReadHive().constData();
  EXPECT_FALSE(ReadHive().contains("00,00\n")) << "no terminating zero character";
  EXPECT_EQ(Store().ReadRegVoiceName(), QString::fromUtf16(name));

  Store().WriteRegVoiceName(nullptr);
  EXPECT_TRUE(ReadHive().contains("\"VoiceName\"=hex(1):\n"));
  EXPECT_EQ(Store().ReadRegVoiceName(), QString());

  struct Case {
    const char* line;
    const char16_t* expected;
  } cases[] = {
      {"\"VoiceName\"=\"中文\"", u"中文"},                        // with a terminating zero
      {"\"VoiceName\"=hex(1):41,00,00,00,42,00", u"A"},         // ends at the first zero
      {"\"VoiceName\"=hex(1):41,00,42", u"AB"},                 // odd byte count
      {"\"voicename\"=\"case\"", u"case"},                      // names ignore letter case
  };
  for (const Case& c : cases) {
    WriteHive(QByteArray(kHeader) + c.line + "\n");
    EXPECT_EQ(Store().ReadRegVoiceName(), QString::fromUtf16(c.expected)) << c.line;
  }
}

TEST_F(RegistryStoreTest, WritesKeepOtherKeysValuesAndComments) {
  const QByteArray before =
      "Windows Registry Editor Version 5.00\n\n; kept\n"
      "[HKEY_CURRENT_USER\\Other]\n\"Keep\"=\"me\"\n\"Bin\"=hex:01,02,\\\n  03\n"
      "\"a\"=hex(1):00,d8,00,00\n\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\XQ\\XQPlayer]\n\"Custom\"=hex(7):61,00,00,00\n"
      "\"ReadLrc\"=dword:00000000\n; also kept\n";
  WriteHive(before);
  Store().WriteRegInt("ReadLrc", 1);
  Store().WriteRegInt("VoiceSpeed", 25);
  QByteArray expected = before;
  expected.replace("\"ReadLrc\"=dword:00000000\n",
                   "\"ReadLrc\"=dword:00000001\n\"VoiceSpeed\"=dword:00000019\n");
  EXPECT_EQ(ReadHive(), expected);
}

// One store kept for the whole run, as the window keeps it, while another program writes too.
TEST_F(RegistryStoreTest, AnotherWritersValuesAreReadAndKept) {
  RegistryStore store = Store();
  store.WriteRegInt("Volume", 1);
  ASSERT_TRUE(store.Flush(5000));
  int32_t v = 0;
  ASSERT_EQ(store.ReadRegInt("Volume", &v), 1);
  EXPECT_EQ(v, 1);

  // The other program replaces the file (same size: only the inode tells).
  QString error;
  ASSERT_TRUE(ReplaceFileAtomically(m_path, QByteArray(kHeader) + "\"Volume\"=dword:00000002\n", &error));
  ASSERT_EQ(store.ReadRegInt("Volume", &v), 1);
  EXPECT_EQ(v, 2);

  // ... and adds a value of its own, which the store's next write keeps.
  ASSERT_TRUE(ReplaceFileAtomically(
      m_path, QByteArray(kHeader) + "\"Volume\"=dword:00000002\n\"Theirs\"=dword:00000007\n", &error));
  store.WriteRegInt("ReadLrc", 1);
  ASSERT_TRUE(store.Flush(5000));
  EXPECT_EQ(ReadHive(), QByteArray(kHeader) + "\"Volume\"=dword:00000002\n\"Theirs\"=dword:00000007\n"
                                              "\"ReadLrc\"=dword:00000001\n");
  // A file written in place with another size is read again too.
  WriteHive(QByteArray(kHeader) + "\"Volume\"=dword:00000003\n; now longer\n");
  ASSERT_EQ(store.ReadRegInt("Volume", &v), 1);
  EXPECT_EQ(v, 3);
}

int FailingStoreSync(int) {
  errno = EIO;
  return -1;
}
int FailingStoreRename(const char*, const char*) {
  errno = EROFS;
  return -1;
}

// What the store logs, from whichever thread it writes on.
std::mutex s_logMutex;
QStringList s_log;

TEST_F(RegistryStoreTest, FailingDiskLeavesTheOldHive) {
  Store().WriteRegInt("Volume", 10);
  const QByteArray before = ReadHive();
  for (FileSyncCalls calls : {FileSyncCalls{FailingStoreSync, ::rename}, FileSyncCalls{::fsync, FailingStoreRename}}) {
    RegistryStore failing(m_path, calls);
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
      const std::lock_guard lock(s_logMutex);
      s_log << text;
    });
    EXPECT_EQ(failing.WriteRegInt("Volume", 20), 1);
    ASSERT_TRUE(failing.Flush(5000));
    qInstallMessageHandler(previous);
    {
      const std::lock_guard lock(s_logMutex);
      EXPECT_EQ(s_log.size(), 1) << s_log.join('\n').toStdString();
      EXPECT_TRUE(s_log.value(0).startsWith("settings file cannot be written: \"" + m_path + "\""))
          << s_log.value(0).toStdString();
      s_log.clear();
    }
    EXPECT_EQ(ReadHive(), before);
    int32_t v = 0;
    ASSERT_EQ(failing.ReadRegInt("Volume", &v), 1);
    EXPECT_EQ(v, 10) << "what the store reads is what the disk holds";
    EXPECT_EQ(QDir(m_dir.path() + "/xqplayer").entryList(QDir::Files), QStringList{"registry.reg"});
  }
}

// A sync the disk holds until the test lets it go, and the renames that followed syncs.
std::atomic<bool> s_syncHeld{false};
std::atomic<int> s_syncsHeld{0}, s_renames{0};
int HeldSync(int fd) {
  if (s_syncHeld) ++s_syncsHeld;
  while (s_syncHeld) usleep(1000);
  return ::fsync(fd);
}
int CountedRename(const char* from, const char* to) {
  ++s_renames;
  return ::rename(from, to);
}

// The caller never waits for the disk: values stored while a sync is held answer at once, and
// only the newest state waits behind the write under way.
TEST_F(RegistryStoreTest, WritesWaitForTheDiskOnTheirOwnAndReadsAnswerTheNewest) {
  Store().WriteRegInt("Volume", 10);
  const QByteArray before = ReadHive();
  RegistryStore store(m_path, FileSyncCalls{HeldSync, CountedRename});
  s_syncHeld = true;
  store.WriteRegInt("Volume", 20);  // returns while its sync is held
  for (int ms = 0; ms < 5000 && s_syncsHeld == 0; ++ms) usleep(1000);
  ASSERT_EQ(s_syncsHeld, 1) << "the write never reached the disk";
  for (int volume = 21; volume <= 30; ++volume) store.WriteRegInt("Volume", volume);
  store.WriteRegInt("ReadLrc", 1);
  int32_t v = 0;
  ASSERT_EQ(store.ReadRegInt("Volume", &v), 1);
  EXPECT_EQ(v, 30);
  ASSERT_EQ(store.ReadRegInt("ReadLrc", &v), 1);
  EXPECT_EQ(v, 1);
  EXPECT_EQ(ReadHive(), before) << "nothing lands while the disk holds the sync";
  EXPECT_FALSE(store.Flush(50));

  s_syncHeld = false;
  ASSERT_TRUE(store.Flush(5000));
  EXPECT_EQ(s_renames, 2) << "the write under way and the newest state; the states between are skipped";
  EXPECT_EQ(ReadHive(), QByteArray(kHeader) + "\"Volume\"=dword:0000001e\n\"ReadLrc\"=dword:00000001\n");
  ASSERT_EQ(Store().ReadRegInt("Volume", &v), 1);
  EXPECT_EQ(v, 30);
}

TEST_F(RegistryStoreTest, BrokenHiveReadsAsMissingAndIsMovedAsideOnWrite) {
  WriteHive("this is not a hive\n\"Volume\"=dword:00000001\n");
  int32_t v = 1000;
  EXPECT_EQ(Store().ReadRegInt("Volume", &v), 0);
  EXPECT_EQ(v, 1000);

  Store().WriteRegInt("Volume", 40);
  EXPECT_EQ(Store().ReadRegInt("Volume", &v), 1);
  EXPECT_EQ(v, 40);
  const QStringList aside =
      QDir(m_dir.path() + "/xqplayer").entryList({"registry.reg.broken-*"}, QDir::Files);
  ASSERT_EQ(aside.size(), 1);
  QFile old(m_dir.path() + "/xqplayer/" + aside.first());
  ASSERT_TRUE(old.open(QIODevice::ReadOnly));
  EXPECT_EQ(old.readAll(), QByteArray("this is not a hive\n\"Volume\"=dword:00000001\n"));
}

TEST_F(RegistryStoreTest, UnwritableHiveChangesNothing) {
  if (geteuid() == 0) GTEST_SKIP() << "file permissions do not bind root";
  Store().WriteRegInt("Volume", 10);
  const QByteArray before = ReadHive();
  chmod(qPrintable(m_dir.path() + "/xqplayer"), 0500);
  Store().WriteRegInt("Volume", 20);
  chmod(qPrintable(m_dir.path() + "/xqplayer"), 0700);
  EXPECT_EQ(ReadHive(), before);
}

TEST_F(RegistryStoreTest, HiveInAFolderThatCannotExistIsNotWritten) {
  // A file where the folder should be: the write fails quietly and reads stay missing.
  QFile blocker(m_dir.path() + "/xqplayer");
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  EXPECT_EQ(Store().WriteRegInt("Volume", 20), 1);
  int32_t v = 5;
  EXPECT_EQ(Store().ReadRegInt("Volume", &v), 0);
  EXPECT_EQ(v, 5);
}

TEST_F(RegistryStoreTest, DefaultPathFollowsXdgConfigHome) {
  const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir.path() + "/cfg"));
  EXPECT_EQ(RegistryStore().HivePath(), m_dir.path() + "/cfg/xqplayer/registry.reg");
  qunsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(RegistryStore::DefaultHivePath(), QDir::homePath() + "/.config/xqplayer/registry.reg");
  qputenv("XDG_CONFIG_HOME", saved);
}

}  // namespace
