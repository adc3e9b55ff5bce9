// The GStreamer device through a private PulseAudio server, by ear: a song that stood (paused at
// once after its start, as the last session's song stands, or prerolled since its open) plays on
// when told, heard at the server's speakers for the whole time listened, with nothing asking
// where it stands meanwhile.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QThread>

#include <memory>
#include <string>
#include <vector>

#include "platform/mci/mci_channel.h"
#include "platform/mci/sound_device_gst.h"
#include "support/sound_server.h"
#include "support/test_media.h"

namespace {

struct StandCase {
  const char* name;
  std::vector<std::u16string> before;  // sent after the open; "wait N" waits N ms
  std::u16string playOn;               // sent after the stand
};

void PrintTo(const StandCase& c, std::ostream* os) { *os << c.name; }

const StandCase kStandCases[] = {
    {"paused at once after its start, as the last session's song",
     {u"setaudio sound volume to 0", u"seek sound to 8000", u"play sound", u"pause sound",
      u"setaudio sound volume to 1000"},
     u"resume sound"},
    {"paused at once after playing from the start", {u"play sound", u"pause sound"},
     u"resume sound"},
    {"prerolled since the open", {u"seek sound to 8000"}, u"play sound"},
    {"paused after playing a while", {u"play sound", u"wait 2500", u"pause sound"}, u"resume sound"},
};

class GstStandTest : public ::testing::TestWithParam<StandCase> {
protected:
  void SetUp() override {
    if (const QString missing = xqtest::SoundServer::MissingProgram(xqtest::SoundServer::Kind::PulseAudio);
        !missing.isEmpty())
      GTEST_SKIP() << qPrintable(missing) << " is not installed (scripts/install-deps.sh installs it)";
    ASSERT_TRUE(m_dir.isValid());
    m_server = std::make_unique<xqtest::SoundServer>(xqtest::SoundServer::Kind::PulseAudio, m_dir.path());
    ASSERT_TRUE(m_server->IsRunning()) << qPrintable(m_server->Error());
    m_song = xqtest::WriteTone(m_dir.path(), "song.wav", xqtest::ToneFormat::Wav, 20000);
    ASSERT_FALSE(m_song.isEmpty());
    // The device reaches the server the way the program does: through the environment.
    QProcessEnvironment env;
    m_server->AddClientEnvironment(&env);
    for (const QString& name : env.keys()) qputenv(qPrintable(name), env.value(name).toUtf8());
    qunsetenv("XQPLAYER_AUDIO_SINK");
    m_channel = std::make_unique<MciChannel>(CreateGstSoundDevice());
  }
  void TearDown() override {
    m_channel.reset();
    qunsetenv("PULSE_SERVER");
    qunsetenv("PIPEWIRE_REMOTE");
    qunsetenv("PIPEWIRE_RUNTIME_DIR");
  }
  unsigned Send(const std::u16string& command) {
    return m_channel->SendString(command.c_str(), nullptr, 0);
  }
  int PositionMs() {
    char16_t answer[64] = {};
    m_channel->SendString(u"status sound position", answer, 64);
    return QString::fromStdU16String(answer).toInt();
  }

  QTemporaryDir m_dir;
  std::unique_ptr<xqtest::SoundServer> m_server;
  QString m_song;
  std::unique_ptr<MciChannel> m_channel;
};

TEST_P(GstStandTest, PlaysOnAfterItStood) {
  const StandCase& c = GetParam();
  ASSERT_EQ(Send(u"open \"" + m_song.toStdU16String() + u"\" alias sound"), 0u);
  for (const std::u16string& command : c.before) {
    if (command.starts_with(u"wait ")) QThread::msleep(std::stoi(std::string(command.begin() + 5, command.end())));
    else ASSERT_EQ(Send(command), 0u) << std::string(command.begin(), command.end());
  }
  QThread::msleep(1500);  // the stand
  const int stoodAt = PositionMs();
  xqtest::MonitorRecording recording(*m_server);
  ASSERT_TRUE(recording.IsRecording());
  ASSERT_EQ(Send(c.playOn), 0u);
  QThread::msleep(3000);  // listened to, with nothing asking the device anything
  const QByteArray samples = recording.Stop();
  // Measured in the time the server played, which a busy machine makes shorter than 3 s.
  const int playedMs = xqtest::MonitorRecording::DurationMs(samples);
  ASSERT_GE(playedMs, 1000) << "the sound server hardly ran";
  EXPECT_GE(xqtest::MonitorRecording::SoundingMs(samples),
            playedMs - xqtest::MonitorRecording::kStartAllowanceMs)
      << c.name;
  EXPECT_GE(PositionMs(), stoodAt + playedMs - xqtest::MonitorRecording::kStartAllowanceMs) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Stands, GstStandTest, ::testing::ValuesIn(kStandCases),
                         [](const ::testing::TestParamInfo<StandCase>& info) {
                           return "Case" + std::to_string(info.index);
                         });

}  // namespace
