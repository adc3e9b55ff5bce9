#include "playback/session_store.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QUrl>

#include <string>

#include "platform/mci/song_address.h"
#include "platform/registry/atomic_file.h"
#include "platform/text/regular_file.h"
#include "platform/text/utf8.h"

Q_LOGGING_CATEGORY(lcSession, "xqplayer.session")

namespace {

constexpr char kListHeader[] = "#EXTM3U\n";
constexpr char kPlaceHeader[] = "xqplayer-session 1";
// Far above any list the player holds (100,000 songs of long paths are some 30 MiB).
constexpr size_t kReadLimit = size_t{256} << 20;

// A path as the player opens it: a relative one is taken from the working folder. An address
// stays an address.
QString AbsoluteSongPath(const QString& path) {
  return QDir::isAbsolutePath(path) || IsSongAddress(path) ? path : QFileInfo(path).absoluteFilePath();
}

// An address written on one line: what would cut or trim it is percent-encoded, as any player
// reading the list decodes it.
QString AddressText(const QString& address) {
  return QUrl(address, QUrl::TolerantMode).toString(QUrl::FullyEncoded);
}

// A path reads back the same from an M3U line unless a line break cuts it, the reader's trimming
// eats its ends, or it is not absolute; those are written as file: URIs.
QString EntryText(const QString& path) {
  if (IsSongAddress(path)) return AddressText(path);
  bool plain = path.startsWith(u'/') && path == path.trimmed();
  for (QChar c : path) plain = plain && c.unicode() >= 0x20 && c.unicode() != 0x7F;
  return plain ? path : QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
}

QString UriOf(const QString& path) {
  if (IsSongAddress(path)) return AddressText(path);
  return path.isEmpty() ? QString() : QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
}

// The place file's record of place within songs, rows without a path left out as in the list.
PlaceRecord RecordOf(const QList<PlaylistEntry>& songs, const SessionPlace& place) {
  PlaceRecord record;
  QString first, current;
  for (qsizetype i = 0; i < songs.size(); ++i) {
    if (songs[i].path.isEmpty()) continue;
    if (record.songs == 0) first = songs[i].path;
    if (i == place.index) {
      record.place = {record.songs, place.positionMs < 0 ? 0 : place.positionMs};
      current = songs[i].path;
    }
    ++record.songs;
  }
  record.path = AbsoluteSongPath(current.isEmpty() ? first : current);
  if (current.isEmpty()) record.place = {};
  if (record.songs == 0) record.path.clear();
  return record;
}

std::optional<QByteArray> ReadWhole(const QString& path) {
  std::string bytes;
  bool truncated = false;
  if (!ReadRegularFile(path, kReadLimit, &bytes, &truncated) || truncated) return std::nullopt;
  return QByteArray::fromStdString(bytes);
}

}  // namespace

QByteArray EncodeSessionList(const QList<PlaylistEntry>& songs) {
  QByteArray out(kListHeader);
  for (const PlaylistEntry& song : songs) {
    if (song.path.isEmpty()) continue;
    if (!song.title.isEmpty())
      out += "#EXTINF:-1," + song.title.simplified().toUtf8() + '\n';
    out += EntryText(AbsoluteSongPath(song.path)).toUtf8() + '\n';
  }
  return out;
}

std::optional<QList<PlaylistEntry>> DecodeSessionList(const QByteArray& bytes) {
  // A list cut short ends inside a line; one cut at a line end is caught by the place's count.
  if (!bytes.startsWith(kListHeader) || !bytes.endsWith('\n')) return std::nullopt;
  const std::string_view view(bytes.constData(), static_cast<size_t>(bytes.size()));
  if (!IsValidUtf8(view) || bytes.contains('\0')) return std::nullopt;
  return DecodeM3u(view, QStringLiteral("/"), true);
}

QByteArray EncodePlace(const PlaceRecord& record) {
  return QByteArray(kPlaceHeader) + '\n' + "songs " + QByteArray::number(record.songs) + '\n' +
         "index " + QByteArray::number(record.place.index) + '\n' + "position " +
         QByteArray::number(record.place.positionMs) + '\n' + "song " +
         UriOf(record.path).toUtf8() + '\n';
}

std::optional<PlaceRecord> DecodePlace(const QByteArray& bytes) {
  static const QRegularExpression form(QStringLiteral(
      "^xqplayer-session 1\\nsongs (\\d{1,9})\\nindex (\\d{1,9})\\nposition (\\d{1,15})\\n"
      "song ((?:file|https?):[!-~]+)?\\n\\z"));
  const std::string_view view(bytes.constData(), static_cast<size_t>(bytes.size()));
  if (!IsValidUtf8(view)) return std::nullopt;
  const QRegularExpressionMatch m = form.match(QString::fromUtf8(bytes));
  if (!m.hasMatch()) return std::nullopt;
  PlaceRecord record;
  record.songs = m.captured(1).toInt();
  record.place.index = m.captured(2).toInt();
  record.place.positionMs = m.captured(3).toLongLong();
  if (!m.captured(4).isEmpty()) {
    const QUrl url(m.captured(4), QUrl::StrictMode);
    if (!url.isValid()) return std::nullopt;
    record.path = url.isLocalFile() ? url.toLocalFile() : m.captured(4);
    if (record.path.isEmpty()) return std::nullopt;
  }
  // An empty list has no current song; any other has one of its own.
  if (record.songs == 0 ? (record.place.index != 0 || !record.path.isEmpty())
                        : (record.place.index >= record.songs || record.path.isEmpty()))
    return std::nullopt;
  return record;
}

