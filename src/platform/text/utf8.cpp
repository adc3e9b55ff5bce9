#include "platform/text/utf8.h"

#include <cstdint>

namespace {

// Length of the well-formed sequence starting at bytes[i], or 0 when it is ill-formed; *maximal
// is then the length of its longest valid beginning (at least 1), which one U+FFFD replaces.
int SequenceLength(std::string_view bytes, size_t i, char32_t* code, size_t* maximal) {
  const auto at = [&](size_t k) { return static_cast<uint8_t>(bytes[k]); };
  const uint8_t lead = at(i);
  *maximal = 1;
  if (lead < 0x80) {
    *code = lead;
    return 1;
  }
  int length;
  uint8_t low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // overlong
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // overlong
    if (lead == 0xF4) high = 0x8F;  // past U+10FFFF
  } else {
    return 0;
  }
  char32_t value = lead & (0x7F >> length);
  for (int k = 1; k < length; ++k) {
    if (i + k >= bytes.size()) return 0;
    const uint8_t byte = at(i + k);
    if (byte < (k == 1 ? low : 0x80) || byte > (k == 1 ? high : 0xBF)) return 0;
    value = (value << 6) | (byte & 0x3F);
    *maximal = k + 1;
  }
  *code = value;
  return length;
}

}  // namespace

bool IsValidUtf8(std::string_view bytes) {
  char32_t code;
  size_t maximal;
  for (size_t i = 0; i < bytes.size();) {
    const int length = SequenceLength(bytes, i, &code, &maximal);
    if (length == 0) return false;
    i += static_cast<size_t>(length);
  }
  return true;
}

QString DecodeUtf8(std::string_view bytes) {
  QString text;
  text.reserve(static_cast<qsizetype>(bytes.size()));
  char32_t code;
  size_t maximal;
  for (size_t i = 0; i < bytes.size();) {
    const int length = SequenceLength(bytes, i, &code, &maximal);
    if (length == 0) {
      text.append(QChar(QChar::ReplacementCharacter));
      i += maximal;
      continue;
    }
    if (code < 0x10000) {
      text.append(QChar(static_cast<char16_t>(code)));
    } else {
      text.append(QChar(QChar::highSurrogate(code)));
      text.append(QChar(QChar::lowSurrogate(code)));
    }
    i += static_cast<size_t>(length);
  }
  return text;
}
