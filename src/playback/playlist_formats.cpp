#include "playback/playlist_formats.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

#include <map>

#include "platform/mci/song_address.h"
#include "platform/text/code_page.h"
#include "platform/text/regular_file.h"
#include "platform/text/utf8.h"

bool ReadPlaylistBytes(const QString& path, std::string* bytes) {
  bool truncated = false;
  if (!ReadRegularFile(path, kPlaylistReadLimit, bytes, &truncated)) return false;
  if (truncated) bytes->resize(bytes->rfind('\n') == std::string::npos ? 0 : bytes->rfind('\n') + 1);
  return true;
}

namespace {

QString DecodeText(std::string_view bytes, bool utf8Only) {
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  return utf8Only || IsValidUtf8(bytes) ? DecodeUtf8(bytes) : DecodeAnsi(bytes);
}

// A relative path from the playlist's folder. '\' separates folders as '/' does (playlists written
// on Windows use it), unless a file of that name exists as written: on Linux '\' may be part of a
// name.
QString FromFolder(const QString& relative, const QString& folder) {
  const QString asWritten = QDir::cleanPath(folder + u'/' + relative);
  if (!relative.contains(u'\\') || QFileInfo::exists(asWritten)) return asWritten;
  return QDir::cleanPath(folder + u'/' + QString(relative).replace(u'\\', u'/'));
}

// An entry as the player opens it: file: URIs decoded, relative paths (also in a file: URI) taken
// from the playlist's folder, http and https addresses as written. Empty for what is not played:
// a file: URI of another host, an address of another scheme (added to *refused when given).
QString ResolveEntry(const QString& entry, const QString& folder, QStringList* refused) {
  if (entry.startsWith(QStringLiteral("file:"), Qt::CaseInsensitive)) {
    QUrl url(entry);
    if (!url.isValid() || !(url.host().isEmpty() || url.host() == u"localhost")) return {};
    url.setHost(QString());  // toLocalFile would make file://localhost/a a network path
    const QString local = url.toLocalFile();
    if (local.isEmpty() || local.startsWith(u'/')) return local;
    return IsSongAddress(folder) ? QString() : FromFolder(local, folder);
  }
  switch (SongSourceOf(entry)) {
    case SongSource::Address: return entry;
    case SongSource::Refused:
      if (refused) refused->push_back(entry);
      return {};
    case SongSource::Path: break;
  }
  if (QDir::isAbsolutePath(entry)) return entry;
  // A list fetched from the network names its songs relative to its own address.
  if (IsSongAddress(folder)) return QUrl(folder).resolved(QUrl(entry)).toString();
  return FromFolder(entry, folder);
}

// The title of an #EXTINF line: what follows its first comma outside double quotes.
QString ExtinfTitle(const QString& line) {
  bool quoted = false;
  for (qsizetype i = 0; i < line.size(); ++i) {
    if (line[i] == u'"') quoted = !quoted;
    if (line[i] == u',' && !quoted) return line.mid(i + 1).trimmed();
  }
  return {};
}

const QRegularExpression& LineBreaks() {
  static const QRegularExpression breaks(QStringLiteral("\r\n|\n|\r"));
  return breaks;
}

}  // namespace

QList<PlaylistEntry> DecodeM3u(std::string_view bytes, const QString& folder, bool utf8Only,
                              QStringList* refused) {
  QList<PlaylistEntry> entries;
  QString title;
  for (const QString& raw : DecodeText(bytes, utf8Only).split(LineBreaks())) {
    const QString line = raw.trimmed();
    if (line.isEmpty()) continue;
    if (line.startsWith(u'#')) {
      if (line.startsWith(QStringLiteral("#EXTINF:"), Qt::CaseInsensitive)) title = ExtinfTitle(line);
      continue;
    }
    const QString path = ResolveEntry(line, folder, refused);
    if (!path.isEmpty()) entries.push_back({path, title});
    title.clear();
  }
  return entries;
}

QList<PlaylistEntry> DecodePls(std::string_view bytes, const QString& folder, QStringList* refused) {
  static const QRegularExpression key(QStringLiteral("^(File|Title)(\\d+)$"),
                                      QRegularExpression::CaseInsensitiveOption);
  std::map<qulonglong, PlaylistEntry> byNumber;
  for (const QString& raw : DecodeText(bytes, false).split(LineBreaks())) {
    const QString line = raw.trimmed();
    const qsizetype equals = line.indexOf(u'=');
    if (equals <= 0) continue;
    const QRegularExpressionMatch match = key.match(line.left(equals).trimmed());
    if (!match.hasMatch()) continue;
    const qulonglong number = match.captured(2).toULongLong();
    const QString value = line.mid(equals + 1).trimmed();
    if (match.captured(1).compare(QStringLiteral("File"), Qt::CaseInsensitive) == 0) {
      byNumber[number].path = ResolveEntry(value, folder, refused);
    } else {
      byNumber[number].title = value;
    }
  }
  QList<PlaylistEntry> entries;
  for (const auto& [number, entry] : byNumber) {
    if (!entry.path.isEmpty()) entries.push_back(entry);
  }
  return entries;
}

QList<PlaylistEntry> DecodePlaylist(PlaylistKind kind, std::string_view bytes, const QString& folder,
                                   QStringList* refused) {
  switch (kind) {
    case PlaylistKind::M3u: return DecodeM3u(bytes, folder, false, refused);
    case PlaylistKind::M3u8: return DecodeM3u(bytes, folder, true, refused);
    case PlaylistKind::Pls: return DecodePls(bytes, folder, refused);
    case PlaylistKind::Xq:
    case PlaylistKind::None: break;
  }
  return {};
}

bool IsHlsPlaylist(std::string_view bytes) {
  // Every media or master playlist of HLS carries tags of its own (#EXT-X-TARGETDURATION in a
  // media playlist, #EXT-X-STREAM-INF in a master one); a list of songs has none.
  for (size_t at = bytes.find("#EXT-X-"); at != std::string_view::npos;
       at = bytes.find("#EXT-X-", at + 1)) {
    if (at == 0 || bytes[at - 1] == '\n' || bytes[at - 1] == '\r') return true;
  }
  return false;
}
