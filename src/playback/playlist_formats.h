// Playlist files in the common formats beside .xq: M3U, M3U8 and PLS. Functions over the file's
// bytes (a relative entry with '\' in it is looked for on disk); reading the file is
// ReadPlaylistBytes.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <string>
#include <string_view>

#include "playback/media_types.h"

// Playlists are kilobytes; past this only the first part is read, without a line cut by the limit.
constexpr size_t kPlaylistReadLimit = size_t{8} << 20;

struct PlaylistEntry {
  QString path;   // absolute, an http(s) address, or as written when it could not be made so
  QString title;  // from #EXTINF or TitleN=; empty when the file gives none
  bool operator==(const PlaylistEntry&) const = default;
};

// Reads at most kPlaylistReadLimit bytes of a regular file into *bytes, dropping a last line cut by
// the limit. False when it cannot be opened or read or is not a regular file (a FIFO never blocks).
bool ReadPlaylistBytes(const QString& path, std::string* bytes);

// The songs of an M3U file in file order. Empty lines and lines starting with '#' are skipped; an
// #EXTINF line's title (after its first comma outside quotes) names the next song. Each entry is
// trimmed; a file: URI becomes its decoded local path, a relative path (also one in a file: URI)
// is taken from folder with '\' read as '/' unless it names an existing file as written, an http
// or https address stays as written, other URIs are skipped (and added to *refused when it is
// given, unless they are file: URIs of another host). utf8Only (.m3u8) decodes as UTF-8; otherwise the file is UTF-8 when it is
// valid UTF-8 and else in the ANSI code page. A UTF-8 byte-order mark is skipped.
QList<PlaylistEntry> DecodeM3u(std::string_view bytes, const QString& folder, bool utf8Only,
                              QStringList* refused = nullptr);

// The songs of a PLS file: its FileN= entries in the order of N, each with its TitleN=. Keys are
// matched in any case; paths resolved and text decoded as for a .m3u file.
QList<PlaylistEntry> DecodePls(std::string_view bytes, const QString& folder,
                               QStringList* refused = nullptr);

// The songs of a playlist file of the given kind (not Xq, not None), from its bytes. For a list
// fetched from the network, folder is its address: relative entries are taken from the address
// (a file: URI with a relative path is skipped); everything else reads as from a file on disk.
QList<PlaylistEntry> DecodePlaylist(PlaylistKind kind, std::string_view bytes, const QString& folder,
                                   QStringList* refused = nullptr);

// True when an M3U file is an HLS playlist (a stream's segments, played as one station) rather
// than a list of songs: a line starts with an "#EXT-X-" tag. Told by content, never by name.
bool IsHlsPlaylist(std::string_view bytes);
