// The WMA header check that keeps the tag reader out of metadata objects that claim more records
// than they hold.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>

#include "platform/tags/asf_header_check.h"
#include "platform/tags/song_tags.h"
#include "support/test_media.h"
#include "support/test_tags.h"

namespace {

// Lowest byte first: Le(0x0201, 2) gives 01 02. Bytes above the width are dropped, and the width
// may be at most 8, since a larger shift of a 64-bit value is undefined.
QByteArray Le(uint64_t value, int width) {
  QByteArray out;
  for (int i = 0; i < width; ++i) out.append(static_cast<char>(value >> (8 * i) & 0xff));
  return out;
}

// Takes ints because values such as 0xB2 do not fit a signed char and would be refused in a braced
// list of them.
QByteArray Guid(std::initializer_list<int> bytes) {
  QByteArray out;
  for (int b : bytes) out.append(static_cast<char>(b));
  return out;
}

const QByteArray kAsfHeader = Guid({0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11, 0xA6, 0xD9, 0x00,
                                 0xAA, 0x00, 0x62, 0xCE, 0x6C});
const QByteArray kExtension = Guid({0xB5, 0x03, 0xBF, 0x5F, 0x2E, 0xA9, 0xCF, 0x11, 0x8E, 0xE3,
                                    0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65});
const QByteArray kMetadata = Guid({0xEA, 0xCB, 0xF8, 0xC5, 0xAF, 0x5B, 0x77, 0x48, 0x84, 0x67, 0xAA,
                                   0x8C, 0x44, 0xFA, 0x4C, 0xCA});
const QByteArray kExtendedContent = Guid({0x40, 0xA4, 0xD0, 0xD2, 0x07, 0xE3, 0xD2, 0x11, 0x97,
                                          0xF0, 0x00, 0xA0, 0xC9, 0x5E, 0xA8, 0x50});

// An object: its identifier, its size, then its body.
QByteArray Object(const QByteArray& guid, const QByteArray& body, int64_t sizeDelta = 0) {
  // The size field counts its own 24-byte head, 16 for the identifier and 8 for the size, plus the
  // body. sizeDelta changes only the claim, not the bytes: an empty body with -10 claims 14, less
  // than the head alone.
  return guid + Le(static_cast<uint64_t>(24 + body.size() + sizeDelta), 8) + body;
}

// A counted object: a 16-bit record count and the records' bytes.
QByteArray Counted(const QByteArray& guid, int count, const QByteArray& records) {
  // The count is written as given and not compared with the records, so a test can make the two
  // disagree.
  return Object(guid, Le(static_cast<uint64_t>(count), 2) + records);
}

QByteArray Extension(const QByteArray& objects) {
  // Puts 22 bytes before the nested objects, the last four being the length of those objects. The
  // first nested object therefore begins 46 bytes into the extension.
  return Object(kExtension, QByteArray(16, '\x11') + Le(6, 2) + Le(objects.size(), 4) + objects);
}

QByteArray Header(const QByteArray& objects, int count) {
  // Six bytes follow the head, so the first object begins at byte 30. The header's size covers all
  // the objects passed in.
  return Object(kAsfHeader, Le(static_cast<uint64_t>(count), 4) + Le(0x0201, 2) + objects);
}

TEST(AsfHeaderCheck, MetadataObjectsMustHoldTheRecordsTheyClaim) {
  // One metadata record of the smallest size: language, stream, name length, type, data length.
  const QByteArray record = Le(0, 2) + Le(0, 2) + Le(0, 2) + Le(0, 2) + Le(0, 4);
  // The false cases each break one size rule. 65,535 records of at least 12 bytes would need
  // 786,420 bytes, but none follow. The object with 100 added claims 126 bytes inside a header of
  // 56.
  struct Case {
    const char* name;
    QByteArray header;
    bool sound;
  } const cases[] = {
      {"no objects", Header({}, 0), true},
      {"a metadata object holding its record", Header(Extension(Counted(kMetadata, 1, record)), 1),
       true},
      {"a metadata object claiming 65,535 records in none",
       Header(Extension(Counted(kMetadata, 0xFFFF, {})), 1), false},
      {"extended content claiming two records in the room of one",
       Header(Counted(kExtendedContent, 2, Le(0, 6)), 1), false},
      {"an object larger than the header", Header(Object(kMetadata, Le(0, 2), 100), 1), false},
      {"an object smaller than its own head", Header(Object(kMetadata, {}, -10), 1), false},
      {"an extension whose data runs past it",
       Header(Object(kExtension, QByteArray(16, '\0') + Le(6, 2) + Le(1000, 4)), 1), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Unsound headers must still be recognised as ASF: telling the format and judging the sizes
    // are separate questions.
    EXPECT_TRUE(IsAsfHeader(c.header));
    EXPECT_EQ(c.sound, AsfHeaderIsSound(c.header));
  }
  QByteArray cut = Header(Extension(Counted(kMetadata, 1, record)), 1);
  // The header is 114 bytes long and still says so after the cut, but only 110 remain.
  cut.chop(4);
  EXPECT_FALSE(AsfHeaderIsSound(cut));
  EXPECT_FALSE(IsAsfHeader(QByteArray("ID3\x04", 4)));
}

// A hostile file is read as untagged; a real WMA keeps its tags through the check.
TEST(AsfHeaderCheck, AHostileWmaIsUntaggedAndARealOneKeepsItsTags) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString hostile = dir.filePath(QStringLiteral("hostile.wma"));
  QFile file(hostile);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  // The zeros lie after the header and outside every size it claims, as the rest of a file would.
  file.write(Header(Extension(Counted(kMetadata, 0xFFFF, {})), 1) + QByteArray(64, '\0'));
  // Closing flushes the buffered bytes. Without it the reader could meet a short file and give an
  // empty title for the wrong reason.
  file.close();
  EXPECT_TRUE(ReadSongTags(hostile).title.isEmpty());

  // The counterpart to the empty title above: a check that refused every WMA file would pass that
  // test but fail this one.
  const QString real = xqtest::WriteTaggedTone(dir.path(), QStringLiteral("real.wma"),
                                               xqtest::ToneFormat::Wma,
                                               {.title = QStringLiteral("Title"),
                                                .artist = QStringLiteral("Artist")});
  ASSERT_FALSE(real.isEmpty());
  const SongTags tags = ReadSongTags(real);
  EXPECT_EQ(QStringLiteral("Title"), tags.title);
  EXPECT_EQ(QStringList{QStringLiteral("Artist")}, tags.artists);
}

}  // namespace
