// UTF-8 checks and decoding with replacement characters.
#pragma once

#include <QString>

#include <string_view>

// True when bytes are well-formed UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF,
// no truncated sequence. Plain ASCII always is.
bool IsValidUtf8(std::string_view bytes);

// Decodes bytes as UTF-8; each ill-formed sequence becomes U+FFFD. A leading byte-order mark is
// kept as U+FEFF and zero bytes as U+0000: the text is exactly what the bytes say.
QString DecodeUtf8(std::string_view bytes);
