// What the audio channel takes as a song: a local path, or an address on the network (http and
// https, played through GStreamer's own sources). Pure functions, any thread.
#pragma once

#include <QString>

enum class SongSource {
  Path,     // a local path (absolute or relative), or a file: URI, which is a path like any
  Address,  // an http:// or https:// address: a station or a song on a web server
  Refused,  // an address of another scheme (ftp://, smb://, rtsp://...): not played
};

// How entry is read. A scheme counts only when "://" follows it (a file name may hold a colon);
// file: in any form is a path, whatever it names.
SongSource SongSourceOf(const QString& entry);

inline bool IsSongAddress(const QString& entry) { return SongSourceOf(entry) == SongSource::Address; }

// The scheme of a refused entry, lower case ("ftp"); empty for paths and addresses.
QString RefusedScheme(const QString& entry);

// An address as it may be said, shown and logged: scheme, host, port and path, without the user
// name, password, query and fragment, cut to kShownAddressMax characters with "…". Any other
// text comes back unchanged.
QString ShownAddress(const QString& entry);
constexpr qsizetype kShownAddressMax = 120;

// The list's text for an address: its host and path as ShownAddress gives them, without the
// scheme and a trailing '/'.
QString AddressRowText(const QString& address);
