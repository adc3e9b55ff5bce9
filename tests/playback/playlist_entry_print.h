// Playlist entries in test failures: {"path", "title"}.
#pragma once

#include <ostream>

#include "playback/playlist_formats.h"

inline void PrintTo(const PlaylistEntry& entry, std::ostream* os) {
  *os << "{\"" << entry.path.toStdString() << "\", \"" << entry.title.toStdString() << "\"}";
}
