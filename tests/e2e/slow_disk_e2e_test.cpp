// The real program with its songs and lyric files on a slow file system (a FUSE mirror of the
// test's own whose opens and reads wait while a gate file exists, as a stalled network share
// does): a song change leaves the window and its hotkeys answering, and the song plays once the
// share delivers. What
// is played is captured through XQPLAYER_AUDIO_SINK. The same mirror, writable and with its syncs
// held, stands for a busy disk under the state folder.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <sys/mount.h>
#include <unistd.h>

#include <memory>

#include "support/player_process.h"
#include "support/temp_env.h"
#include "support/test_media.h"
#include "support/xvfb_server.h"

namespace {

// What the file at path holds; empty when it cannot be read.
QByteArray FileBytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class SlowDiskTest : public ::testing::Test {
protected:
  void SetUp() override {
    if (access("/dev/fuse", R_OK | W_OK) != 0) GTEST_SKIP() << "this machine has no usable /dev/fuse";
    ASSERT_TRUE(m_home.isValid() && m_share.isValid() && m_mount.isValid());
    m_gate = m_home.filePath("gate");
    QProcessEnvironment fsEnv = QProcessEnvironment::systemEnvironment();
    if (!m_syncGate.isEmpty()) fsEnv.insert("SLOW_FS_SYNC_GATE", m_syncGate);
    if (!m_lookupGate.isEmpty()) fsEnv.insert("SLOW_FS_LOOKUP_GATE", m_lookupGate);
    m_fs.setProcessEnvironment(fsEnv);
    m_fs.start(XQ_SLOW_FS, {m_share.path(), m_gate, m_mount.path(), "-f", "-o", "auto_unmount"});
    ASSERT_TRUE(m_fs.waitForStarted(5000));
    // Mounted once the mirror's root is the share's (the mount point itself is an empty folder).
    QFile(m_share.filePath("mounted")).open(QIODevice::WriteOnly);
    if (!xqtest::WaitFor([&] { return QFileInfo::exists(m_mount.filePath("mounted")); }, 10000))
      GTEST_SKIP() << "FUSE cannot mount here: " << m_fs.readAllStandardError().toStdString();

    m_capture = m_home.filePath("capture.raw");
    m_env = xqtest::PlayerEnvironment(m_home.path());
    xqtest::CaptureMusic(&m_env, m_capture);
    xqtest::UseXServer(&m_env, m_xvfb.Display());
  }

  void TearDown() override {
    QFile::remove(m_gate);
    if (!m_syncGate.isEmpty()) QFile::remove(m_syncGate);
    if (!m_lookupGate.isEmpty()) QFile::remove(m_lookupGate);
    m_player.Stop();
    m_fs.terminate();
    if (!m_fs.waitForFinished(5000)) m_fs.kill();
    m_fs.waitForFinished(5000);
  }

  void Keys(const QString& combination) {
    int rc = -1;
    xqtest::RunXdotool(m_env, {"key", combination}, &rc);
    ASSERT_EQ(rc, 0) << combination.toStdString();
  }
  qint64 Captured() const { return QFileInfo(m_capture).size(); }
  qint64 VolumeKey(const QString& combination) {
    return xqtest::VolumeKeyAnswerMs(m_env, m_home.path(), combination);
  }

  xqtest::XvfbServer m_xvfb;
  QTemporaryDir m_home, m_share, m_mount;
  QString m_gate, m_capture;
  QString m_syncGate;  // set before SetUp: a writable mirror whose syncs wait at this gate
  QString m_lookupGate;  // set before SetUp: names, attributes and listings wait at this gate
  QProcess m_fs;
  QProcessEnvironment m_env;
  xqtest::PlayerProcess m_player;
};

TEST_F(SlowDiskTest, ASongChangeOnAStalledShareLeavesTheHotkeysAnsweringAndThenPlays) {
  ASSERT_FALSE(xqtest::WriteTone(m_share.path(), "a.mp3", xqtest::ToneFormat::Mp3, 20000, 440).isEmpty());
  ASSERT_FALSE(xqtest::WriteTone(m_share.path(), "b.mp3", xqtest::ToneFormat::Mp3, 3000, 880).isEmpty());
  QFile lyrics(m_share.filePath("b.lrc"));  // read beside the song, on the share too
  ASSERT_TRUE(lyrics.open(QIODevice::WriteOnly));
  lyrics.write("[00:00.50]first line\n");
  lyrics.close();
  ASSERT_TRUE(m_player.Start(m_env, {m_mount.filePath("a.mp3"), m_mount.filePath("b.mp3")}));
  ASSERT_TRUE(m_player.WaitForWindow());
  ASSERT_TRUE(xqtest::WaitFor([&] { return Captured() > 8000; }, 10000)) << "the first song plays";
  const qint64 playing = VolumeKey("ctrl+super+Down");
  ASSERT_GE(playing, 0);
  RecordProperty("hotkey_ms_song_playing", static_cast<int>(playing));

  // The share stalls; the next song's file (and its tags) cannot be read.
  ASSERT_TRUE(QFile(m_gate).open(QIODevice::WriteOnly));
  Keys("alt+shift+Next");
  ASSERT_TRUE(m_fs.waitForReadyRead(10000)) << "the player never reached the share";
  EXPECT_TRUE(m_fs.readLine().startsWith("held /b."));
  // A hotkey acts while the song's file is held: the volume it sets is stored at once. How long
  // it took is recorded beside the same key's time while nothing waits, for comparison.
  const qint64 held = VolumeKey("ctrl+super+Up");
  ASSERT_GE(held, 0) << "the hotkey waited for the file system";
  RecordProperty("hotkey_ms_song_held", static_cast<int>(held));
  const qint64 silent = Captured();

  // The share delivers: the song plays (the capture grows by its sound).
  ASSERT_TRUE(QFile::remove(m_gate));
  EXPECT_TRUE(xqtest::WaitFor([&] { return Captured() > silent + 8000; }, 10000))
      << "the song did not play once its file could be read";
}

}  // namespace

