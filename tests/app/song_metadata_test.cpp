// What the media interface publishes of a song: its tags when it has them (real files tagged with
// TagLib), the row text and the channel's length otherwise. Asked of the service directly, without
// a bus; the client's view of it is in the media interface's own test.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "app/mpris_service.h"
#include "playback/player_fixture.h"
#include "support/test_tags.h"

namespace {

using xqtest::Player;
using xqtest::ToneFormat;

TEST(SongMetadata, TagsNameTheSongAndTheRowStandsInWithoutThem) {
  QTemporaryDir dir;
  const QString tagged = xqtest::WriteTaggedTone(
      dir.path(), "03 track.mp3", ToneFormat::Mp3,
      {.title = "月亮代表我的心", .artist = "歌手", .album = "精选", .track = 3}, 1500);
  const QString titleOnly =
      xqtest::WriteTaggedTone(dir.path(), "title only.flac", ToneFormat::Flac, {.title = "Only a title"}, 500);
  const QString untagged = xqtest::WriteTone(dir.path(), "plain tone.wav", ToneFormat::Wav, 500);
  const QString notOnDisk = dir.filePath("not on disk.mp3");
  ASSERT_FALSE(tagged.isEmpty() || titleOnly.isEmpty() || untagged.isEmpty());

  const struct {
    QString path;
    int channelLengthMs;  // what the device answers; 0: it does not know yet
    QString title;
    QStringList artist;  // empty: no xesam:artist
    QString album;
    int trackNumber;  // 0: no xesam:trackNumber
    qlonglong lengthUs;
  } cases[] = {
      {tagged, 60000, "月亮代表我的心", {"歌手"}, "精选", 3, 60000000},
      {tagged, 0, "月亮代表我的心", {"歌手"}, "精选", 3, 1500000},  // the header's length meanwhile
      {titleOnly, 40000, "Only a title", {}, {}, 0, 40000000},
      {untagged, 30000, "plain tone", {}, {}, 0, 30000000},
      {notOnDisk, 20000, "not on disk", {}, {}, 0, 20000000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.toStdString() + " " + std::to_string(c.channelLengthMs));
    Player p;
    p.AddSong(c.path, c.channelLengthMs);
    p.Choose({c.path});
    ASSERT_EQ(p.OpenSong(), c.path);
    MprisService service(&p.dlg());
    const QVariantMap metadata = service.Metadata();
    EXPECT_EQ(metadata.value("xesam:title").toString(), c.title);
    EXPECT_EQ(metadata.value("xesam:artist").toStringList(), c.artist);
    EXPECT_EQ(metadata.contains("xesam:artist"), !c.artist.isEmpty());
    EXPECT_EQ(metadata.value("xesam:album").toString(), c.album);
    EXPECT_EQ(metadata.contains("xesam:album"), !c.album.isEmpty());
    EXPECT_EQ(metadata.value("xesam:trackNumber").toInt(), c.trackNumber);
    EXPECT_EQ(metadata.contains("xesam:trackNumber"), c.trackNumber != 0);
    if (c.path == tagged) {
      EXPECT_EQ(metadata.value("xesam:trackNumber").metaType(), QMetaType::fromType<int>());
    }
    // The channel's length exactly; the header's within the encoder's padding.
    EXPECT_NEAR(static_cast<double>(metadata.value("mpris:length").toLongLong()),
                static_cast<double>(c.lengthUs), c.channelLengthMs ? 0.0 : 120000.0);
    EXPECT_TRUE(metadata.contains("mpris:trackid") && metadata.contains("xesam:url"));
  }
}

// Names a song holds several of are lists, one name each, as the interface defines them.
TEST(SongMetadata, FieldsWithSeveralNamesAreLists) {
  QTemporaryDir dir;
  const QString song = xqtest::WriteTaggedTone(
      dir.path(), "duet.flac", ToneFormat::Flac,
      {.title = "Duet",
       .severalValues = {{"ARTIST", {"piman", "jzig"}},
                         {"ALBUMARTIST", {"Various"}},
                         {"GENRE", {"Rock", "Pop"}},
                         {"COMPOSER", {"作曲甲", "作曲乙"}}}},
      500);
  ASSERT_FALSE(song.isEmpty());
  Player p;
  p.AddSong(song, 500);
  p.Choose({song});
  MprisService service(&p.dlg());
  const QVariantMap metadata = service.Metadata();
  EXPECT_EQ(metadata.value("xesam:artist").toStringList(), (QStringList{"piman", "jzig"}));
  EXPECT_EQ(metadata.value("xesam:albumArtist").toStringList(), QStringList{"Various"});
  EXPECT_EQ(metadata.value("xesam:genre").toStringList(), (QStringList{"Rock", "Pop"}));
  EXPECT_EQ(metadata.value("xesam:composer").toStringList(), (QStringList{"作曲甲", "作曲乙"}));
  EXPECT_EQ(p.dlg().CurrentSongSpokenName(), "Duet, piman、jzig");
  EXPECT_EQ(p.Rows(), QStringList{"duet"});  // the row is the file's, as before
}

}  // namespace
