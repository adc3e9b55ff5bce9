// Every point of the channel's contract, run through the interpreter over both devices: the fake
// with its hand-moved clock and real GStreamer on generated songs (real time, silent sink). The
// same table passing on both is what lets the playback logic's tests trust the fake.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QThread>

#include <functional>
#include <ostream>
#include <memory>
#include <string>

#include "platform/mci/mci_channel.h"
#include "platform/mci/sound_device_fake.h"
#include "platform/mci/sound_device_gst.h"
#include "support/temp_env.h"
#include "support/test_media.h"

namespace {

// One device with two songs and a path that cannot be played, and a way to let time pass.
class Rig {
public:
  // Rigs are held and deleted as unique_ptr<Rig>, so the destructor has to be virtual for the
  // channel in the derived rig to be destroyed.
  virtual ~Rig() = default;
  virtual MciChannel& Channel() = 0;
  virtual std::u16string Song() = 0;        // about 1.5 s long
  virtual std::u16string OtherSong() = 0;   // about 1 s long
  // The two rigs fail in different ways, a path the fake was not given and a corrupt file for
  // GStreamer, but the open has to give the same result code.
  virtual std::u16string Unplayable() = 0;
  virtual int64_t SongLengthMs() = 0;       // as the test set it up
  virtual int64_t LengthToleranceMs() = 0;  // encoders pad a little
  virtual void Elapse(int ms) = 0;          // lets ms of time pass
  // Lets time pass until done() holds (the fake moves its clock by ms first); false if it never did.
  virtual bool ElapseUntil(int ms, const std::function<bool()>& done) = 0;
  // Lets a playing song run until it stops at its end; false when it did not.
  virtual bool RunToEnd() = 0;
};

class FakeRig : public Rig {
public:
  // Virtual calls in a constructor resolve to this class's own overrides, so a class derived from
  // FakeRig with other paths would not get its songs added here.
  FakeRig() : m_channel(std::make_unique<FakeSoundDevice>()) {
    Fake().AddSong(Song(), 1500);
    Fake().AddSong(OtherSong(), 1000);
  }
  MciChannel& Channel() override { return m_channel; }
  std::u16string Song() override { return u"/music/song.mp3"; }
  std::u16string OtherSong() override { return u"/music/other.wav"; }
  std::u16string Unplayable() override { return u"/music/missing.wma"; }
  int64_t SongLengthMs() override { return 1500; }
  int64_t LengthToleranceMs() override { return 0; }
  void Elapse(int ms) override { Fake().Advance(ms); }
  // One step of the clock and one check are enough, because the fake's position does not move
  // between calls to Advance.
  bool ElapseUntil(int ms, const std::function<bool()>& done) override {
    Fake().Advance(ms);
    return done();
  }
  bool RunToEnd() override {
    // Far beyond the 1500 ms of the song. The result is not checked here; the test asks for mode
    // and position itself.
    Fake().Advance(1000000);
    return true;
  }

private:
  FakeSoundDevice& Fake() { return static_cast<FakeSoundDevice&>(m_channel.Device()); }
  MciChannel m_channel;
};

class GstRig : public Rig {
public:
  GstRig() : m_channel(CreateGstSoundDevice()) {}
  // Static, so the files are made once for the suite and shared by its tests, while each test
  // still gets a device of its own.
  static void MakeMedia() {
    s_dir = new QTemporaryDir();
    s_song = xqtest::WriteTone(s_dir->path(), "song.mp3", xqtest::ToneFormat::Mp3, 1500);
    s_other = xqtest::WriteTone(s_dir->path(), "other.wav", xqtest::ToneFormat::Wav, 1000);
    s_corrupt = xqtest::WriteCorruptFile(s_dir->path(), "corrupt.wma");
  }
  // An empty path counts as a file that could not be written.
  static bool HasMedia() { return !s_song.isEmpty() && !s_other.isEmpty() && !s_corrupt.isEmpty(); }
  static void DropMedia() {
    // Deleting the QTemporaryDir removes the directory with the songs, so this may run only after
    // the last rig is gone.
    delete s_dir;
    s_dir = nullptr;
  }

