// The interpreter's own rules over the fake device: answer buffer bounds, refused commands that
// never reach the device, and the fake's hand-moved clock.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/mci/mci_channel.h"
#include "platform/mci/sound_device_fake.h"

namespace {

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
    EXPECT_EQ(result == kMciOk, !c.expected.empty() || c.command == u"play sound");
    for (unsigned i = c.answerLen; i < 32; ++i) ASSERT_EQ(buffer[i], kCanary) << "written at " << i;
  }
  // A query without a buffer is carried out and writes nothing.
  EXPECT_EQ(m_channel.SendString(u"status sound length", nullptr, 0), kMciOk);
  EXPECT_NE(m_channel.SendString(nullptr, nullptr, 0), kMciOk);
}

TEST_F(MciChannelTest, RefusedCommandsNeverReachTheDevice) {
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
  EXPECT_EQ(Status(u"position"), u"0");
}

// Quotes in a path and paths of thousands of characters reach the device whole.
TEST_F(MciChannelTest, AnyPathReachesTheDevice) {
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
  Fake().Advance(300000);
  EXPECT_EQ(Status(u"position"), u"215000");
  EXPECT_EQ(Status(u"mode"), u"stopped");
  EXPECT_EQ(Fake().OpenPath(), u"/music/song.mp3");
  EXPECT_EQ(Fake().VolumeSet(), 420);
  Send(u"close sound");
  EXPECT_EQ(Fake().OpenPath(), u"");
}

}  // namespace
