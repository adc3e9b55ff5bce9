// Reading and writing the answer and command buffers of the audio channel.
#pragma once

#include <QString>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <optional>

// Answers and the short commands (seek, volume) fit in 256 characters.
constexpr unsigned kMciBufLen = 256;
// The open command holds a whole path: up to 4096 bytes on Linux, so at most 4096 UTF-16 units,
// with the 26 characters of the notify form around it and the NUL.
constexpr unsigned kMciPathMax = 4096;
constexpr unsigned kMciCommandLen = kMciPathMax + 32;

// The C library's wide-text-to-integer rule: leading white space, an optional sign, then decimal
// digits up to the first other character; an empty or non-numeric text reads 0. A value past the
// range of int stops at INT_MAX or INT_MIN.
inline int MciTextToInt(const char16_t* text) {
  const char16_t* p = text;
  while (*p == u' ' || (*p >= u'\t' && *p <= u'\r')) ++p;
  bool negative = false;
  if (*p == u'+' || *p == u'-') negative = *p++ == u'-';
  int64_t value = 0;
  for (; *p >= u'0' && *p <= u'9'; ++p) {
    value = value * 10 + (*p - u'0');
    if (value > int64_t{INT_MAX} + 1) value = int64_t{INT_MAX} + 1;
  }
  if (negative) value = -value;
  return static_cast<int>(value < INT_MIN ? INT_MIN : value > INT_MAX ? INT_MAX : value);
}

inline bool MciTextIsEmpty(const char16_t* text) { return text[0] == u'\0'; }

// A position or length answer in ms; empty when the answer was empty (no song open).
inline std::optional<qint64> MciTextToMs(const char16_t* text) {
  if (text[0] == u'\0') return std::nullopt;
  return MciTextToInt(text);
}

// Exact, character-by-character equality of two answers.
inline bool MciTextEquals(const char16_t* a, const char16_t* b) {
  for (; *a == *b; ++a, ++b) {
    if (*a == u'\0') return true;
  }
  return false;
}

inline QString MciText(const char16_t* text) { return QStringView(text).toString(); }

// Writes text into a buffer of N characters with its NUL. Answers false, leaving the buffer empty,
// when it does not fit: nothing is written past the buffer and no cut command is ever sent.
template <size_t N>
inline bool MciCompose(char16_t (&buf)[N], const QString& text) {
  if (text.size() >= static_cast<qsizetype>(N)) {
    buf[0] = u'\0';
    return false;
  }
  for (qsizetype i = 0; i < text.size(); ++i) buf[i] = text[i].unicode();
  buf[text.size()] = u'\0';
  return true;
}
