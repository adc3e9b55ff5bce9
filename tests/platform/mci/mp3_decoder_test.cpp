// An MP3 is decoded by libmpg123, not by libav: playing one to its end maps none of libav's
// libraries (codec, filter, format and all they link: some 30 MiB resident), which a player that
// lives all day should not carry for its most common format. Its own program, so that no other
// test has loaded libav first.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <memory>
#include <string>

#include "platform/mci/mci_channel.h"
#include "platform/mci/sound_device_gst.h"
#include "support/temp_env.h"
#include "support/test_media.h"

namespace {

std::u16string Status(MciChannel& channel, const std::u16string& what) {
  char16_t buffer[256] = {};
  channel.SendString((u"status sound " + what).c_str(), buffer, 256);
  return buffer;
}

QByteArray MappedFiles() {
  QFile maps(QStringLiteral("/proc/self/maps"));
  return maps.open(QIODevice::ReadOnly) ? maps.readAll() : QByteArray();
}

TEST(Mp3DecoderTest, AnMp3PlaysToItsEndWithoutLibav) {
  if (!qEnvironmentVariableIsEmpty("GST_PLUGIN_FEATURE_RANK"))
    GTEST_SKIP() << "the decoder ranks are set by GST_PLUGIN_FEATURE_RANK";
  QTemporaryDir dir;
  const QString path = xqtest::WriteTone(dir.path(), "tone.mp3", xqtest::ToneFormat::Mp3, 1000);
  ASSERT_FALSE(path.isEmpty());
  MciChannel channel(CreateGstSoundDevice());
  ASSERT_EQ(channel.SendString((u"open \"" + path.toStdU16String() + u"\" alias sound").c_str(),
                               nullptr, 0),
            kMciOk);
  ASSERT_EQ(channel.SendString(u"seek sound to 700", nullptr, 0), kMciOk);
  ASSERT_EQ(channel.SendString(u"play sound", nullptr, 0), kMciOk);
  ASSERT_TRUE(xqtest::WaitFor([&] { return Status(channel, u"mode") == u"stopped"; }, 5000));
  EXPECT_EQ(Status(channel, u"position"), Status(channel, u"length"));

  const QByteArray maps = MappedFiles();
  ASSERT_TRUE(maps.contains("libgstmpg123")) << "the MP3 was not decoded by libmpg123";
  EXPECT_FALSE(maps.contains("libavcodec")) << maps.toStdString();
  EXPECT_FALSE(maps.contains("libgstlibav"));
}

}  // namespace