namespace {

// The last session's song on a share that stalls: a start without songs shows the window and acts
// on an action as at any start, and a termination signal ends the process within 2 s while the
// song's open and its tag read are held, the session written first.
TEST_F(SlowDiskTest, AStartWithTheLastSongOnAStalledShareShowsAtOnceAndEndsAtOnce) {
  ASSERT_FALSE(xqtest::WriteTone(m_share.path(), "a.mp3", xqtest::ToneFormat::Mp3, 20000, 440).isEmpty());
  // A run that keeps the session: the song on the share, some way in.
  ASSERT_TRUE(m_player.Start(m_env, {m_mount.filePath("a.mp3")}));
  ASSERT_TRUE(m_player.WaitForWindow());
  ASSERT_TRUE(xqtest::WaitFor([&] { return Captured() > 8000; }, 10000)) << "the song plays";
  m_player.terminate();
  ASSERT_TRUE(m_player.waitForFinished(10000));
  const QString place = m_home.filePath(".local/state/xqplayer/session.place");
  ASSERT_TRUE(QFileInfo::exists(place));

  // The same start with the share answering, for comparison.
  QElapsedTimer started;
  started.start();
  ASSERT_TRUE(m_player.Start(m_env));
  ASSERT_TRUE(m_player.WaitForWindow());
  const qint64 freeMs = started.elapsed();
  m_player.terminate();
  ASSERT_TRUE(m_player.waitForFinished(10000));
  RecordProperty("window_ms_share_answering", static_cast<int>(freeMs));

  // The share stalls: the song's file and its tags cannot be read.
  ASSERT_TRUE(QFile(m_gate).open(QIODevice::WriteOnly));
  m_fs.readAll();
  started.start();
  ASSERT_TRUE(m_player.Start(m_env));
  ASSERT_TRUE(m_player.WaitForWindow());
  const qint64 heldMs = started.elapsed();
  RecordProperty("window_ms_share_held", static_cast<int>(heldMs));
  EXPECT_LE(heldMs, freeMs + 1000) << "the window waited for the share";
  ASSERT_TRUE(m_fs.waitForReadyRead(10000)) << "the player never reached the share";
  EXPECT_TRUE(m_fs.readLine().startsWith("held /a."));
  const qint64 held = VolumeKey("ctrl+super+Up");
  ASSERT_GE(held, 0) << "the hotkey waited for the file system";
  RecordProperty("hotkey_ms_session_song_held", static_cast<int>(held));

  const QByteArray kept = FileBytes(place);
  QElapsedTimer ending;
  ending.start();
  m_player.terminate();
  EXPECT_TRUE(m_player.waitForFinished(2000)) << "the process waited for the share to end";
  RecordProperty("end_ms_share_held", static_cast<int>(ending.elapsed()));
  // The place it came back with is the place it kept.
  QFile f(place);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), kept);
}

}  // namespace