SessionStore::SessionStore(QString folder) : m_folder(std::move(folder)) {}

QString SessionStore::DefaultFolder() {
  QString state = qEnvironmentVariable("XDG_STATE_HOME");
  // As for every XDG base folder, a relative path is invalid and ignored.
  if (!QDir::isAbsolutePath(state)) state = QDir::homePath() + QStringLiteral("/.local/state");
  return state + QStringLiteral("/xqplayer");
}

QString SessionStore::ListPath() const { return m_folder + QStringLiteral("/session.m3u8"); }

QString SessionStore::PlacePath() const { return m_folder + QStringLiteral("/session.place"); }

std::optional<Session> SessionStore::Load(QString* damage) {
  m_songs.clear();
  const bool hasList = QFileInfo::exists(ListPath());
  const bool hasPlace = QFileInfo::exists(PlacePath());
  if (!hasList && !hasPlace) return std::nullopt;
  if (!hasList || !hasPlace) {
    SetAside(hasList ? QStringLiteral("the list has no place beside it")
                     : QStringLiteral("the place has no list beside it"), damage);
    return std::nullopt;
  }
  const std::optional<QByteArray> listBytes = ReadWhole(ListPath());
  const std::optional<QByteArray> placeBytes = ReadWhole(PlacePath());
  std::optional<QList<PlaylistEntry>> songs;
  if (listBytes) songs = DecodeSessionList(*listBytes);
  std::optional<PlaceRecord> record;
  if (placeBytes) record = DecodePlace(*placeBytes);
  if (!songs || !record) {
    SetAside(songs ? QStringLiteral("the place cannot be read")
                   : QStringLiteral("the list cannot be read"),
             damage);
    return std::nullopt;
  }
  if (songs->size() != record->songs) {
    SetAside(QStringLiteral("the list holds %1 songs, the place speaks of %2")
                 .arg(songs->size()).arg(record->songs), damage);
    return std::nullopt;
  }
  Session session;
  session.songs = *songs;
  session.place = record->place;
  if (record->songs > 0 && session.songs[record->place.index].path != record->path) {
    qCInfo(lcSession) << "the current song is not at its row; starting from the list's start";
    session.place = {};
  }
  m_songs = session.songs;
  m_listStamp = StampOf(ListPath());
  return session;
}

bool SessionStore::SaveList(const QList<PlaylistEntry>& songs, const SessionPlace& place) {
  m_songs = songs;
  // The list first: a crash between the two leaves a place that disagrees with it, which the next
  // start notices.
  return WriteList() && SavePlace(place);
}

bool SessionStore::Write(const QString& path, const QByteArray& data, FileStamp* written) {
  QString error;
  const bool ok = ReplaceFileAtomically(path, data, &error, written);
  // Once per run of failures: a folder that cannot be written would otherwise be logged every
  // 10 s of playing.
  if (!ok && !m_failing) qCWarning(lcSession) << "cannot write" << path << error;
  m_failing = !ok;
  return ok;
}

bool SessionStore::SavePlace(const SessionPlace& place) {
  if (!(StampOf(ListPath()) == m_listStamp) && !WriteList()) return false;
  return Write(PlacePath(), EncodePlace(RecordOf(m_songs, place)));
}

bool SessionStore::WriteList() {
  QDir().mkpath(m_folder);
  FileStamp written;
  m_listStamp.reset();
  if (!Write(ListPath(), EncodeSessionList(m_songs), &written)) return false;
  m_listStamp = written;
  return true;
}

void SessionStore::SetAside(const QString& reason, QString* damage) {
  if (damage) *damage = reason;
  const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss-zzz"));
  for (const QString& path : {ListPath(), PlacePath()}) {
    if (!QFileInfo::exists(path)) continue;
    const QString aside = path + QStringLiteral(".broken-") + stamp;
    if (QFile::rename(path, aside)) {
      qCWarning(lcSession).noquote() << "last session not brought back:" << reason << "- moved"
                                     << path << "to" << aside;
    } else {
      qCWarning(lcSession).noquote() << "last session not brought back:" << reason
                                     << "- cannot move" << path << "aside; removing it";
      QFile::remove(path);
    }
    // Older copies go: a session damaged at every start (a full disk, say) would pile them up.
    const QFileInfo file(path);
    QStringList copies = QDir(file.absolutePath())
                             .entryList({file.fileName() + QStringLiteral(".broken-*")}, QDir::Files,
                                        QDir::Name | QDir::Reversed);
    for (qsizetype i = kBrokenCopiesKept; i < copies.size(); ++i)
      QFile::remove(file.absolutePath() + u'/' + copies[i]);
  }
}