  MciChannel& Channel() override { return m_channel; }
  std::u16string Song() override { return s_song.toStdU16String(); }
  std::u16string OtherSong() override { return s_other.toStdU16String(); }
  std::u16string Unplayable() override { return s_corrupt.toStdU16String(); }
  int64_t SongLengthMs() override { return 1500; }
  // With 1500 ms asked for, lengths from 1420 to 1580 are accepted.
  int64_t LengthToleranceMs() override { return 80; }
  void Elapse(int ms) override { QThread::msleep(ms); }
  // The ms are ignored: real playback may get going late, so done is polled for up to 3 s.
  // Conditions passed in should therefore stay true once reached, such as a position beyond a
  // mark.
  bool ElapseUntil(int, const std::function<bool()>& done) override {
    return xqtest::WaitFor(done, 3000);
  }
  bool RunToEnd() override {
    return xqtest::WaitFor([this] { return Ask(u"status sound mode") == u"stopped"; }, 5000);
  }

private:
  std::u16string Ask(const std::u16string& command) {
    char16_t buffer[256] = {};
    m_channel.SendString(command.c_str(), buffer, 256);
    return buffer;
  }
  static inline QTemporaryDir* s_dir = nullptr;
  static inline QString s_song, s_other, s_corrupt;
  MciChannel m_channel;
};

struct RigKind {
  const char* name;
  // A factory and not a finished rig, so every test starts with a new channel on which nothing is
  // open.
  std::function<std::unique_ptr<Rig>()> make;
  // GoogleTest finds this by argument type and prints the name; without it a parameter would show
  // as raw bytes.
  friend void PrintTo(const RigKind& kind, std::ostream* out) { *out << kind.name; }
};

class MciContractTest : public ::testing::TestWithParam<RigKind> {
protected:
  static void SetUpTestSuite() { GstRig::MakeMedia(); }
  static void TearDownTestSuite() { GstRig::DropMedia(); }
  void SetUp() override {
    // Stops the fake's tests too when the songs are missing. A fatal failure in SetUp keeps the
    // test body from running, so m_rig is not used while it is null.
    ASSERT_TRUE(GstRig::HasMedia()) << "could not generate the test songs";
    m_rig = GetParam().make();
  }

  unsigned Send(const std::u16string& command) {
    return m_rig->Channel().SendString(command.c_str(), nullptr, 0);
  }
  std::u16string Status(const std::u16string& what) {
    char16_t buffer[256];
    std::fill(std::begin(buffer), std::end(buffer), u'?');  // a stale answer must not survive
    m_rig->Channel().SendString((u"status sound " + what).c_str(), buffer, 256);
    return buffer;
  }
  int64_t Number(const std::u16string& what) {
    const std::u16string text = Status(what);
    // An empty answer becomes -1, which no real position or length equals; std::stoll would throw
    // on it.
    return text.empty() ? -1 : std::stoll(std::string(text.begin(), text.end()));
  }
  unsigned Open(const std::u16string& path) { return Send(u"open \"" + path + u"\" alias sound"); }

