#include "platform/tags/song_tags.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

#include <taglib/aifffile.h>
#include <taglib/audioproperties.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/synchronizedlyricsframe.h>
#include <taglib/tag.h>
#include <taglib/tdebuglistener.h>
#include <taglib/tpropertymap.h>
#include <taglib/wavfile.h>

#include <algorithm>
#include <mutex>

#include "platform/tags/asf_header_check.h"
#include "platform/tags/tag_stream.h"

namespace {

// TagLib reports broken tags on stderr; for a player they are the user's files, not our faults.
class SilentDebugListener : public TagLib::DebugListener {
public:
  void printMessage(const TagLib::String&) override {}
};

void SilenceTagLib() {
  static std::once_flag once;
  std::call_once(once, [] {
    static SilentDebugListener listener;
    TagLib::setDebugListener(&listener);
  });
}

// TagLib keeps text as UTF-16 code units in wide characters (or whole code points): the units
// become a QString; lone surrogates, zeros and (outside lyrics) other control characters do not
// pass. At most limit characters are kept.
QString TextOf(const TagLib::String& text, qsizetype limit, bool multiline) {
  const std::wstring wide = text.toWString();
  std::u16string units;
  units.reserve(std::min<size_t>(wide.size(), static_cast<size_t>(limit) + 1));
  for (const wchar_t c : wide) {
    if (units.size() >= static_cast<size_t>(limit)) break;
    const auto code = static_cast<uint32_t>(c);
    if (code > 0x10FFFF) {
      units.push_back(u'\uFFFD');
    } else if (code > 0xFFFF) {
      units.push_back(static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10)));
      units.push_back(static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF)));
    } else if (code == 0) {
      break;  // a text ends at its first zero, as a lyric file's does
    } else if (code < 0x20 && !(multiline && (code == '\n' || code == '\r' || code == '\t'))) {
      units.push_back(u' ');
    } else {
      units.push_back(static_cast<char16_t>(code));
    }
  }
  // Pairs must be whole: a high surrogate needs a low one after it, a low one a high one before.
  for (size_t i = 0; i < units.size(); ++i) {
    const char16_t u = units[i];
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
        ++i;
      } else {
        units[i] = u'\uFFFD';
      }
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      units[i] = u'\uFFFD';
    }
  }
  if (units.size() > static_cast<size_t>(limit)) units.resize(static_cast<size_t>(limit));
  if (!units.empty() && units.back() >= 0xD800 && units.back() <= 0xDBFF) units.back() = u'\uFFFD';
  return QString::fromStdU16String(units);
}

QString FieldOf(const TagLib::String& text) { return TextOf(text, kTagTextLimit, false).trimmed(); }

// At most this many names are kept of a field that holds several.
constexpr int kTagValuesLimit = 32;

// The names of a field that may hold several (TagLib's property name: "ARTIST", "GENRE"...), in
// the song's order, blank ones left out. TagLib's own tag() joins them with spaces.
QStringList NamesOf(const TagLib::PropertyMap& properties, const char* key) {
  QStringList names;
  const auto found = properties.find(key);
  if (found == properties.end()) return names;
  for (const TagLib::String& value : found->second) {
    if (names.size() >= kTagValuesLimit) break;
    const QString name = FieldOf(value);
    if (!name.isEmpty()) names << name;
  }
  return names;
}

// SYLT's binary timestamps as LRC lines, one entry a line. Only millisecond stamps are taken:
// MPEG-frame stamps would need the stream's frame length.
QString LrcOfSynchronizedLyrics(const TagLib::ID3v2::SynchronizedLyricsFrame& frame) {
  using Frame = TagLib::ID3v2::SynchronizedLyricsFrame;
  if (frame.timestampFormat() != Frame::AbsoluteMilliseconds) return {};
  if (frame.type() != Frame::Lyrics && frame.type() != Frame::Other &&
      frame.type() != Frame::TextTranscription)
    return {};
  QString lrc;
  for (const Frame::SynchedText& entry : frame.synchedText()) {
    const unsigned ms = entry.time;
    QString text = TextOf(entry.text, kEmbeddedLyricsLimit, true);
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    text = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts).join(QLatin1Char(' '));
    const QString line = QStringLiteral("[%1:%2.%3]%4\n")
                             .arg(ms / 60000, 2, 10, QLatin1Char('0'))
                             .arg(ms / 1000 % 60, 2, 10, QLatin1Char('0'))
                             .arg(ms % 1000 / 10, 2, 10, QLatin1Char('0'))
                             .arg(text);
    if (lrc.size() + line.size() > kEmbeddedLyricsLimit) break;  // whole lines only
    lrc += line;
  }
  return lrc;
}

TagLib::ID3v2::Tag* Id3v2TagOf(TagLib::File* file) {
  if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(file)) return mpeg->ID3v2Tag();
  if (auto* flac = dynamic_cast<TagLib::FLAC::File*>(file)) return flac->ID3v2Tag();
  if (auto* wav = dynamic_cast<TagLib::RIFF::WAV::File*>(file)) return wav->ID3v2Tag();
  if (auto* aiff = dynamic_cast<TagLib::RIFF::AIFF::File*>(file)) return aiff->tag();
  return nullptr;
}

