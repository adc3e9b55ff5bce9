// The interpreter's own rules over the fake device: answer buffer bounds, refused commands that
// never reach the device, the fake's hand-moved clock, and the notify open over a device whose
// opens wait until the test lets them end.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <semaphore>
#include <string>
#include <vector>

#include "platform/mci/mci_channel.h"
#include "platform/mci/sound_device_fake.h"
#include "support/temp_env.h"

namespace {

// Sends command strings through MciChannel and checks both ends: the result code and text that
// come back, and what arrived at the fake device underneath. MciChannelTest uses a fake that opens
// at once. NotifyOpenTest puts WaitingDevice there instead, whose Open blocks on a semaphore, so a
// test can send commands while an open is under way, then release it and compare the device's log
// with the order of sending. The channel's open notice fills the notices vector, which tells how a
// notify open ended.
constexpr char16_t kCanary = u'#';

class MciChannelTest : public ::testing::Test {
protected:
  MciChannelTest() : m_channel(std::make_unique<FakeSoundDevice>()) {
    Fake().AddSong(u"/music/song.mp3", 215000);
  }
  FakeSoundDevice& Fake() { return static_cast<FakeSoundDevice&>(m_channel.Device()); }
  unsigned Send(const std::u16string& command) { return m_channel.SendString(command.c_str(), nullptr, 0); }
  std::u16string Status(const std::u16string& what) {
    char16_t buffer[256];
    std::fill(std::begin(buffer), std::end(buffer), kCanary);
    // The result code is dropped, so a failed query shows as an empty text. That relies on the
    // channel writing a NUL on failure too, since the filled buffer has none.
    m_channel.SendString((u"status sound " + what).c_str(), buffer, 256);
    return buffer;
  }

  MciChannel m_channel;
};

TEST_F(MciChannelTest, AnswersAreBoundedAndAlwaysTerminated) {
  ASSERT_EQ(Send(u"open \"/music/song.mp3\" alias sound"), kMciOk);
  ASSERT_EQ(Send(u"seek sound to 300"), kMciOk);
  // "215000" needs 7 characters with its NUL, "stopped" 8, "1000" 5.
  struct Case {
    std::u16string command;
    unsigned answerLen;
    std::u16string expected;  // empty: did not fit
  };
  // The rows sit around the exact fit: 7 characters hold 215000 and its NUL, 6 do not. The mode
  // rows have to come before the play row, which would turn stopped into playing.
  const Case cases[] = {
      {u"status sound length", 7, u"215000"},   {u"status sound length", 6, u""},
      {u"status sound length", 1, u""},         {u"status sound position", 4, u"300"},
      {u"status sound position", 3, u""},       {u"status sound mode", 8, u"stopped"},
      {u"status sound mode", 7, u""},           {u"status sound volume", 5, u"1000"},
      {u"status sound volume", 2, u""},         {u"play sound", 3, u""},
      {u"status sound speed", 16, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command.begin(), c.command.end()) + " / " + std::to_string(c.answerLen));
    char16_t buffer[32];
    std::fill(std::begin(buffer), std::end(buffer), kCanary);
    const unsigned result = m_channel.SendString(c.command.c_str(), buffer, c.answerLen);
    EXPECT_EQ(std::u16string(buffer), c.expected.empty() ? u"" : c.expected);
    // An answer that does not fit fails the command instead of being cut short; in the play row an
    // empty text goes with success.
    EXPECT_EQ(result == kMciOk, !c.expected.empty() || c.command == u"play sound");
    for (unsigned i = c.answerLen; i < 32; ++i) ASSERT_EQ(buffer[i], kCanary) << "written at " << i;
  }
  // A query without a buffer is carried out and writes nothing.
  EXPECT_EQ(m_channel.SendString(u"status sound length", nullptr, 0), kMciOk);
  EXPECT_NE(m_channel.SendString(nullptr, nullptr, 0), kMciOk);
}