  std::unique_ptr<Rig> m_rig;
};

TEST_P(MciContractTest, NothingOpenAnswersEmptyAndEveryCommandFails) {
  for (const char16_t* what : {u"position", u"length", u"mode", u"volume"})
    EXPECT_EQ(Status(what), u"") << std::string(what, what + std::char_traits<char16_t>::length(what));
  // The seek to -1 belongs here because a negative target is clamped and accepted once a song is
  // open, so the refusal comes from nothing being open.
  for (const char16_t* command : {u"close sound", u"play sound", u"pause sound", u"resume sound",
                                  u"seek sound to 300", u"seek sound to -1",
                                  u"setaudio sound volume to 500"})
    EXPECT_NE(Send(command), kMciOk);
  EXPECT_EQ(Status(u"mode"), u"");
}

TEST_P(MciContractTest, OpenStandsStoppedAtTheStartAtFullVolume) {
  ASSERT_EQ(Open(m_rig->Song()), kMciOk);
  EXPECT_EQ(Status(u"mode"), u"stopped");
  EXPECT_EQ(Status(u"position"), u"0");
  EXPECT_EQ(Status(u"volume"), u"1000");
  EXPECT_NEAR(Number(u"length"), m_rig->SongLengthMs(), m_rig->LengthToleranceMs());
}

TEST_P(MciContractTest, PlayPauseResumeFollowTheStateTable) {
  ASSERT_EQ(Open(m_rig->Song()), kMciOk);
  EXPECT_EQ(Send(u"pause sound"), kMciOk);  // stopped: pause changes nothing
  EXPECT_EQ(Status(u"mode"), u"stopped");
  EXPECT_EQ(Send(u"resume sound"), kMciOk);  // stopped: resume changes nothing
  EXPECT_EQ(Status(u"mode"), u"stopped");

  ASSERT_EQ(Send(u"seek sound to 300"), kMciOk);
  EXPECT_EQ(Status(u"position"), u"300");
  ASSERT_EQ(Send(u"play sound"), kMciOk);
  EXPECT_EQ(Status(u"mode"), u"playing");
  // The fake jumps from 300 to 600, while the real device is polled until it has moved at all. The
  // check is a lower bound so that it fits both.
  EXPECT_TRUE(m_rig->ElapseUntil(300, [&] { return Number(u"position") > 300; }));
  EXPECT_EQ(Send(u"play sound"), kMciOk);  // playing: no change
  EXPECT_EQ(Status(u"mode"), u"playing");
  const int64_t playedTo = Number(u"position");

  ASSERT_EQ(Send(u"pause sound"), kMciOk);
  EXPECT_EQ(Status(u"mode"), u"paused");
  const int64_t pausedAt = Number(u"position");
  // Not equality: a real song plays on between the two queries. On the fake both are 600.
  EXPECT_GE(pausedAt, playedTo);
  m_rig->Elapse(200);
  EXPECT_EQ(Number(u"position"), pausedAt);

  ASSERT_EQ(Send(u"resume sound"), kMciOk);
  EXPECT_EQ(Status(u"mode"), u"playing");
  EXPECT_TRUE(m_rig->ElapseUntil(200, [&] { return Number(u"position") > pausedAt; }));

  ASSERT_EQ(Send(u"pause sound"), kMciOk);
  ASSERT_EQ(Send(u"play sound"), kMciOk);  // play continues a paused song too
  EXPECT_EQ(Status(u"mode"), u"playing");
}

TEST_P(MciContractTest, SeekLeavesTheSongStoppedAtTheClampedTarget) {
  ASSERT_EQ(Open(m_rig->Song()), kMciOk);
  // Taken from the device and not from the rig, because the encoded song may differ a little from
  // 1500 ms and the last row needs the exact text.
  const std::u16string length = Status(u"length");
  ASSERT_EQ(Send(u"play sound"), kMciOk);
  m_rig->Elapse(100);

  struct Case {
    std::u16string target;
    std::u16string position;
  };
  // -4700 is clamped to the start and 99999 to the length. The end has to be the last row, because
  // the checks after the loop look at a play sent there.
  const Case cases[] = {{u"800", u"800"}, {u"-4700", u"0"}, {u"300", u"300"}, {u"99999", length}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.target.begin(), c.target.end()));
    ASSERT_EQ(Send(u"seek sound to " + c.target), kMciOk);
    EXPECT_EQ(Status(u"mode"), u"stopped");
    EXPECT_EQ(Status(u"position"), c.position);
    m_rig->Elapse(100);
    EXPECT_EQ(Status(u"position"), c.position);
    ASSERT_EQ(Send(u"play sound"), kMciOk);  // plays on from the target
  }
  // The last target was the end: play leaves it there.
  EXPECT_EQ(Status(u"mode"), u"stopped");
  EXPECT_EQ(Status(u"position"), length);

  ASSERT_EQ(Send(u"seek sound to 800"), kMciOk);
  ASSERT_EQ(Send(u"play sound"), kMciOk);
  // From the target, not from the end where it stood.
  EXPECT_TRUE(m_rig->ElapseUntil(200, [&] { return Number(u"position") > 800; }));
  // Still short of the end, 1000 of 1500 on the fake, so the position beyond 800 was reached by
  // playing and is not the old end.
  EXPECT_LT(Number(u"position"), Number(u"length"));
}

TEST_P(MciContractTest, TheEndStaysStoppedWithPositionEqualToLength) {
  ASSERT_EQ(Open(m_rig->Song()), kMciOk);
  // Leaves about 600 ms to play, which keeps the wait in real time short.
  ASSERT_EQ(Send(u"seek sound to 900"), kMciOk);
  ASSERT_EQ(Send(u"play sound"), kMciOk);
  ASSERT_TRUE(m_rig->RunToEnd());
  const std::u16string length = Status(u"length");
  EXPECT_EQ(Status(u"mode"), u"stopped");
  EXPECT_EQ(Status(u"position"), length);
  // Time passing after the end may neither push the position on nor set it back to 0.
  m_rig->Elapse(150);
  EXPECT_EQ(Status(u"position"), length);
  EXPECT_EQ(Status(u"length"), length);
  // Play at the end is accepted but does not start over; a seek has to come first, as the steps
  // below show.
  EXPECT_EQ(Send(u"play sound"), kMciOk);
  EXPECT_EQ(Status(u"position"), length);

  // Every start is a seek to 300 and a play: the song plays again.
  ASSERT_EQ(Send(u"seek sound to 300"), kMciOk);
  ASSERT_EQ(Send(u"play sound"), kMciOk);
  EXPECT_EQ(Status(u"mode"), u"playing");
  m_rig->Elapse(150);
  EXPECT_LT(Number(u"position"), Number(u"length"));
}

