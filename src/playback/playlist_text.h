// The playlist file format and the row text of a song. Pure functions.
#pragma once

#include <QString>
#include <QStringList>

#include <string_view>

// The lines of a playlist file, one song path each, in file order. A line ends at LF; a CR right
// before the LF is dropped, any other CR stays; the last line needs no line end; an empty line is
// an empty entry. A UTF-8 byte-order mark at the start is skipped. A line that is valid UTF-8 is
// decoded as UTF-8 (so ASCII lines come out byte for byte), any other line in the ANSI code page.
QStringList DecodePlaylistLines(std::string_view bytes);

// The list's text for a song chosen by name: the file name after the last '/' or '\'; for the
// named song types (NamedSongExtensions) less its extension with the dot, for any other name less
// its last four characters (.mp3, .wma, .wav), empty for a name of four characters or fewer. An
// http(s) address is shown by its host and path (AddressRowText), never with its secrets.
QString SongRowText(const QString& path);
