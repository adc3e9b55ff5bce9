// Reading and decoding lyric files, and the matching rules of the lyric step.
#include "lyrics/lyric_text.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/text/code_page.h"
#include "platform/text/little_endian.h"
#include "platform/text/regular_file.h"
#include "platform/text/utf8.h"

bool ReadLyricFile(const QString& path, size_t limit, std::string* bytes) {
  return ReadRegularFile(path, limit, bytes);
}

namespace {

// UTF-16LE code units up to the first zero unit; an odd last byte and unpaired surrogates become
// U+FFFD so the text stays well-formed for display and speech.
QString DecodeUtf16Le(std::string_view bytes) {
  QString text;
  text.reserve(static_cast<qsizetype>(bytes.size() / 2 + 1));
  size_t i = 0;
  for (; i + 1 < bytes.size(); i += 2) {
    const char16_t unit = Utf16LeUnit(bytes[i], bytes[i + 1]);
    if (unit == 0) break;
    text.append(QChar(unit));
  }
  if (i + 1 == bytes.size()) text.append(QChar(QChar::ReplacementCharacter));
  for (qsizetype k = 0; k < text.size(); ++k) {
    const QChar c = text[k];
    if (c.isHighSurrogate() && k + 1 < text.size() && text[k + 1].isLowSurrogate()) {
      ++k;
    } else if (c.isSurrogate()) {
      text[k] = QChar(QChar::ReplacementCharacter);
    }
  }
  return text;
}

// The 8-bit forms end at their first zero byte.
std::string_view UpToZero(std::string_view bytes) { return bytes.substr(0, bytes.find('\0')); }

}  // namespace

QString DecodeLyricBytes(std::string_view bytes) {
  if (bytes.size() >= 2 && bytes.substr(0, 2) == "\xFF\xFE") return DecodeUtf16Le(bytes.substr(2));
  // The UTF-8 mark is part of the decoded data and stays as U+FEFF at the start of the text.
  if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") return DecodeUtf8(UpToZero(bytes));
  return DecodeAnsi(UpToZero(bytes));
}


namespace {

bool IsDigit(QChar c) { return c >= u'0' && c <= u'9'; }

qsizetype SkipDigits(const QString& text, qsizetype i) {
  while (i < text.size() && IsDigit(text[i])) ++i;
  return i;
}

// The end of a time tag "[m:s]", "[m:s.f]" or "[m:s:f]" starting at i, or -1 when none starts there.
qsizetype TimeTagEnd(const QString& text, qsizetype i) {
  if (i >= text.size() || text[i] != u'[') return -1;
  qsizetype k = SkipDigits(text, i + 1);
  if (k == i + 1 || k >= text.size() || text[k] != u':') return -1;
  const qsizetype secondsAt = k + 1;
  k = SkipDigits(text, secondsAt);
  if (k == secondsAt || k >= text.size()) return -1;
  if (text[k] == u'.' || text[k] == u':') k = SkipDigits(text, k + 1);
  if (k >= text.size() || text[k] != u']') return -1;
  return k + 1;
}

}  // namespace

QString LyricKey(int positionMs, int offsetSeconds) {
  const int64_t seconds = positionMs / 1000 + int64_t{offsetSeconds};
  return QString::asprintf("[%02lld:%02lld.%d", static_cast<long long>(seconds / 60),
                           static_cast<long long>(seconds % 60), (positionMs % 1000) / 100);
}

qsizetype LyricTextStart(const QString& text, qsizetype keyAt, qsizetype keyLength) {
  qsizetype i = SkipDigits(text, keyAt + keyLength);  // hundredths or milliseconds of the tag
  if (i < text.size() && text[i] == u']') ++i;
  for (qsizetype end; (end = TimeTagEnd(text, i)) >= 0;) i = end;
  return i;
}

QString LyricLineAt(const QString& text, qsizetype keyAt, qsizetype keyLength) {
  const qsizetype start = LyricTextStart(text, keyAt, keyLength);
  qsizetype end = start;
  while (end < text.size() && text[end] != u'\n' && text[end] != u'\r') ++end;
  return text.mid(start, end - start);
}