TEST_P(MciContractTest, SecondOpenFailsAndLeavesTheOpenSongAlone) {
  ASSERT_EQ(Open(m_rig->Song()), kMciOk);
  const std::u16string length = Status(u"length");
  // 500 and 250 differ from the 0 and 1000 a new open would set, so a refused open that still
  // reset the song would show.
  ASSERT_EQ(Send(u"seek sound to 500"), kMciOk);
  ASSERT_EQ(Send(u"setaudio sound volume to 250"), kMciOk);
  EXPECT_EQ(Open(m_rig->OtherSong()), kMciAlreadyOpen);
  // The same path is refused as well: opening the song that is already open does not count as a
  // success.
  EXPECT_EQ(Open(m_rig->Song()), kMciAlreadyOpen);
  EXPECT_EQ(Status(u"length"), length);
  EXPECT_EQ(Status(u"position"), u"500");
  EXPECT_EQ(Status(u"volume"), u"250");
  // What PlayItem sends next restarts the open song.
  ASSERT_EQ(Send(u"seek sound to 300"), kMciOk);
  ASSERT_EQ(Send(u"play sound"), kMciOk);
  EXPECT_EQ(Status(u"mode"), u"playing");
  EXPECT_EQ(Status(u"length"), length);
}

TEST_P(MciContractTest, FailedOpenLeavesNothingOpen) {
  EXPECT_EQ(Open(m_rig->Unplayable()), kMciOpenFailed);
  EXPECT_NE(Send(u"seek sound to 300"), kMciOk);
  EXPECT_NE(Send(u"play sound"), kMciOk);
  EXPECT_EQ(Status(u"position"), u"");
  EXPECT_EQ(Status(u"length"), u"");
  EXPECT_EQ(Open(m_rig->OtherSong()), kMciOk);  // and the alias is free for the next song
}

TEST_P(MciContractTest, CloseReleasesTheSong) {
  ASSERT_EQ(Open(m_rig->Song()), kMciOk);
  ASSERT_EQ(Send(u"play sound"), kMciOk);
  ASSERT_EQ(Send(u"close sound"), kMciOk);
  EXPECT_EQ(Status(u"position"), u"");
  EXPECT_EQ(Status(u"length"), u"");
  EXPECT_EQ(Status(u"mode"), u"");
  // Closing twice is an error, because the first close already left nothing open.
  EXPECT_NE(Send(u"close sound"), kMciOk);
  ASSERT_EQ(Open(m_rig->OtherSong()), kMciOk);
  EXPECT_EQ(Status(u"position"), u"0");
}

TEST_P(MciContractTest, VolumeIsClampedAndResetByOpen) {
  ASSERT_EQ(Open(m_rig->Song()), kMciOk);
  ASSERT_EQ(Send(u"play sound"), kMciOk);
  struct Case {
    std::u16string sent;
    std::u16string answered;
  };
  // The row 37 comes last so that the volume is away from 1000 when the song is closed; otherwise
  // the check after the next open could not tell a reset from a leftover.
  const Case cases[] = {{u"500", u"500"}, {u"-20", u"0"}, {u"1080", u"1000"}, {u"0", u"0"}, {u"37", u"37"}};
  for (const Case& c : cases) {
    EXPECT_EQ(Send(u"setaudio sound volume to " + c.sent), kMciOk);
    EXPECT_EQ(Status(u"volume"), c.answered);
  }
  ASSERT_EQ(Send(u"close sound"), kMciOk);
  ASSERT_EQ(Open(m_rig->OtherSong()), kMciOk);
  EXPECT_EQ(Status(u"volume"), u"1000");
}

// Runs each test above once per device. The last argument turns the rig's name into the test's
// suffix, which GoogleTest requires to be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Devices, MciContractTest,
    ::testing::Values(RigKind{"Fake", [] { return std::make_unique<FakeRig>(); }},
                      RigKind{"Gstreamer", [] { return std::make_unique<GstRig>(); }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
