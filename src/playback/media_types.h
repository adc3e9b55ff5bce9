// The kinds of files the player takes: songs by their file name's extension, and playlist files.
// Pure functions; one table feeds the open-file dialog, the command line and the media interface.
#pragma once

#include <QString>
#include <QStringList>

enum class PlaylistKind { None, Xq, M3u, M3u8, Pls };

// The extension of the file name part of path (after its last '/'), lower case, without the dot;
// empty when the name has no dot.
QString FileExtension(const QString& path);

// Song types beyond MP3, WMA and WAV, as lower-case extensions: "flac", "ogg", "oga", "opus",
// "m4a", "aac". Their row text and lyric path go by the extension.
const QStringList& NamedSongExtensions();

// Every song extension the player offers: "mp3", "wma", "wav", then NamedSongExtensions().
const QStringList& SongExtensions();

// What a path is read as. A name ending in ".xq", in that case, is an .xq playlist file; a name
// ending in .m3u, .m3u8 or .pls (any case) is that playlist kind; anything else is a song.
PlaylistKind PlaylistKindOf(const QString& path);

// The lyric file of a song: for the named song types the extension is replaced by "lrc"
// ("a.flac" → "a.lrc"); for any other path its last three characters are.
QString LyricPathOf(const QString& songPath);

// The MIME types of the songs and playlists the player takes, for the desktop and media interface.
const QStringList& SupportedMimeTypes();
