/*
 * Splits the raw bytes into lines before decoding, so one list may mix UTF-8 and ANSI lines, and
 * derives a song's row text from its path.
 */
#include "playback/playlist_text.h"

#include <algorithm>

#include "platform/mci/song_address.h"
#include "platform/text/code_page.h"
#include "playback/media_types.h"
#include "platform/text/utf8.h"

QStringList DecodePlaylistLines(std::string_view bytes) {
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  CodePageDecoder ansi(AnsiCodePage());
  QStringList lines;
  while (!bytes.empty()) {
    const size_t lf = bytes.find('\n');
    std::string_view line = bytes.substr(0, lf);
    // Without an LF the rest is consumed, which ends the loop; a final LF adds no empty entry.
    bytes.remove_prefix(lf == std::string_view::npos ? bytes.size() : lf + 1);
    if (lf != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines << (IsValidUtf8(line) ? DecodeUtf8(line) : ansi.Decode(line));
  }
  return lines;
}

QString SongRowText(const QString& path) {
  if (IsSongAddress(path)) return AddressRowText(path);
  const qsizetype slash = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
  const QString name = path.mid(slash + 1);
  const QString extension = FileExtension(name);
  if (!extension.isEmpty() && NamedSongExtensions().contains(extension)) {
    return name.left(name.size() - extension.size() - 1);
  }
  // The clamp matters for short names: "abc" would give -1, and left() returns the whole string
  // for a negative length.
  return name.left(std::max<qsizetype>(name.size() - 4, 0));
}