namespace {

// The state folder on a disk whose syncs are slow: the session is written while the disk holds
// its sync, and a hotkey still acts at once; once the disk answers, the session is there.
class SlowSyncTest : public SlowDiskTest {
protected:
  void SetUp() override {
    m_syncGate = m_home.filePath("sync-gate");
    SlowDiskTest::SetUp();
  }
};

TEST_F(SlowSyncTest, AHotkeyActsWhileASessionWritesSyncIsHeld) {
  ASSERT_FALSE(xqtest::WriteTone(m_home.path(), "a.mp3", xqtest::ToneFormat::Mp3, 20000, 440).isEmpty());
  m_env.insert("XDG_STATE_HOME", m_mount.path());
  ASSERT_TRUE(m_player.Start(m_env, {m_home.filePath("a.mp3")}));
  ASSERT_TRUE(m_player.WaitForWindow());
  ASSERT_TRUE(xqtest::WaitFor([&] { return Captured() > 8000; }, 10000)) << "the song plays";
  const QString place = m_share.filePath("xqplayer/session.place");
  ASSERT_TRUE(xqtest::WaitFor([&] { return QFileInfo::exists(place); }, 10000))
      << "the session is kept in the state folder";
  // The same key while nothing waits, for comparison.
  const qint64 free = VolumeKey("ctrl+super+Down");
  ASSERT_GE(free, 0);
  RecordProperty("hotkey_ms_disk_answering", static_cast<int>(free));

  // The disk holds every sync; a pause writes the session, whose sync then waits.
  ASSERT_TRUE(QFile(m_syncGate).open(QIODevice::WriteOnly));
  m_fs.readAll();
  QElapsedTimer holding;
  Keys("ctrl+super+p");
  ASSERT_TRUE(m_fs.waitForReadyRead(10000)) << "the session was not written";
  holding.start();
  EXPECT_TRUE(m_fs.readLine().startsWith("held fsync /xqplayer/session."));
  const qint64 held = VolumeKey("ctrl+super+Up");
  ASSERT_GE(held, 0) << "the hotkey waited for the disk";
  RecordProperty("hotkey_ms_session_sync_held", static_cast<int>(held));
  // Well inside the 2 s the sync is held: a hotkey behind it would take all of them.
  EXPECT_LE(held, free + 1000) << "the hotkey waited for the session's sync";
  EXPECT_TRUE(QFileInfo::exists(m_syncGate));

  // The sync is held 2 s in all; then the session written during it arrives.
  const QByteArray before = FileBytes(place);
  ASSERT_TRUE(xqtest::WaitFor([&] { return holding.elapsed() >= 2000; }, 5000));
  ASSERT_TRUE(QFile::remove(m_syncGate));
  EXPECT_TRUE(xqtest::WaitFor(
      [&] {
        QFile f(place);
        return f.open(QIODevice::ReadOnly) && f.readAll() != before;
      },
      10000))
      << "the paused place was not kept once the disk answered";
}

}  // namespace

namespace {

// The settings folder on a disk whose syncs are slow: a setting written while the disk holds its
// sync leaves the next hotkey acting at once, and a setting changed just before the end is in the
// hive after it.
TEST_F(SlowSyncTest, AHotkeyActsWhileASettingsWritesSyncIsHeldAndTheLastSettingIsKept) {
  m_env.insert("XDG_CONFIG_HOME", m_mount.path());
  const QString hive = m_share.filePath("xqplayer/registry.reg");
  ASSERT_TRUE(m_player.Start(m_env));
  ASSERT_TRUE(m_player.WaitForWindow());
  const auto visible = [&] {
    return !xqtest::RunXdotool(m_env, {"search", "--onlyvisible", "--name", "^Plumtone$"}).isEmpty();
  };
  // The show-hide key hides the window at once: the time from the press until it is gone.
  const auto hideMs = [&] {
    QElapsedTimer pressed;
    pressed.start();
    Keys("ctrl+super+Return");
    return xqtest::WaitFor([&] { return !visible(); }, 10000) ? pressed.elapsed() : -1;
  };

  // The same key while nothing waits, for comparison.
  const qint64 free = hideMs();
  ASSERT_GE(free, 0);
  RecordProperty("hotkey_ms_disk_answering", static_cast<int>(free));
  ASSERT_TRUE(xqtest::WaitFor([&] { return xqtest::HiveDword(hive, "ShowWindow") == 1; }, 10000));
  Keys("ctrl+super+Return");
  ASSERT_TRUE(xqtest::WaitFor(visible, 10000));
  ASSERT_TRUE(xqtest::WaitFor([&] { return xqtest::HiveDword(hive, "ShowWindow") == 0; }, 10000));
  const int volume = xqtest::HiveDword(hive, "Volume");

  // The disk holds every sync; the volume key writes the settings, whose sync then waits.
  ASSERT_TRUE(QFile(m_syncGate).open(QIODevice::WriteOnly));
  m_fs.readAll();
  Keys("ctrl+super+Up");
  ASSERT_TRUE(m_fs.waitForReadyRead(10000)) << "the settings were not written";
  QElapsedTimer holding;
  holding.start();
  EXPECT_TRUE(m_fs.readLine().startsWith("held fsync /xqplayer/registry.reg"));
  const qint64 held = hideMs();
  ASSERT_GE(held, 0) << "the hotkey never acted";
  RecordProperty("hotkey_ms_settings_sync_held", static_cast<int>(held));
  // Well inside the 2 s the sync is held: a hotkey behind it would take all of them.
  EXPECT_LE(held, free + 1000) << "the hotkey waited for the settings' sync";
  EXPECT_NE(xqtest::HiveDword(hive, "ShowWindow"), 1) << "nothing lands while the disk holds the sync";

  // The player ends while the sync is still held (2 s in all); the disk answers just after.
  ASSERT_TRUE(xqtest::WaitFor([&] { return holding.elapsed() >= 2000; }, 5000));
  QElapsedTimer ending;
  ending.start();
  m_player.terminate();
  QThread::msleep(200);
  ASSERT_TRUE(QFile::remove(m_syncGate));
  EXPECT_TRUE(m_player.waitForFinished(5000));
  RecordProperty("end_ms_settings_sync_held", static_cast<int>(ending.elapsed()));
  EXPECT_LE(ending.elapsed(), 2000) << "the end waited longer than its bound";
  EXPECT_EQ(xqtest::HiveDword(hive, "ShowWindow"), 1) << "the setting changed last was lost";
  EXPECT_GT(xqtest::HiveDword(hive, "Volume"), volume);
}

}  // namespace