TEST_F(MciChannelTest, RefusedCommandsNeverReachTheDevice) {
  // Added so that a parser that stopped at the first alias sound in the next command would find a
  // song to open and be caught by the checks on the device.
  Fake().AddSong(u"/music/x", 1000);
  EXPECT_EQ(Send(u"open \"/music/x\" alias sound\" alias music"), kMciUnknownCommand);
  EXPECT_EQ(Send(u"open \"/music/song.mp3\" alias music"), kMciUnknownCommand);
  EXPECT_TRUE(Fake().OpenRequests().empty());
  EXPECT_FALSE(Fake().IsOpen());

  ASSERT_EQ(Send(u"open \"/music/song.mp3\" alias sound"), kMciOk);
  EXPECT_EQ(Send(u"PLAY SOUND"), kMciUnknownCommand);
  EXPECT_EQ(Send(u"play music"), kMciUnknownCommand);
  EXPECT_EQ(Send(u"seek sound to 1x"), kMciUnknownCommand);
  EXPECT_EQ(Fake().State(), SoundMode::Stopped);
  // Had 1x been read as 1, the position would now be 1.
  EXPECT_EQ(Status(u"position"), u"0");
}

// Quotes in a path and paths of thousands of characters reach the device whole.
TEST_F(MciChannelTest, AnyPathReachesTheDevice) {
  // The second path contains the command's own tail, so the split has to be made at the last one.
  // The third has 7 + 4080 + 4 = 4091 characters, and its whole command 6 + 4091 + 13 = 4110.
  const std::u16string paths[] = {u"/music/a\"b.mp3", u"/music/x\" alias sound",
                                  u"/music/" + std::u16string(4080, u'x') + u".mp3"};
  for (const std::u16string& path : paths) {
    Fake().AddSong(path, 1000);
    ASSERT_EQ(Send(u"open \"" + path + u"\" alias sound"), kMciOk);
    EXPECT_EQ(Fake().OpenPath(), path);
    EXPECT_EQ(Send(u"close sound"), kMciOk);
  }
}

TEST_F(MciChannelTest, FakeClockMovesOnlyAPlayingSong) {
  ASSERT_EQ(Send(u"open \"/music/song.mp3\" alias sound"), kMciOk);
  Send(u"seek sound to 300");
  Fake().Advance(1000);
  EXPECT_EQ(Status(u"position"), u"300");  // stopped: time passes, the song does not move
  Send(u"play sound");
  Send(u"setaudio sound volume to 420");
  Fake().Advance(1000);
  EXPECT_EQ(Status(u"position"), u"1300");
  Send(u"pause sound");
  Fake().Advance(5000);
  EXPECT_EQ(Status(u"position"), u"1300");
  Send(u"resume sound");
  // 1300 + 300000 lies beyond the song's 215000 ms, so the clock stops the song at its end instead
  // of running on.
  Fake().Advance(300000);
  EXPECT_EQ(Status(u"position"), u"215000");
  EXPECT_EQ(Status(u"mode"), u"stopped");
  EXPECT_EQ(Fake().OpenPath(), u"/music/song.mp3");
  EXPECT_EQ(Fake().VolumeSet(), 420);
  Send(u"close sound");
  EXPECT_EQ(Fake().OpenPath(), u"");
}

// The fake device with opens that wait like a slow disk: each Open waits until the test lets it
// end. What reached the device is logged ("open <path>", "seek <ms>", ...).
class WaitingDevice : public FakeSoundDevice {
public:
  // Starts without permits, so Open blocks until a test releases one. Permits are counted: one
  // released ahead of time lets a later Open straight through.
  std::counting_semaphore<8> mayOpen{0};
  std::vector<std::u16string> log;

  bool OpenMayWait() const override { return true; }
  bool Open(const std::u16string& path, int deadlineMs) override {
    (void)mayOpen.try_acquire_for(std::chrono::seconds(20));  // a test that forgets fails, not hangs
    // Logged after the wait, so the entry does not show when the channel called Open.
    log.push_back(u"open " + path);
    return FakeSoundDevice::Open(path, deadlineMs);
  }
  // The comma operator logs first and then returns the base's result, so a call the base refuses
  // would be in the log as well.
  bool Close() override { return log.push_back(u"close"), FakeSoundDevice::Close(); }
  bool Play() override { return log.push_back(u"play"), FakeSoundDevice::Play(); }
  bool Pause() override { return log.push_back(u"pause"), FakeSoundDevice::Pause(); }
  bool Resume() override { return log.push_back(u"resume"), FakeSoundDevice::Resume(); }
  bool Seek(int64_t ms) override {
    return log.push_back(u"seek " + Number(ms)), FakeSoundDevice::Seek(ms);
  }
  bool SetVolume(int volume) override {
    return log.push_back(u"volume " + Number(volume)), FakeSoundDevice::SetVolume(volume);
  }

private:
  static std::u16string Number(int64_t n) {
    const std::string text = std::to_string(n);
    return {text.begin(), text.end()};
  }
};

