// Tags written into test songs with TagLib: the text fields, and lyrics in the form each format
// carries them (ID3 USLT or SYLT, Vorbis/FLAC LYRICS, MP4 ©lyr, ASF WM/Lyrics).
#pragma once

#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

#include "support/test_media.h"

namespace xqtest {

struct SongTagSpec {
  QString title = {};
  QString artist = {};
  QString album = {};
  unsigned track = 0;
  QString lyrics = {};  // the format's lyrics field (USLT in MP3s); empty: none
  std::vector<std::pair<unsigned, QString>> synchronizedLyrics = {};  // ID3 SYLT (ms, text); MP3 only
  // Fields written with all their values through TagLib's property map, after the rest: the
  // property name ("ARTIST", "ALBUMARTIST", "GENRE", "COMPOSER") and its values.
  std::vector<std::pair<const char*, QStringList>> severalValues = {};
};

// Writes the tags into an existing song. False when TagLib cannot open or save it.
bool WriteSongTags(const QString& path, const SongTagSpec& tags);

// A tone (see WriteTone) with these tags; empty when it could not be written.
QString WriteTaggedTone(const QString& folder, const QString& fileName, ToneFormat format,
                        const SongTagSpec& tags, int durationMs = 2000);

}  // namespace xqtest
