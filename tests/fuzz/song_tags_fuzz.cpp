// Tag reading over any bytes: TagLib picks its reader by the name's extension (the first byte
// chooses one) and then by content; whatever it finds comes out as bounded, well-formed text.
// Input: one byte of extension, then the file.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <iterator>

#include "fuzz_check.h"
#include "platform/tags/song_tags.h"

namespace {

void CheckText(const QString& text, qsizetype limit) {
  FUZZ_CHECK(text.isValidUtf16());
  FUZZ_CHECK(text.size() <= limit);
  FUZZ_CHECK(!text.contains(QChar(0)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const char* const kNames[] = {"song.mp3", "song.flac", "song.ogg", "song.opus",
                                       "song.m4a", "song.wma",  "song.wav", "song"};
  const char* name = kNames[data[0] % std::size(kNames)];
  static const int fd = memfd_create("song", MFD_CLOEXEC);
  FUZZ_CHECK(fd >= 0);
  FUZZ_CHECK(ftruncate(fd, 0) == 0);
  for (size_t done = 1; done < size;) {
    const ssize_t n = pwrite(fd, data + done, size - done, static_cast<off_t>(done - 1));
    FUZZ_CHECK(n > 0);
    done += static_cast<size_t>(n);
  }

  const SongTags tags = ReadSongTagsFromFd(fd, QString::fromLatin1(name));
  QStringList fields = {tags.title, tags.album};
  for (const QStringList* names : {&tags.artists, &tags.albumArtists, &tags.genres, &tags.composers}) {
    FUZZ_CHECK(names->size() <= 32);
    fields += *names;
  }
  for (const QString& field : fields) {
    CheckText(field, kTagTextLimit);
    FUZZ_CHECK(!field.contains(QLatin1Char('\n')) && !field.contains(QLatin1Char('\r')));
  }
  CheckText(tags.lrcText, kEmbeddedLyricsLimit);
  FUZZ_CHECK(tags.lrcText.isEmpty() || HasLrcTimeTags(tags.lrcText));
  FUZZ_CHECK(tags.lrcText.isEmpty() || !tags.hasUntimedLyrics);
  // The same bytes read again give the same tags: nothing of one read (a budget, a cut, state
  // kept by a reader) leaks into the next, and nothing is read from memory the file did not fill.
  FUZZ_CHECK(ReadSongTagsFromFd(fd, QString::fromLatin1(name)) == tags);
  // The name said for the song is one line of text: a title or artist that ends or begins in a
  // blank or holds a line break would be spoken oddly or cut.
  const QString spoken = SpokenSongName(tags, QStringLiteral("row"));
  CheckText(spoken, 2 * kTagTextLimit + 2);
  FUZZ_CHECK(spoken == spoken.trimmed() && !spoken.contains(QLatin1Char('\n')));
  return 0;
}