class NotifyOpenTest : public ::testing::Test {
protected:
  NotifyOpenTest() : m_channel(std::make_unique<WaitingDevice>()) {
    Device().AddSong(u"/music/a.mp3", 215000);
    Device().AddSong(u"/music/b.mp3", 60000);
    m_channel.SetOpenNotice([this](bool opened) { notices.push_back(opened); });
  }
  WaitingDevice& Device() { return static_cast<WaitingDevice&>(m_channel.Device()); }
  unsigned Send(const std::u16string& command) { return m_channel.SendString(command.c_str(), nullptr, 0); }
  std::u16string Status(const std::u16string& what) {
    char16_t buffer[256];
    m_channel.SendString((u"status sound " + what).c_str(), buffer, 256);
    return buffer;
  }
  // kMciOk from this says that the open was accepted, not that it worked; even a missing file gets
  // it. The outcome comes through notices.
  unsigned OpenNotify(const std::u16string& path) {
    return Send(u"open \"" + path + u"\" alias sound notify");
  }
  // Lets one open end and waits for its notice (or, for a closed song, for the device to be done).
  bool FinishOpen(size_t noticesAfter) {
    // One permit ends one open. noticesAfter is the total since the start of the test, not the
    // number this call adds.
    Device().mayOpen.release();
    return xqtest::WaitFor([&] { return notices.size() >= noticesAfter; }, 10000);
  }

  // Declared before m_channel and so destroyed after it: the notice callback writes here, and the
  // vector has to outlive the channel that may call it.
  std::vector<bool> notices;
  MciChannel m_channel;
};

TEST_F(NotifyOpenTest, CommandsForAnOpeningSongAreAnsweredAtOnceAndCarriedOutInOrder) {
  ASSERT_EQ(OpenNotify(u"/music/a.mp3"), kMciOk);
  for (const char16_t* command : {u"seek sound to 300", u"play sound", u"setaudio sound volume to 1200",
                                  u"pause sound", u"resume sound"})
    EXPECT_EQ(Send(command), kMciOk);
  // As the contract says, but for the length, which is not known yet.
  EXPECT_EQ(Status(u"mode"), u"playing");
  EXPECT_EQ(Status(u"position"), u"300");
  // The 1200 sent above is already answered as the clamped 1000, while the device has yet to see
  // any of it.
  EXPECT_EQ(Status(u"volume"), u"1000");
  EXPECT_EQ(Status(u"length"), u"");
  EXPECT_EQ(OpenNotify(u"/music/b.mp3"), kMciAlreadyOpen);
  EXPECT_EQ(Send(u"open \"/music/b.mp3\" alias sound"), kMciAlreadyOpen);
  EXPECT_TRUE(notices.empty());

  ASSERT_TRUE(FinishOpen(1));
  EXPECT_EQ(notices, std::vector<bool>{true});
  // The waiting commands are replayed one by one, not folded into a final state: pause and resume
  // both arrive although they cancel out, and the volume arrives as the 1200 that was sent.
  EXPECT_EQ(Device().log, (std::vector<std::u16string>{u"open /music/a.mp3", u"seek 300", u"play",
                                                       u"volume 1200", u"pause", u"resume"}));
  EXPECT_EQ(Status(u"length"), u"215000");
  EXPECT_EQ(Status(u"mode"), u"playing");
  EXPECT_EQ(Status(u"volume"), u"1000");
}

