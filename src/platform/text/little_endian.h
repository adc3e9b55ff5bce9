// The little-endian byte layouts the player reads and writes: UTF-16LE text units (lyric files,
// REG_SZ values) and 32-bit values (REG_DWORD).
#pragma once

#include <QByteArray>

#include <cstdint>

// The UTF-16 unit made of two bytes, low byte first.
inline char16_t Utf16LeUnit(char low, char high) {
  return static_cast<char16_t>(static_cast<unsigned char>(low) |
                               static_cast<unsigned char>(high) << 8);
}

// Appends the unit's two bytes, low byte first.
inline void AppendUtf16Le(QByteArray* out, char16_t unit) {
  out->append(static_cast<char>(unit & 0xff));
  out->append(static_cast<char>(unit >> 8));
}

// The value's four bytes, low byte first.
inline QByteArray DwordLeBytes(uint32_t value) {
  QByteArray out(4, '\0');
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((value >> (8 * i)) & 0xff);
  return out;
}
