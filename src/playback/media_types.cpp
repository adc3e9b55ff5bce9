/*
 * Classifies paths by the text of their names alone, without asking the disk. FileExtension
 * supplies the lower-case ending that playlist detection and lyric paths compare. The tables are
 * function-local statics, built on first call and returned by reference.
 */
#include "playback/media_types.h"

#include <algorithm>

QString FileExtension(const QString& path) {
  // lastIndexOf answers -1 when a separator is absent, so a bare name starts at 0 and is kept
  // whole.
  const QString name = path.mid(std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\')) + 1);
  const qsizetype dot = name.lastIndexOf(u'.');
  return dot < 0 ? QString() : name.mid(dot + 1).toLower();
}

const QStringList& NamedSongExtensions() {
  static const QStringList extensions = {"flac", "ogg", "oga", "opus", "m4a", "aac"};
  return extensions;
}

const QStringList& SongExtensions() {
  static const QStringList extensions = QStringList{"mp3", "wma", "wav"} + NamedSongExtensions();
  return extensions;
}

PlaylistKind PlaylistKindOf(const QString& path) {
  // Only the name's end counts: a song under ~/.xq-cache/ is a song.
  if (path.endsWith(QStringLiteral(".xq"))) return PlaylistKind::Xq;
  // Reached by "A.XQ" too, which matches nothing below and so counts as a song.
  const QString extension = FileExtension(path);
  if (extension == u"m3u") return PlaylistKind::M3u;
  if (extension == u"m3u8") return PlaylistKind::M3u8;
  if (extension == u"pls") return PlaylistKind::Pls;
  return PlaylistKind::None;
}

QString LyricPathOf(const QString& songPath) {
  const QString extension = FileExtension(songPath);
  if (!extension.isEmpty() && NamedSongExtensions().contains(extension)) {
    // Only the extension is cut, the dot stays: "a.opus" keeps "a.".
    return songPath.left(songPath.size() - extension.size()) + QStringLiteral("lrc");
  }
  // Suits three-letter endings: "a.mp3" keeps "a.".
  return songPath.left(songPath.size() - 3) + QStringLiteral("lrc");
}

const QStringList& SupportedMimeTypes() {
  static const QStringList types = {
      "audio/mpeg",        "audio/x-ms-wma",  "audio/x-wav",     "audio/wav",
      "audio/flac",        "audio/x-flac",    "audio/ogg",       "audio/x-vorbis+ogg",
      "audio/x-opus+ogg",  "audio/opus",      "audio/mp4",       "audio/x-m4a",
      "audio/aac",         "audio/x-aac",     "audio/x-mpegurl", "audio/mpegurl",
      "application/vnd.apple.mpegurl", "audio/x-scpls",
  };
  return types;
}
