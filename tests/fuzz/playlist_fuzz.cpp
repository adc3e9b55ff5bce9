// Playlist decoding: every format the player reads, from any bytes. Add a block here for each
// new playlist format.
#include <cstdint>
#include <string_view>

#include "fuzz_check.h"
#include "playback/playlist_text.h"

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
  return 0;
}
