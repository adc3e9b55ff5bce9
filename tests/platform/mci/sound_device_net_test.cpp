// The GStreamer device on the network, against real servers on the loopback address: a station
// from Icecast (live, named, its titles as they change, connected again when its source comes
// back), song files over HTTP with and without range requests, an HLS stream made by ffmpeg, and
// addresses that cannot open, each with its reason and in bounded time.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <memory>

#include "platform/mci/sound_device.h"
#include "platform/mci/sound_device_gst.h"
#include "support/stream_servers.h"
#include "support/temp_env.h"
#include "support/test_media.h"

namespace {

// Each test gets its own device from CreateGstSoundDevice, puts up the loopback server it needs
// and judges playback by what Stream(), Mode() and the position report. Tests that use m_icecast
// call StartStation first, because the pointer is empty until then. State that changes while the
// stream runs, such as titles, reconnecting and position, is polled through WaitFor with a limit,
// so a stuck stream fails the test instead of hanging it.
constexpr int kDeadlineMs = 10000;

class NetworkDeviceTest : public ::testing::Test {
protected:
  void SetUp() override {
    // A skip in SetUp keeps the test body from running, and this holds for the HLS test too, which
    // starts no Icecast.
    if (const QString missing = xqtest::IcecastServer::MissingProgram(); !missing.isEmpty())
      GTEST_SKIP() << missing.toStdString() << " is not installed";
    ASSERT_TRUE(m_dir.isValid());
    // Set before the device is created, so that it is in place whenever the device reads it. The
    // fakesink needs no sound card, and sync=true makes it consume audio at clock speed, so
    // positions advance in real time.
    qputenv("XQPLAYER_AUDIO_SINK", "fakesink sync=true");
    m_device = CreateGstSoundDevice();
  }

  // A station on a fresh Icecast, its source running.
  void StartStation() {
    m_icecast = std::make_unique<xqtest::IcecastServer>();
    ASSERT_TRUE(m_icecast->IsRunning()) << m_icecast->Error().toStdString();
    ASSERT_TRUE(m_icecast->StartSource("live.mp3", 440, "Test Radio"));
  }
  bool Open(const QString& address, int deadlineMs = kDeadlineMs) {
    return m_device->Open(address.toStdU16String(), deadlineMs);
  }
  // -1 stands for no position and lies below any real one.
  int64_t Position() { return m_device->PositionMs().value_or(-1); }
  // True once the open song has played on for ms from now.
  bool PlaysOn(int ms) {
    // Measured from the current position, so it works in the middle of a stream. PlaysOn(1000)
    // begun at 3000 needs 4000 and gives up after 9 s.
    const int64_t from = Position();
    return xqtest::WaitFor([&] { return Position() >= from + ms; }, ms + 8000);
  }

