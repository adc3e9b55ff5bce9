// Playlist decoding: every format the player reads, from any bytes. Add a block here for each
// new playlist format.
#include <cstdint>
#include <string_view>

#include <QUrl>

#include "fuzz_check.h"
#include "playback/playlist_formats.h"
#include "playback/playlist_text.h"
#include "platform/mci/song_address.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  // .xq: one path per line.
  const QStringList lines = DecodePlaylistLines(bytes);
  qsizetype lineEnds = 0;
  for (char c : bytes) lineEnds += c == '\n';
  FUZZ_CHECK(lines.size() == lineEnds + (bytes.empty() || bytes.back() == '\n' ? 0 : 1) ||
             (bytes == "\xEF\xBB\xBF" && lines.isEmpty()));
  for (const QString& line : lines) {
    FUZZ_CHECK(line.isValidUtf16());
    FUZZ_CHECK(!line.contains(QLatin1Char('\n')));
    const QString row = SongRowText(line);
    FUZZ_CHECK(row.size() <= line.size());
  }

  IsHlsPlaylist(bytes);

  // M3U (legacy code page unless valid UTF-8), M3U8 (UTF-8 only) and PLS: at most one song a
  // line, each a path of one line, titles of one line.
  const QString folder = QStringLiteral("/music/lists");
  for (PlaylistKind kind : {PlaylistKind::M3u, PlaylistKind::M3u8, PlaylistKind::Pls}) {
    const QList<PlaylistEntry> entries = DecodePlaylist(kind, bytes, folder);
    FUZZ_CHECK(entries.size() <= lineEnds + 1);
    for (const PlaylistEntry& e : entries) {
      FUZZ_CHECK(!e.path.isEmpty());
      // No other scheme gets through; an address is never shown with its secrets or cut text
      // past its bound.
      FUZZ_CHECK(SongSourceOf(e.path) != SongSource::Refused);
      if (IsSongAddress(e.path)) {
        const QString shown = ShownAddress(e.path);
        FUZZ_CHECK(shown.size() <= kShownAddressMax);
        FUZZ_CHECK(QUrl(shown, QUrl::TolerantMode).userInfo().isEmpty());
      }
      FUZZ_CHECK(e.path.isValidUtf16() && e.title.isValidUtf16());
      FUZZ_CHECK(!e.path.contains(QLatin1Char('\n')) && !e.title.contains(QLatin1Char('\n')));
    }
  }
  return 0;
}
