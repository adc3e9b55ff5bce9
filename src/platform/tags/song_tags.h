// What a song file says about itself: title, artists, album artists, genres, composers, album,
// track number, length and embedded lyrics, read with TagLib (ID3v1/v2, Vorbis comments, FLAC, MP4, ASF, RIFF, APE). Reading is
// bounded, so hostile tags (huge frames, wrong sizes, invalid text) cost at most a few
// milliseconds and never more than kTagReadBudget bytes of I/O. Any one thread at a time; the
// window reads through SongTagReader, off its own thread.
#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstddef>
#include <cstdint>

struct SongTags {
  QString title;       // empty: the song has no title tag
  // Fields a song may hold several of, one name each, in the song's order; empty: none.
  QStringList artists;
  QStringList albumArtists;
  QStringList genres;
  QStringList composers;
  QString album;
  int trackNumber = 0;   // 0: none
  int64_t lengthMs = 0;  // from the audio header; 0: unknown
  // Embedded lyrics that carry LRC time tags ("[mm:ss.xx]"), as a lyric file's text would be;
  // ID3 SYLT is turned into such lines. Empty when the song has none.
  QString lrcText;
  bool hasUntimedLyrics = false;  // lyrics without time tags, which are not shown line by line
  bool operator==(const SongTags&) const = default;
};

// At most this much of a song is read for its tags; a larger tag (a huge picture or "lyrics") is
// cut there and what lies past it is ignored.
constexpr int64_t kTagReadBudget = int64_t{8} << 20;
// Longest text kept of one tag field, and of the embedded lyrics.
constexpr qsizetype kTagTextLimit = 1024;
constexpr qsizetype kEmbeddedLyricsLimit = qsizetype{1} << 20;

// Reads the tags of a regular file. Empty tags when it cannot be opened, is not a regular file
// (a FIFO or device must not block) or no reader takes it.
SongTags ReadSongTags(const QString& path);

// The same over an open file descriptor (not closed here); nameHint's extension picks the reader
// first, the content otherwise.
SongTags ReadSongTagsFromFd(int fd, const QString& nameHint);

// The spoken name of a song: "title, artist" when it has both (several artists joined with
// "、"), the title alone without an artist, and rowText when it has no title.
QString SpokenSongName(const SongTags& tags, const QString& rowText);

// True when some line of text begins with an LRC time tag of the form the lyric step looks for
// ("[mm:ss.t"), after any blanks.
bool HasLrcTimeTags(QStringView text);
