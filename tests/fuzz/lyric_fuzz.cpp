// Lyric decoding and the lyric step: any file's bytes become well-formed text, and the step's
// key search and line cut stay inside the text. Input: two bytes of play position (in 100 ms),
// one of offset (seconds, signed), then the file.
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "lyrics/lyric_text.h"
#include "platform/text/code_page.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const int positionMs = (data[0] | data[1] << 8) * 100 + data[0] % 100;
  const int offset = static_cast<int8_t>(data[2]);
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 3, size - 3);

  const QString text = DecodeLyricBytes(bytes);
  FUZZ_CHECK(text.isValidUtf16());
  FUZZ_CHECK(!text.contains(QChar(0)));

  const QString key = LyricKey(positionMs, offset);
  for (qsizetype at = text.indexOf(key); at >= 0; at = text.indexOf(key, at + 1)) {
    const qsizetype start = LyricTextStart(text, at, key.size());
    FUZZ_CHECK(start >= at + key.size() && start <= text.size());
    const QString line = LyricLineAt(text, at, key.size());
    FUZZ_CHECK(!line.contains(QLatin1Char('\n')) && !line.contains(QLatin1Char('\r')));
  }
  // A line end is a boundary in every code page a lyric file may use: what comes before it
  // decodes the same with or without it (a decoder that holds a letter back must give it up).
  static const unsigned kCodePages[] = {936, 950, 932, 949, 1251, 1252, 1255, 1258};
  static CodePageDecoder* decoders[std::size(kCodePages)] = {};
  const size_t which = data[2] % std::size(kCodePages);
  if (!decoders[which]) decoders[which] = new CodePageDecoder(kCodePages[which]);
  const std::string withLineEnd = std::string(bytes) + "\n";
  FUZZ_CHECK(decoders[which]->Decode(withLineEnd) == decoders[which]->Decode(bytes) + QLatin1Char('\n'));

  // Every tag-like place as if a key of any length had matched there.
  for (qsizetype at = text.indexOf(QLatin1Char('[')); at >= 0; at = text.indexOf(QLatin1Char('['), at + 1)) {
    const qsizetype keyLength = std::min<qsizetype>(text.size() - at, 1 + data[0] % 12);
    const qsizetype start = LyricTextStart(text, at, keyLength);
    FUZZ_CHECK(start >= at + keyLength && start <= text.size());
    LyricLineAt(text, at, keyLength);
  }
  return 0;
}