namespace {

// A folder on a share whose names and listings stall: the window shows and its hotkeys act while
// the folder is walked, the songs are listed and play once the share answers, and a player ended
// during a walk ends at once and leaves the kept session as it was.
class SlowLookupTest : public SlowDiskTest {
protected:
  void SetUp() override {
    m_lookupGate = m_home.filePath("lookup-gate");
    SlowDiskTest::SetUp();
  }
};

TEST_F(SlowLookupTest, AFolderOnAStalledShareLeavesTheWindowAnsweringAndThenPlays) {
  ASSERT_TRUE(QDir(m_share.path()).mkpath("album"));
  ASSERT_FALSE(xqtest::WriteTone(m_share.filePath("album"), "1.mp3", xqtest::ToneFormat::Mp3, 20000, 440).isEmpty());
  ASSERT_FALSE(xqtest::WriteTone(m_share.filePath("album"), "2.mp3", xqtest::ToneFormat::Mp3, 3000, 880).isEmpty());
  const QString album = m_mount.filePath("album");

  // The share stalls before the start: the folder given cannot even be looked at.
  ASSERT_TRUE(QFile(m_lookupGate).open(QIODevice::WriteOnly));
  QElapsedTimer started;
  started.start();
  ASSERT_TRUE(m_player.Start(m_env, {album}));
  ASSERT_TRUE(m_player.WaitForWindow(10000)) << "the window waited for the folder";
  RecordProperty("window_ms_folder_held", static_cast<int>(started.elapsed()));
  ASSERT_TRUE(xqtest::WaitFor([&] { return m_fs.canReadLine(); }, 10000))
      << "the player never reached the share";
  EXPECT_TRUE(m_fs.readLine().startsWith("held lookup /album"));
  const qint64 held = VolumeKey("ctrl+super+Up");
  ASSERT_GE(held, 0) << "the hotkey waited for the folder";
  RecordProperty("hotkey_ms_folder_held", static_cast<int>(held));
  EXPECT_TRUE(QFileInfo::exists(m_lookupGate));
  EXPECT_EQ(Captured(), 0) << "something played before the folder was read";

  // The share answers: the folder's songs are listed and the first plays.
  ASSERT_TRUE(QFile::remove(m_lookupGate));
  ASSERT_TRUE(xqtest::WaitFor([&] { return Captured() > 8000; }, 10000))
      << "the folder's songs did not play once it could be read";
  m_player.terminate();
  ASSERT_TRUE(m_player.waitForFinished(10000));
  const QString list = m_home.filePath(".local/state/xqplayer/session.m3u8");
  const QByteArray kept = FileBytes(list);
  ASSERT_TRUE(kept.contains("/album/1.mp3") && kept.contains("/album/2.mp3")) << kept.constData();

  // Stalled again: a start with the folder ends at once while the walk is held, and the list it
  // never read leaves the kept session as it was.
  ASSERT_TRUE(QFile(m_lookupGate).open(QIODevice::WriteOnly));
  m_fs.readAll();
  ASSERT_TRUE(m_player.Start(m_env, {album}));
  ASSERT_TRUE(m_player.WaitForWindow(10000));
  ASSERT_TRUE(xqtest::WaitFor([&] { return m_fs.canReadLine(); }, 10000))
      << "the player never reached the share";
  QElapsedTimer ending;
  ending.start();
  m_player.terminate();
  EXPECT_TRUE(m_player.waitForFinished(2000)) << "the end waited for the walk";
  RecordProperty("end_ms_folder_held", static_cast<int>(ending.elapsed()));
  EXPECT_EQ(FileBytes(list), kept);
}

}  // namespace
