// The time ReadSongTags takes on songs as people have them (tags, a cover picture, embedded LRC
// lyrics) and on a hostile MP3 whose lyrics frame claims 100 MB: the cost a song start pays when
// no lyric file stands beside the song. Files are generated once into a temporary folder.
#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <taglib/attachedpictureframe.h>
#include <taglib/fileref.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/tag.h>
#include <taglib/tpropertymap.h>
#include <taglib/unsynchronizedlyricsframe.h>

#include <map>
#include <string>

#include "platform/tags/song_tags.h"

namespace {

// Created on first use and shared by the whole run; the directory and the songs in it are removed
// when the static is destroyed at exit.
QTemporaryDir& Folder() {
  static QTemporaryDir dir;
  return dir;
}

// 30 s of tone, encoded by GStreamer.
QString Encode(const QString& name, const QStringList& encoder) {
  const QString path = Folder().filePath(name);
  // The tone's length is buffers times samples over rate: 3000 * 441 / 44100 = 30 s.
  QStringList args = {"-q", "audiotestsrc", "num-buffers=3000", "samplesperbuffer=441", "!",
                      "audio/x-raw,rate=44100,channels=2", "!", "audioconvert", "!"};
  args += encoder;
  args += {"!", "filesink", "location=" + path};
  QProcess::execute("gst-launch-1.0", args);
  return path;
}

QString Lyrics() {
  QString lrc;
  // One line every 4 s, 60 in all, with minutes and seconds padded to two digits: s = 64 gives
  // [01:04.00].
  for (int s = 0; s < 240; s += 4) lrc += QString("[%1:%2.00]a line of the song number %3\n").arg(s / 60, 2, 10, QChar('0')).arg(s % 60, 2, 10, QChar('0')).arg(s);
  return lrc;
}

TagLib::String Wide(const QString& text) { return TagLib::String(text.toStdString(), TagLib::String::UTF8); }

void Tag(const QString& path, bool cover) {
  TagLib::FileRef ref(QFile::encodeName(path).constData());
  ref.tag()->setTitle("A title");
  ref.tag()->setArtist("An artist");
  ref.tag()->setAlbum("An album");
  ref.tag()->setTrack(4);
  // MP3 gets its lyrics as an ID3v2 USLT frame, the others through the property map; cover has an
  // effect in the MP3 branch only.
  if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(ref.file())) {
    auto* uslt = new TagLib::ID3v2::UnsynchronizedLyricsFrame(TagLib::String::UTF16);
    uslt->setText(Wide(Lyrics()));
    // The tag takes ownership of the frame, so nothing here deletes it.
    mpeg->ID3v2Tag(true)->addFrame(uslt);
    if (cover) {
      auto* picture = new TagLib::ID3v2::AttachedPictureFrame;
      picture->setMimeType("image/jpeg");
      picture->setPicture(TagLib::ByteVector(1 << 20, 'p'));  // 1 MB, as a scanned cover
      mpeg->ID3v2Tag(true)->addFrame(picture);
    }
  } else {
    // setProperties replaces the whole set, so the current properties are read first to keep the
    // title, artist, album and track set above.
    TagLib::PropertyMap properties = ref.file()->properties();
    properties.replace("LYRICS", TagLib::StringList(Wide(Lyrics())));
    ref.file()->setProperties(properties);
  }
  ref.save();
}

// An ID3v2.3 tag whose lyrics frame claims 100 MB, in a sparse file that holds them, then audio.
QString Hostile() {
  const QString path = Folder().filePath("hostile.mp3");
  const uint32_t huge = 100u << 20;
  // The explicit lengths keep the embedded zero bytes, which would otherwise end the literal; 16
  // is a 10-byte frame header plus the 6 bytes it declares.
  QByteArray head("TIT2\0\0\0\x06\0\0\0Title", 16);
  // A v2.3 frame size is a plain big-endian number: 100 << 20 is 0x06400000, written as 06 40 00
  // 00, while only 17 bytes of body follow.
  head += QByteArray("USLT", 4) + QByteArray(1, char(huge >> 24)) + QByteArray(1, char(huge >> 16 & 0xff)) +
          QByteArray(1, char(huge >> 8 & 0xff)) + QByteArray(1, char(huge & 0xff)) + QByteArray(2, '\0') +
          QByteArray("\0eng\0[00:01.00]x\n", 17);
  const uint32_t n = head.size() + huge;
  QByteArray tag("ID3\x03\0\0", 6);
  // The tag size, unlike the frame size, carries 7 bits a byte: n = 43 + 104857600 becomes 50, 0,
  // 0, 43.
  for (int shift : {21, 14, 7, 0}) tag += char(n >> shift & 0x7f);
  QFile file(path);
  file.open(QIODevice::WriteOnly);
  file.write(tag + head);
  // Extends the file to the 10-byte header plus n, so the claimed sizes fit inside it; the added
  // bytes read as zeros.
  file.resize(10 + n);
  file.close();
  return path;
}

const std::map<std::string, QString>& Songs() {
  // Built once, on the first call, which makes all the songs even when a filter selects a single
  // benchmark.
  static const std::map<std::string, QString> songs = [] {
    std::map<std::string, QString> m;
    m["mp3"] = Encode("a.mp3", {"lamemp3enc", "!", "xingmux"});
    m["mp3_cover_1MB"] = Encode("b.mp3", {"lamemp3enc", "!", "xingmux"});
    m["flac"] = Encode("c.flac", {"flacenc"});
    m["m4a"] = Encode("d.m4a", {"avenc_aac", "!", "mp4mux"});
    m["ogg"] = Encode("e.ogg", {"vorbisenc", "!", "oggmux"});
    m["untagged_mp3"] = Encode("f.mp3", {"lamemp3enc", "!", "xingmux"});
    Tag(m["mp3"], false);
    Tag(m["mp3_cover_1MB"], true);
    Tag(m["flac"], false);
    Tag(m["m4a"], false);
    Tag(m["ogg"], false);
    m["hostile_100MB_lyrics"] = Hostile();
    return m;
  }();
  return songs;
}

void BM_ReadSongTags(benchmark::State& state, const std::string& which) {
  // Looked up before the loop, so making the songs is not timed; at() throws for a name that is
  // not a key of the map.
  const QString path = Songs().at(which);
  for (auto _ : state) {
    const SongTags tags = ReadSongTags(path);
    benchmark::DoNotOptimize(tags.title.size());
  }
}

// The initialiser runs before main, so the benchmarks are registered by the time it looks for
// them; each name must match a key in Songs().
const int kRegistered = [] {
  for (const char* name : {"mp3", "mp3_cover_1MB", "flac", "m4a", "ogg", "untagged_mp3", "hostile_100MB_lyrics"})
    benchmark::RegisterBenchmark((std::string("ReadSongTags/") + name).c_str(), BM_ReadSongTags, std::string(name))
        ->Unit(benchmark::kMicrosecond);
  return 0;
}();

}  // namespace

BENCHMARK_MAIN();
