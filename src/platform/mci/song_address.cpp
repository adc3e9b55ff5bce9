/*
 * Sorts a song entry by its scheme and makes texts of it that are fit to show. SchemeOf feeds
 * SongSourceOf, whose verdict the other functions build on, so a change to the accepted schemes
 * belongs there alone.
 */
#include "platform/mci/song_address.h"

#include <QRegularExpression>
#include <QUrl>

namespace {

// The scheme when entry starts "<scheme>://", lower case; else empty.
QString SchemeOf(const QString& entry) {
  static const QRegularExpression scheme(QStringLiteral("^([A-Za-z][A-Za-z0-9+.-]*)://"));
  const QRegularExpressionMatch match = scheme.match(entry);
  return match.hasMatch() ? match.captured(1).toLower() : QString();
}

}  // namespace

SongSource SongSourceOf(const QString& entry) {
  const QString scheme = SchemeOf(entry);
  // "file:/x" and "12:30.mp3" lack "://", so their scheme is empty and they count as paths.
  if (scheme.isEmpty() || scheme == u"file") return SongSource::Path;
  if (scheme == u"http" || scheme == u"https") return SongSource::Address;
  return SongSource::Refused;
}

QString RefusedScheme(const QString& entry) {
  return SongSourceOf(entry) == SongSource::Refused ? SchemeOf(entry) : QString();
}

QString ShownAddress(const QString& entry) {
  // Paths return here uncut; refused entries go on and are stripped like network addresses.
  if (SongSourceOf(entry) == SongSource::Path) return entry;
  const QUrl url(entry, QUrl::TolerantMode);
  QString shown;
  if (url.isValid() && !url.host().isEmpty()) {
    shown = url.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment |
                         QUrl::PrettyDecoded);
  } else {
    // Not an address Qt can read: only what is surely no secret, the scheme.
    shown = SchemeOf(entry) + QStringLiteral("://…");
  }
  // One place is kept for the ellipsis: 119 characters and "…" make 120.
  if (shown.size() > kShownAddressMax) shown = shown.left(kShownAddressMax - 1) + u'…';
  return shown;
}

QString AddressRowText(const QString& address) {
  QString text = ShownAddress(address);
  const qsizetype start = text.indexOf(QStringLiteral("://"));
  if (start >= 0) text.remove(0, start + 3);
  if (text.endsWith(u'/')) text.chop(1);
  return text;
}
