/*
 * Writes tags through TagLib in layers: first the plain fields, then lyrics by file type, then
 * fields with several values, and saves once at the end. The order matters because later layers
 * replace what earlier ones set. WriteTaggedTone makes the song first and then runs it through the
 * same steps.
 */
#include "support/test_tags.h"

#include <QFile>

#include <taglib/fileref.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/synchronizedlyricsframe.h>
#include <taglib/tag.h>
#include <taglib/tpropertymap.h>
#include <taglib/unsynchronizedlyricsframe.h>

namespace xqtest {
namespace {

// Goes through UTF-8 with the encoding named, so Chinese text survives; TagLib would otherwise
// assume Latin-1.
TagLib::String Wide(const QString& text) { return TagLib::String(text.toStdString(), TagLib::String::UTF8); }

}  // namespace

bool WriteSongTags(const QString& path, const SongTagSpec& tags) {
  TagLib::FileRef ref(QFile::encodeName(path).constData());
  if (ref.isNull() || !ref.tag()) return false;
  TagLib::Tag* tag = ref.tag();
  tag->setTitle(Wide(tags.title));
  tag->setArtist(Wide(tags.artist));
  tag->setAlbum(Wide(tags.album));
  tag->setTrack(tags.track);
  auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(ref.file());
  if (mpeg) {
    // True creates the ID3v2 tag if the file has none, so there is one to add frames to.
    TagLib::ID3v2::Tag* id3 = mpeg->ID3v2Tag(true);
    if (!tags.lyrics.isEmpty()) {
      auto* uslt = new TagLib::ID3v2::UnsynchronizedLyricsFrame(TagLib::String::UTF16);
      uslt->setLanguage("chi");
      uslt->setText(Wide(tags.lyrics));
      // The tag takes ownership of the frame, so it must not be deleted here. Frames are added,
      // not replaced: lyrics the song already had stay beside the new ones.
      id3->addFrame(uslt);
    }
    if (!tags.synchronizedLyrics.empty()) {
      auto* sylt = new TagLib::ID3v2::SynchronizedLyricsFrame(TagLib::String::UTF8);
      sylt->setLanguage("chi");
      sylt->setTimestampFormat(TagLib::ID3v2::SynchronizedLyricsFrame::AbsoluteMilliseconds);
      sylt->setType(TagLib::ID3v2::SynchronizedLyricsFrame::Lyrics);
      TagLib::ID3v2::SynchronizedLyricsFrame::SynchedTextList lines;
      // Each pair becomes one timed line; the times are milliseconds from the start, as the format
      // set above declares.
      for (const auto& [ms, text] : tags.synchronizedLyrics) lines.append({ms, Wide(text)});
      sylt->setSynchedText(lines);
      id3->addFrame(sylt);
    }
  } else if (!tags.lyrics.isEmpty()) {
    // setProperties takes the whole set of fields, so the change starts from the current ones; a
    // map with only the lyrics would drop the title and the rest.
    TagLib::PropertyMap properties = ref.file()->properties();
    properties.replace("LYRICS", TagLib::StringList(Wide(tags.lyrics)));
    ref.file()->setProperties(properties);
  }
  if (!tags.severalValues.empty()) {
    TagLib::PropertyMap properties = ref.file()->properties();
    for (const auto& [name, values] : tags.severalValues) {
      TagLib::StringList list;
      for (const QString& value : values) list.append(Wide(value));
      // Replaces the single value set earlier: with artist "A" and an "ARTIST" entry of "B" and
      // "C", the song ends up with "B" and "C".
      properties.replace(name, list);
    }
    ref.file()->setProperties(properties);
  }
  // Until this call the changes exist only in memory.
  return ref.save();
}

QString WriteTaggedTone(const QString& folder, const QString& fileName, ToneFormat format,
                        const SongTagSpec& tags, int durationMs) {
  const QString path = WriteTone(folder, fileName, format, durationMs);
  if (path.isEmpty() || !WriteSongTags(path, tags)) return {};
  return path;
}

}  // namespace xqtest
