// Bounded reading of small text files (lyrics, playlists) that never blocks the UI thread.
#pragma once

#include <QString>

#include <cstddef>
#include <string>

// Reads at most limit bytes of a regular file into *bytes; *truncated (when given) tells whether
// the file held more. False when it cannot be opened or read or is not a regular file: a FIFO,
// device or folder with such a name must not block the player.
bool ReadRegularFile(const QString& path, size_t limit, std::string* bytes, bool* truncated = nullptr);