// Lyrics with time tags first from the lyrics fields every format maps to "LYRICS" (ID3 USLT,
// Vorbis and FLAC LYRICS, MP4 ©lyr, ASF WM/Lyrics, APE), then from ID3 SYLT.
void ReadLyrics(TagLib::File* file, const TagLib::PropertyMap& properties, SongTags* tags) {
  for (const auto& [key, values] : properties) {
    if (!key.startsWith("LYRICS")) continue;
    for (const TagLib::String& value : values) {
      const QString text = TextOf(value, kEmbeddedLyricsLimit, true);
      if (HasLrcTimeTags(text)) {
        tags->lrcText = text;
        tags->hasUntimedLyrics = false;
        return;
      }
      if (!text.trimmed().isEmpty()) tags->hasUntimedLyrics = true;
    }
  }
  TagLib::ID3v2::Tag* id3 = Id3v2TagOf(file);
  if (!id3) return;
  for (const TagLib::ID3v2::Frame* frame : id3->frameList("SYLT")) {
    const auto* sylt = dynamic_cast<const TagLib::ID3v2::SynchronizedLyricsFrame*>(frame);
    if (!sylt) continue;
    const QString lrc = LrcOfSynchronizedLyrics(*sylt);
    if (HasLrcTimeTags(lrc)) {
      tags->lrcText = lrc;
      tags->hasUntimedLyrics = false;
      return;
    }
  }
}

bool IsDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

// False for a WMA file whose header does not hold what it claims (see asf_header_check.h); true for
// a sound one and for every other kind of file.
bool AsfHeaderIsSoundIfAsf(int fd) {
  QByteArray head(24, '\0');
  if (::pread(fd, head.data(), head.size(), 0) != head.size() || !IsAsfHeader(head)) return true;
  const uint64_t size = AsfHeaderSize(head);
  if (size > static_cast<uint64_t>(kTagReadBudget)) return false;
  QByteArray header(static_cast<qsizetype>(size), '\0');
  return ::pread(fd, header.data(), header.size(), 0) == header.size() && AsfHeaderIsSound(header);
}

}  // namespace

bool HasLrcTimeTags(QStringView text) {
  qsizetype lineStart = 0;
  while (lineStart < text.size()) {
    qsizetype i = lineStart;
    while (i < text.size() && (text[i] == QLatin1Char(' ') || text[i] == QLatin1Char('\t'))) ++i;
    // "[", two or more digits of minutes, ":", two digits of seconds, ".", a digit of tenths.
    if (i < text.size() && text[i] == QLatin1Char('[')) {
      qsizetype j = i + 1;
      while (j < text.size() && IsDigit(text[j])) ++j;
      if (j >= i + 3 && j + 4 < text.size() && text[j] == QLatin1Char(':') && IsDigit(text[j + 1]) &&
          IsDigit(text[j + 2]) && text[j + 3] == QLatin1Char('.') && IsDigit(text[j + 4]))
        return true;
    }
    qsizetype end = i;
    while (end < text.size() && text[end] != QLatin1Char('\n') && text[end] != QLatin1Char('\r')) ++end;
    lineStart = end + 1;
  }
  return false;
}

SongTags ReadSongTagsFromFd(int fd, const QString& nameHint) {
  SilenceTagLib();
  SongTags tags;
  if (!AsfHeaderIsSoundIfAsf(fd)) return tags;
  BoundedTagStream stream(fd, QFile::encodeName(nameHint), kTagReadBudget);
  if (!stream.isOpen()) return tags;
  const TagLib::FileRef ref(&stream, true, TagLib::AudioProperties::Fast);
  TagLib::File* file = ref.file();
  if (!file || !file->isValid()) return tags;
  const TagLib::PropertyMap properties = file->properties();
  if (const TagLib::Tag* tag = file->tag()) {
    tags.title = FieldOf(tag->title());
    tags.artists = NamesOf(properties, "ARTIST");
    if (tags.artists.isEmpty() && !FieldOf(tag->artist()).isEmpty()) tags.artists << FieldOf(tag->artist());
    tags.album = FieldOf(tag->album());
    tags.trackNumber = static_cast<int>(std::min(tag->track(), 9999u));
  }
  tags.albumArtists = NamesOf(properties, "ALBUMARTIST");
  tags.genres = NamesOf(properties, "GENRE");
  tags.composers = NamesOf(properties, "COMPOSER");
  if (const TagLib::AudioProperties* audio = file->audioProperties()) {
    tags.lengthMs = std::max(0, audio->lengthInMilliseconds());
  }
  ReadLyrics(file, properties, &tags);
  return tags;
}

SongTags ReadSongTags(const QString& path) {
  const QByteArray native = QFile::encodeName(path);
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
  const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return {};
  struct stat info {};
  SongTags tags;
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) tags = ReadSongTagsFromFd(fd, path);
  ::close(fd);
  return tags;
}

QString SpokenSongName(const SongTags& tags, const QString& rowText) {
  if (tags.title.isEmpty()) return rowText;
  if (tags.artists.isEmpty()) return tags.title;
  return tags.title + QStringLiteral(", ") + tags.artists.join(u'、');
}
