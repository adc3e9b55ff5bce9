// Song types by extension, the M3U, M3U8 and PLS playlist formats, and their songs on disk.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>
#include <ostream>
#include <string>

#include "playback/media_types.h"
#include "playback/playlist_entry_print.h"
#include "playback/playlist_formats.h"
#include "playback/playlist_text.h"
#include "playback/song_path_finder.h"

namespace {

using Entries = QList<PlaylistEntry>;

// Bytes are passed with their explicit size, so decoding does not depend on a terminating null.
// The default folder is what relative entries are resolved against, which is why so many expected
// paths start with /music/lists. No list for refused addresses is given here; a skipped entry
// shows only by its absence from the result.
QList<PlaylistEntry> Decode(PlaylistKind kind, const QByteArray& bytes, const QString& folder = "/music/lists") {
  return DecodePlaylist(kind, std::string_view(bytes.constData(), bytes.size()), folder);
}

// Two rules meet here. Types outside the named ones lose a fixed number of characters whatever the
// name looks like: "/m/x.mp" leaves an empty row, since "x.mp" has just four characters, and its
// path cut to "/m/x" gives "/m/xlrc". A named type is cut at its extension instead; under the
// fixed rule "/m/a.flac" would read "a." and "/m/a.flrc". In "/m.flac/song" the extension belongs
// to the folder, so the fixed rule applies.
TEST(MediaTypes, RowTextAndLyricPathByExtension) {
  struct Case {
    QString song, row, lyric;
  } cases[] = {
      // The existing rules: four characters off the name, three off the path.
      {"/m/Song.mp3", "Song", "/m/Song.lrc"},
      {"/m/Song.WMA", "Song", "/m/Song.lrc"},
      {"/m/x.wav", "x", "/m/x.lrc"},
      {"/m/x.mp", "", "/m/xlrc"},
      {"/m/Upper.XQ", "Uppe", "/m/Upperlrc"},
      // The named types go by their extension, in any case.
      {"/m/a.flac", "a", "/m/a.lrc"},
      {"/m/歌 二.FLAC", "歌 二", "/m/歌 二.lrc"},
      {"/m/b.opus", "b", "/m/b.lrc"},
      {"/m/c.ogg", "c", "/m/c.lrc"},
      {"/m/d.oga", "d", "/m/d.lrc"},
      {"/m/e.m4a", "e", "/m/e.lrc"},
      {"/m/f.aac", "f", "/m/f.lrc"},
      {"/m/g.h.flac", "g.h", "/m/g.h.lrc"},
      {"/m/.flac", "", "/m/.lrc"},
      {"/m.flac/song", "", "/m.flac/slrc"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SongRowText(c.song), c.row) << c.song.toStdString();
    EXPECT_EQ(LyricPathOf(c.song), c.lyric) << c.song.toStdString();
  }
}

// The kind comes from the end of the last path component: a folder named "a.xq" does not make the
// song in it a playlist, and "list.xq.bak" or "pls" without a dot is none. ".xq" is matched in
// lower case only, while "M3U8" is accepted in capitals. A name that is nothing but ".xq" still
// counts.
TEST(MediaTypes, WhatAPathIsReadAs) {
  const std::pair<QString, PlaylistKind> cases[] = {
      {"/m/list.xq", PlaylistKind::Xq},     {"/m/folder.xq/a.m3u", PlaylistKind::M3u},
      {"list.xq", PlaylistKind::Xq},        {"/m/.xq", PlaylistKind::Xq},
      {"/u/.xq-cache/a.mp3", PlaylistKind::None}, {"/m/list.xq.bak", PlaylistKind::None},
      {"/m/a.xq/b.mp3", PlaylistKind::None},      {"/m/list.xqs", PlaylistKind::None},
      {"/m/list.XQ", PlaylistKind::None},   {"/m/a.m3u", PlaylistKind::M3u},
      {"/m/a.M3U8", PlaylistKind::M3u8},    {"/m/a.pls", PlaylistKind::Pls},
      {"/m/a.flac", PlaylistKind::None},    {"/m/pls", PlaylistKind::None},
      {"/m.m3u/a.mp3", PlaylistKind::None},
  };
  for (const auto& [path, kind] : cases) EXPECT_EQ(PlaylistKindOf(path), kind) << path.toStdString();
}

// One table for M3U, M3U8 and PLS. Most cases work on text alone; those about names holding a
// backslash need real files, because the same entry is read differently depending on what exists
// beside the playlist.
TEST(PlaylistFormats, M3uEntries) {
  // Fixes the code page for playlists that are not valid UTF-8, so the bytes B8 E8 come out as 歌
  // on whatever machine runs this. The same bytes in an .m3u8 become two replacement characters
  // instead.
  setenv("XQPLAYER_ANSI_CODEPAGE", "936", 1);
  // Linux names may hold '\': such a song exists as written beside the playlist.
  QTemporaryDir disk;
  const QString d = disk.path();
  ASSERT_TRUE(QDir(d).mkpath("Album") && QDir(d).mkpath("both"));
  // In "both\x.mp3" the backslash is part of one file name, while "both/x.mp3" lies in a folder.
  // Having the two on disk shows that the name as written wins. "Album/01.mp3" exists only in its
  // folder, so the entry "Album\01.mp3" has to fall back to reading the backslash as a separator.
  for (const char* name : {"as\\written.mp3", "Album/01.mp3", "both\\x.mp3", "both/x.mp3"}) {
    QFile file(d + '/' + name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << name;
  }
  struct Case {
    const char* name;
    PlaylistKind kind;
    QByteArray bytes;
    Entries entries;
    // Cases that use the real files name the temporary folder as their last value; the others
    // leave this default.
    QString folder = "/music/lists";
  } cases[] = {
      {"comments, header and blank lines skipped", PlaylistKind::M3u,
       "#EXTM3U\r\n# a comment\r\n\r\n/abs/a.mp3\r\n  b.flac  \r\n",
       {{"/abs/a.mp3", ""}, {"/music/lists/b.flac", ""}}},
      {"relative paths from the playlist's folder", PlaylistKind::M3u8,
       "../up/a.opus\nsub/b.ogg\n./c.m4a", {{"/music/up/a.opus", ""}, {"/music/lists/sub/b.ogg", ""},
                                          {"/music/lists/c.m4a", ""}}},
      {"EXTINF titles name the next entry only", PlaylistKind::M3u8,
       "#EXTM3U\n#EXTINF:123,Artist - Song\na.flac\nb.flac\n#EXTINF:-1 tvg=\"x,y\",Quoted\nc.flac\n",
       {{"/music/lists/a.flac", "Artist - Song"}, {"/music/lists/b.flac", ""},
        {"/music/lists/c.flac", "Quoted"}}},
      {"file URIs decoded, addresses kept, other URIs skipped", PlaylistKind::M3u8,
       "file:///m/%E6%AD%8C%20one.flac\nfile://localhost/m/a%23b.ogg\nhttp://radio/stream\n"
       "file://otherhost/x.mp3\nftp://files/a.mp3\n",
       {{"/m/歌 one.flac", ""}, {"/m/a#b.ogg", ""}, {"http://radio/stream", ""}}},
      {"a station list as radio sites publish it", PlaylistKind::M3u,
       "#EXTM3U\n#EXTINF:-1,Radio One - Live\nhttp://ice.example.org:8000/one.mp3\n"
       "#EXTINF:-1,Two\nHTTPS://user:pw@two.example/live?token=a b\n",
       {{"http://ice.example.org:8000/one.mp3", "Radio One - Live"},
        {"HTTPS://user:pw@two.example/live?token=a b", "Two"}}},
      {"'\\' separates folders in relative entries only", PlaylistKind::M3u,
       "Album\\01.mp3\r\n..\\up\\b.mp3\r\nsub/mixed\\c.mp3\r\n/abs/x\\y.mp3\r\n",
       {{"/music/lists/Album/01.mp3", ""}, {"/music/up/b.mp3", ""}, {"/music/lists/sub/mixed/c.mp3", ""},
        {"/abs/x\\y.mp3", ""}}},
      {"a relative file: path from the playlist's folder", PlaylistKind::M3u8,
       "file:song.mp3\nfile:sub/a%20b.mp3\nfile:Album\\02.mp3\nfile:../up.mp3\nfile:/abs/d.mp3\n",
       {{"/music/lists/song.mp3", ""}, {"/music/lists/sub/a b.mp3", ""},
        {"/music/lists/Album/02.mp3", ""}, {"/music/up.mp3", ""}, {"/abs/d.mp3", ""}}},
      {"UTF-8 mark skipped", PlaylistKind::M3u8, "\xEF\xBB\xBF/m/歌.flac\n", {{"/m/歌.flac", ""}}},
      {".m3u in UTF-8 when valid", PlaylistKind::M3u, "/m/歌.mp3\n", {{"/m/歌.mp3", ""}}},
      {".m3u in the code page otherwise", PlaylistKind::M3u, "/m/\xB8\xE8.mp3\n#EXTINF:1,\xB8\xE8\nx.mp3\n",
       {{"/m/歌.mp3", ""}, {"/music/lists/x.mp3", "歌"}}},
      {".m3u8 is always UTF-8", PlaylistKind::M3u8, "/m/\xB8\xE8.mp3\n",
       {{QString("/m/") + QChar(0xFFFD) + QChar(0xFFFD) + ".mp3", ""}}},
      {"PLS entries in the order of their numbers", PlaylistKind::Pls,
       "[playlist]\nNumberOfEntries=3\nFile2=b.flac\nTitle2=Second\nfile10=/abs/j.ogg\nFile1=a.mp3\n"
       "Length1=-1\nVersion=2\n",
       {{"/music/lists/a.mp3", ""}, {"/music/lists/b.flac", "Second"}, {"/abs/j.ogg", ""}}},
      {"PLS with CR LF, file URIs and spaces", PlaylistKind::Pls,
       "[playlist]\r\nFile1 = file:///m/a%20b.opus \r\nFile2=http://radio\r\nTitle3=no file\r\n",
       {{"/m/a b.opus", ""}, {"http://radio", ""}}},
      {"PLS of stations: titles kept, file: into system folders a path like any, other schemes "
       "left out",
       PlaylistKind::Pls,
       "[playlist]\nFile1=http://127.0.0.1:8000/live\nTitle1=(#1 - 1/1) Test Radio\n"
       "File2=file:///etc/passwd\nFile3=smb://server/share/a.mp3\nFile4=rtsp://cam/x\n"
       "File5=https://[::1]:8443/hd\nNumberOfEntries=5\nVersion=2\n",
       {{"http://127.0.0.1:8000/live", "(#1 - 1/1) Test Radio"}, {"/etc/passwd", ""},
        {"https://[::1]:8443/hd", ""}}},
      {"PLS relative entries written on Windows", PlaylistKind::Pls,
       "[playlist]\r\nFile1=Album\\01.mp3\r\nFile2=file:Sub Dir\\b.ogg\r\n",
       {{"/music/lists/Album/01.mp3", ""}, {"/music/lists/Sub Dir/b.ogg", ""}}},
      {"empty file", PlaylistKind::Pls, "", {}},
      {"a relative name that exists with its '\\' is taken as written", PlaylistKind::M3u,
       "as\\written.mp3\nAlbum\\01.mp3\nboth\\x.mp3\nfile:as%5Cwritten.mp3\n./as\\written.mp3\n",
       {{d + "/as\\written.mp3", ""}, {d + "/Album/01.mp3", ""}, {d + "/both\\x.mp3", ""},
        {d + "/as\\written.mp3", ""}, {d + "/as\\written.mp3", ""}},
       d},
      {"... in a PLS file too", PlaylistKind::Pls, "[playlist]\nFile1=as\\written.mp3\nFile2=Album\\01.mp3\n",
       {{d + "/as\\written.mp3", ""}, {d + "/Album/01.mp3", ""}}, d},
  };
  // A mismatch does not stop the loop, so one run reports every failing case by its name.
  for (const Case& c : cases) EXPECT_EQ(Decode(c.kind, c.bytes, c.folder), c.entries) << c.name;
  // The variable belongs to the whole process and would otherwise reach tests that run later.
  unsetenv("XQPLAYER_ANSI_CODEPAGE");
}

// An address refused for its scheme is handed back as it was written, in entry order, so a caller
// can tell the user about it.
TEST(PlaylistFormats, RefusedSchemesAreToldAndHlsIsToldByContent) {
  QStringList refused;
  const QByteArray pls = "[playlist]\nFile1=ftp://f/a.mp3\nFile2=http://ok/\nFile3=mms://old/r\n";
  // Only the refused list is checked and the decoded entries are dropped. File2 is http and
  // accepted, so it must not turn up between the ftp and mms addresses.
  DecodePlaylist(PlaylistKind::Pls, std::string_view(pls.constData(), pls.size()), "/", &refused);
  EXPECT_EQ(refused, QStringList({"ftp://f/a.mp3", "mms://old/r"}));

  // An HLS playlist shares the #EXTM3U header and #EXTINF lines with an ordinary song list, so
  // neither can decide. What counts is a line that starts with #EXT-X-; the same text in the
  // middle of a path does not.
  struct Case {
    const char* bytes;
    bool hls;
  } cases[] = {
      {"#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n#EXTINF:2.0,\nlive0.ts\n", true},
      {"#EXTM3U\r\n#EXT-X-STREAM-INF:BANDWIDTH=64000\r\nlow/index.m3u8\r\n", true},
      {"#EXTM3U\n#EXTINF:-1,Song\n/m/a.mp3\n", false},
      {"/m/#EXT-X-not-a-tag.mp3\n", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsHlsPlaylist(c.bytes), c.hls) << c.bytes;
}

// Entries whose letter case differs from the files on disk, as playlists written on Windows have.
TEST(PlaylistFormats, SongsFoundIgnoringLetterCase) {
  QTemporaryDir dir;
  const QString root = dir.path();
  // "Two" and "TWO" must be separate folders, so this test needs a file system that tells letter
  // case apart.
  for (const char* folder : {"Sub Dir", "Mixed", "Two", "TWO"}) ASSERT_TRUE(QDir(root).mkpath(folder));
  for (const char* name : {"song.mp3", "Sub Dir/tone.mp3", "Sub Dir/Other.wav", "Mixed/a.MP3",
                           "Mixed/A.mp3", "Two/t.mp3", "TWO/T.mp3"}) {
    QFile file(root + '/' + name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << name;
  }
  // Both sides are relative to the temporary folder. For "Mixed/a.mp3" neither file matches
  // exactly, and "A.mp3" is taken because capitals sort before small letters in code units. By the
  // same order "two/t.mp3" goes to "TWO" and then to "T.mp3" inside it. When the last part is not
  // found, the whole entry stays as written, even if its folder would have matched, as in "SUB
  // DIR/missing.wav".
  const std::pair<QString, QString> cases[] = {
      {"song.mp3", "song.mp3"},
      {"SONG.Mp3", "song.mp3"},
      {"Sub Dir/TONE.MP3", "Sub Dir/tone.mp3"},
      {"sub dir/other.wav", "Sub Dir/Other.wav"},
      {"Mixed/a.MP3", "Mixed/a.MP3"},   // the name as written wins
      {"Mixed/a.mp3", "Mixed/A.mp3"},   // else the first match in code-unit order
      {"Two/T.MP3", "Two/t.mp3"},       // folders too: the one as written first
      {"two/t.mp3", "TWO/T.mp3"},
      {"missing.mp3", "missing.mp3"},   // no match: the entry as written, a missing song
      {"SUB DIR/missing.wav", "SUB DIR/missing.wav"},
      {"song.mp3/x.mp3", "song.mp3/x.mp3"},
  };
  // One finder serves all the lookups, so an answer must not depend on the ones before it.
  SongPathFinder finder;
  for (const auto& [written, found] : cases) {
    EXPECT_EQ(finder.Find(root + '/' + written), root + '/' + found) << written.toStdString();
  }
  EXPECT_EQ(finder.Find("relative/SONG.mp3"), "relative/SONG.mp3") << "only absolute paths are looked up";
}

TEST(PlaylistFormats, ReadingIsBoundedAndTakesOnlyRegularFiles) {
  QTemporaryDir dir;
  const QString fifo = dir.filePath("pipe.m3u");
  // A plain open of a FIFO for reading blocks until something opens it for writing, and nothing
  // here does. A reader that opened it that way would hang the test rather than fail it.
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  std::string bytes;
  EXPECT_FALSE(ReadPlaylistBytes(fifo, &bytes)) << "a FIFO is refused without waiting for a writer";
  EXPECT_FALSE(ReadPlaylistBytes(dir.path(), &bytes));
  EXPECT_FALSE(ReadPlaylistBytes(dir.filePath("missing.m3u"), &bytes));

  // A file past the limit: only whole lines of its first part.
  const QString big = dir.filePath("big.m3u");
  QFile file(big);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  const QByteArray line = QByteArray(99, 'a') + '\n';
  // Each line is 100 bytes with its newline. Two lines more than fit put the file over the limit
  // by more than a whole line, whatever the limit is. With a limit of 1050, for example, 12 lines
  // make 1200 bytes and 10 of them, 1000 bytes, should come back.
  const size_t lines = kPlaylistReadLimit / line.size() + 2;
  for (size_t i = 0; i < lines; ++i) file.write(line);
  // Closing flushes what QFile still buffers; the read below opens the file by its path and must
  // find all of it.
  file.close();
  // Too long a file is cut and still counts as read, unlike the three refusals above.
  ASSERT_TRUE(ReadPlaylistBytes(big, &bytes));
  EXPECT_LE(bytes.size(), kPlaylistReadLimit);
  EXPECT_EQ(bytes.size() % line.size(), 0u);
  // An empty result would pass the two checks before this one. This one demands as many whole
  // lines as fit under the limit.
  EXPECT_EQ(bytes.size() / line.size(), kPlaylistReadLimit / line.size());
}

}  // namespace