  QTemporaryDir m_dir;
  std::unique_ptr<SoundDevice> m_device;
  // Declared last and so destroyed first: the server goes away before the device does.
  std::unique_ptr<xqtest::IcecastServer> m_icecast;
};

TEST_F(NetworkDeviceTest, AStationPlaysLiveWithItsNameAndTitles) {
  StartStation();
  ASSERT_TRUE(m_icecast->SetTitle("live.mp3", "First Song"));
  ASSERT_TRUE(Open(m_icecast->Url("live.mp3"))) << "station did not open";
  StreamState stream = m_device->Stream();
  EXPECT_TRUE(stream.address && stream.live && !stream.seekable);
  EXPECT_EQ(QString::fromStdU16String(stream.station), "Test Radio");
  ASSERT_TRUE(m_device->Play());
  EXPECT_TRUE(PlaysOn(1000));
  // A title may arrive after the sound has started, so it is polled and not read once.
  EXPECT_TRUE(xqtest::WaitFor([&] { return m_device->Stream().title == u"First Song"; }, 5000));

  ASSERT_TRUE(m_icecast->SetTitle("live.mp3", "Second Song"));
  EXPECT_TRUE(xqtest::WaitFor([&] { return m_device->Stream().title == u"Second Song"; }, 5000))
      << QString::fromStdU16String(m_device->Stream().title).toStdString();

  // It cannot seek, has no end, and a pause lets go of it; play goes on live, the time played
  // counting on.
  EXPECT_FALSE(m_device->Seek(0));
  // The refused seek must not have disturbed playback.
  EXPECT_EQ(m_device->Mode(), SoundMode::Playing);
  // With no end to report, the length has to stay ahead of the position, since position == length
  // marks the end of a song.
  EXPECT_GT(*m_device->LengthMs(), Position());
  ASSERT_TRUE(m_device->Pause());
  const int64_t paused = Position();
  ASSERT_TRUE(m_device->Resume());
  EXPECT_TRUE(PlaysOn(1000));
  // PlaysOn alone would accept a position that began again at 0. Paused at 3000, this needs at
  // least 4000.
  EXPECT_GE(Position(), paused + 1000);
}

TEST_F(NetworkDeviceTest, AStationWhoseSourceComesBackIsConnectedAgain) {
  StartStation();
  ASSERT_TRUE(Open(m_icecast->Url("live.mp3")));
  ASSERT_TRUE(m_device->Play());
  ASSERT_TRUE(PlaysOn(1000));
  m_icecast->StopSource();
  // The loss must be seen before the source returns, otherwise the next wait could pass without
  // any reconnection.
  ASSERT_TRUE(xqtest::WaitFor([&] { return m_device->Stream().reconnecting; }, 10000))
      << "the lost connection was not noticed";
  // The same mount name, so the address the device has open becomes valid again.
  ASSERT_TRUE(m_icecast->StartSource("live.mp3", 440, "Test Radio"));
  EXPECT_TRUE(xqtest::WaitFor([&] { return !m_device->Stream().reconnecting; }, 15000));
  EXPECT_TRUE(PlaysOn(1000)) << "it did not play again";
  EXPECT_EQ(m_device->Mode(), SoundMode::Playing);
}

TEST_F(NetworkDeviceTest, AStationThatStaysAwayEndsAsASongDoes) {
  StartStation();
  ASSERT_TRUE(Open(m_icecast->Url("live.mp3")));
  ASSERT_TRUE(m_device->Play());
  ASSERT_TRUE(PlaysOn(500));
  m_icecast->StopSource();
  // Four tries after 1, 2, 4 and 8 s, then the end: position == length.
  EXPECT_TRUE(xqtest::WaitFor([&] { return m_device->Mode() == SoundMode::Stopped; }, 25000));
  EXPECT_EQ(m_device->PositionMs(), m_device->LengthMs());
}

TEST_F(NetworkDeviceTest, SongFilesOverHttpSeekWhereTheServerTakesRanges) {
  StartStation();
  ASSERT_FALSE(xqtest::WriteTone(m_icecast->WebRoot(), "song.mp3", xqtest::ToneFormat::Mp3, 6000).isEmpty());
  // Gives other accounts read access, which a server process running under another user needs.
  QFile::setPermissions(m_icecast->WebRoot() + "/song.mp3", QFile::ReadOwner | QFile::ReadOther);
  xqtest::PlainHttpServer plain(m_icecast->WebRoot());
  ASSERT_TRUE(plain.IsRunning());
  struct Case {
    QString address;
    // Both addresses lead to the same file, so the server's range support is what makes the
    // difference.
    bool seekable;
  } cases[] = {{m_icecast->Url("song.mp3"), true}, {plain.Url("song.mp3"), false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address.toStdString());
    ASSERT_TRUE(Open(c.address));
    const StreamState stream = m_device->Stream();
    EXPECT_TRUE(stream.address && !stream.live);
    EXPECT_EQ(stream.seekable, c.seekable);
    EXPECT_NEAR(static_cast<double>(*m_device->LengthMs()), 6000, 150);
    // The seek comes before Play, so the position below can be compared exactly. From 4000 about 2
    // s remain, enough for the 500 ms played afterwards.
    EXPECT_EQ(m_device->Seek(4000), c.seekable);
    if (c.seekable) {
      EXPECT_EQ(Position(), 4000);
    }
    ASSERT_TRUE(m_device->Play());
    EXPECT_TRUE(PlaysOn(500));
    // The same device serves the next case, so it has to be closed first.
    ASSERT_TRUE(m_device->Close());
  }
}

TEST_F(NetworkDeviceTest, AnHlsStreamPlays) {
  const QString hls = m_dir.path() + "/hls";
  ASSERT_TRUE(QDir().mkpath(hls));
  QProcess ffmpeg;
  // Six seconds cut into segments of about 2 s. The vod type writes a finished playlist, which is
  // why a length can be expected below.
  ffmpeg.start("ffmpeg", {"-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
                          "sine=frequency=660:duration=6", "-ac", "1", "-c:a", "aac", "-f", "hls",
                          "-hls_time", "2", "-hls_playlist_type", "vod", hls + "/index.m3u8"});
  // The server starts only after ffmpeg has ended, so the playlist and its segments are complete.
  ASSERT_TRUE(ffmpeg.waitForFinished(30000) && ffmpeg.exitCode() == 0) << ffmpeg.readAllStandardError().toStdString();
  xqtest::PlainHttpServer server(hls);
  ASSERT_TRUE(server.IsRunning());
  ASSERT_TRUE(Open(server.Url("index.m3u8")));
  EXPECT_NEAR(static_cast<double>(*m_device->LengthMs()), 6000, 200);
  ASSERT_TRUE(m_device->Play());
  EXPECT_TRUE(PlaysOn(1000));
}

TEST_F(NetworkDeviceTest, AnAddressThatCannotOpenSaysWhyInBoundedTime) {
  StartStation();
  // Its case gets a deadline of 2 s instead of 10, because the test has to sit that deadline out.
  xqtest::SilentServer silent;
  struct Case {
    QString address;
    int deadlineMs;
    OpenFailure failure;
  } cases[] = {
      {QString("http://127.0.0.1:%1/x.mp3").arg(xqtest::FreeLoopbackPort()), kDeadlineMs,
       OpenFailure::CannotConnect},
      {m_icecast->Url("no-such-mount.mp3"), kDeadlineMs, OpenFailure::NotFound},
      {silent.Url("never.mp3"), 2000, OpenFailure::TimedOut},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address.toStdString());
    QElapsedTimer took;
    took.start();
    EXPECT_FALSE(Open(c.address, c.deadlineMs));
    // Two seconds of grace on top of the deadline: 4 s for the silent server, 12 s for the others.
    EXPECT_LT(took.elapsed(), c.deadlineMs + 2000);
    // One device runs through all three cases and each expects another reason, so a reason left
    // from the case before would show.
    EXPECT_EQ(m_device->LastOpenFailure(), c.failure);
    EXPECT_FALSE(m_device->IsOpen());
  }
}

}  // namespace
