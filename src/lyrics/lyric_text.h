// The lyric text: how the bytes of a lyric file become text, and the rule of the lyric step that
// picks the lyric of a matched time tag. Pure functions, shared by the player window and tests.
#pragma once

#include <QString>

#include <cstddef>
#include <string>
#include <string_view>

// Lyric files are kilobytes; past this only the first part is read.
constexpr size_t kLyricReadLimit = size_t{4} << 20;

// Reads at most limit bytes of a regular file into *bytes. False when it cannot be opened or read
// or is not a regular file: a FIFO, device or folder named like a lyric file must not block the player.
bool ReadLyricFile(const QString& path, size_t limit, std::string* bytes);

// FF FE: UTF-16LE after the mark; EF BB BF: UTF-8 (the mark stays as U+FEFF); anything else: the
// ANSI code page. Ends at the first zero character. Invalid bytes become U+FFFD.
QString DecodeLyricBytes(std::string_view bytes);

// The search key of the lyric step for a position (ms) and an offset (whole seconds):
// "[%02d:%02d.%d" of minutes, seconds and the position's own tenths.
QString LyricKey(int positionMs, int offsetSeconds);

// Where the lyric of a tag found at keyAt begins: past the rest of the tag's fraction digits and
// its closing bracket, and past any further time tags that follow directly on the same line.
qsizetype LyricTextStart(const QString& text, qsizetype keyAt, qsizetype keyLength);

// The lyric shown for a tag found at keyAt: from LyricTextStart to the end of its line, without
// the line end (LF, CR LF or a lone CR); the last line of the text needs no line end.
QString LyricLineAt(const QString& text, qsizetype keyAt, qsizetype keyLength);
