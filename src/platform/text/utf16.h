// QString's storage as the char16_t text the player's interfaces take (the same UTF-16 units).
#pragma once

#include <QString>

inline const char16_t* Utf16Of(const QString& text) {
  return reinterpret_cast<const char16_t*>(text.utf16());
}