TEST_F(NotifyOpenTest, AFileThatCannotOpenIsToldAndLeavesNothingOpen) {
  ASSERT_EQ(OpenNotify(u"/music/missing.mp3"), kMciOk);
  EXPECT_EQ(Send(u"play sound"), kMciOk);
  ASSERT_TRUE(FinishOpen(1));
  EXPECT_EQ(notices, std::vector<bool>{false});
  // The play accepted during the open is dropped with it; replaying it would add an entry here.
  EXPECT_EQ(Device().log, std::vector<std::u16string>{u"open /music/missing.mp3"});
  EXPECT_EQ(Status(u"mode"), u"");
  EXPECT_EQ(Send(u"play sound"), kMciNotOpen);
}

TEST_F(NotifyOpenTest, AClosedSongIsNeverToldAndTheNextSongWaitsForTheDevice) {
  ASSERT_EQ(OpenNotify(u"/music/a.mp3"), kMciOk);
  EXPECT_EQ(Send(u"close sound"), kMciOk);
  EXPECT_EQ(Status(u"mode"), u"");  // nothing is open, though the device still opens a
  EXPECT_EQ(Send(u"play sound"), kMciNotOpen);
  ASSERT_EQ(OpenNotify(u"/music/b.mp3"), kMciOk);
  EXPECT_EQ(Send(u"play sound"), kMciOk);
  EXPECT_EQ(Status(u"mode"), u"playing");

  Device().mayOpen.release();  // a's open ends: it is closed, and b's begins
  // Waits for one notice although two opens end, because a was closed and gets none. The single
  // true belongs to b.
  ASSERT_TRUE(FinishOpen(1));
  EXPECT_EQ(notices, std::vector<bool>{true});
  EXPECT_EQ(Device().log, (std::vector<std::u16string>{u"open /music/a.mp3", u"close", u"open /music/b.mp3",
                                                       u"play"}));
  EXPECT_EQ(Device().OpenPath(), u"/music/b.mp3");
  EXPECT_EQ(Status(u"length"), u"60000");
}

TEST_F(NotifyOpenTest, APlainOpenWaitsForAClosedSongsOpenAndTheChannelCanGoMidOpen) {
  ASSERT_EQ(OpenNotify(u"/music/a.mp3"), kMciOk);
  EXPECT_EQ(Send(u"close sound"), kMciOk);
  // Both permits are given in advance, one for a and one for b, because the plain open below
  // blocks this thread and no one else would release b's.
  Device().mayOpen.release(2);
  EXPECT_EQ(Send(u"open \"/music/b.mp3\" alias sound"), kMciOk);
  EXPECT_EQ(Device().log, (std::vector<std::u16string>{u"open /music/a.mp3", u"close", u"open /music/b.mp3"}));
  EXPECT_EQ(Status(u"length"), u"60000");
  EXPECT_TRUE(notices.empty());
  // A channel that ends while an open is under way waits for it and tells no one.
  Send(u"close sound");
  ASSERT_EQ(OpenNotify(u"/music/a.mp3"), kMciOk);
  // Without this permit the channel's end would have to sit out the 20 s limit in Open.
  Device().mayOpen.release();
}

TEST(MciChannelNotify, ADeviceThatOpensAtOnceTellsAtOnce) {
  MciChannel channel(std::make_unique<FakeSoundDevice>());
  static_cast<FakeSoundDevice&>(channel.Device()).AddSong(u"/music/a.mp3", 1000);
  std::vector<bool> notices;
  channel.SetOpenNotice([&](bool opened) { notices.push_back(opened); });
  // A failed notify open still returns kMciOk; the false notice, here before SendString returns,
  // is what tells of the failure.
  EXPECT_EQ(channel.SendString(u"open \"/music/missing.mp3\" alias sound notify", nullptr, 0), kMciOk);
  EXPECT_EQ(notices, std::vector<bool>{false});
  EXPECT_EQ(channel.SendString(u"open \"/music/a.mp3\" alias sound notify", nullptr, 0), kMciOk);
  EXPECT_EQ(notices, (std::vector<bool>{false, true}));
  EXPECT_EQ(channel.SendString(u"open \"/music/a.mp3\" alias sound notify", nullptr, 0), kMciAlreadyOpen);
  // An open refused because a song is already open gives its reason as the result code and adds no
  // notice.
  EXPECT_EQ(notices.size(), 2u);
}

}  // namespace
