#include "app/mpris_service.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFileInfo>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <utility>

#include "app/mpris_adaptors.h"
#include "platform/tags/song_tags.h"
#include "platform/mci/song_address.h"
#include "playback/media_types.h"

namespace {

// Answers of the audio channel are plain decimal numbers; an empty one reads 0.
qint64 ToMs(QStringView text) { return text.toLongLong(); }

// Repeat one is "Track", repeat the list "Playlist"; sequential, and a stored mode that does
// nothing at a song's end, "None".
QString LoopOf(int playMode) {
  if (playMode == 1) return QStringLiteral("Track");
  if (playMode == 2) return QStringLiteral("Playlist");
  return QStringLiteral("None");
}

}  // namespace

MprisService::MprisService(CXQPlayerDlg* dlg, QObject* parent) : QObject(parent), m_dlg(dlg) {
  new MprisRootAdaptor(this);
  m_playerAdaptor = new MprisPlayerAdaptor(this);
}

MprisService::~MprisService() {
  if (!m_registered) return;
  if (m_dlg) disconnect(m_dlg, nullptr, this, nullptr);
  QDBusConnection bus = QDBusConnection::sessionBus();
  bus.unregisterObject(QString::fromLatin1(kObjectPath));
  if (QDBusConnectionInterface* daemon = bus.interface())
    daemon->unregisterService(QString::fromLatin1(kServiceName));
}

bool MprisService::Register() {
  if (m_registered || !m_dlg) return m_registered;
  // Without a session bus the connection is simply not connected; QtDBus prints nothing.
  QDBusConnection bus = QDBusConnection::sessionBus();
  QDBusConnectionInterface* daemon = bus.isConnected() ? bus.interface() : nullptr;
  if (!daemon) return false;
  const QString path = QString::fromLatin1(kObjectPath);
  if (!bus.registerObject(path, this, QDBusConnection::ExportAdaptors)) return false;
  // A newer copy takes the name over from one that is closing (the running copy is told to close
  // at start-up but not waited for); a copy never queues for the name.
  const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply = daemon->registerService(
      QString::fromLatin1(kServiceName), QDBusConnectionInterface::ReplaceExistingService,
      QDBusConnectionInterface::AllowReplacement);
  if (!reply.isValid() || reply.value() != QDBusConnectionInterface::ServiceRegistered) {
    bus.unregisterObject(path);
    return false;
  }
  m_registered = true;
  if (const std::optional<Published> now = Observe()) m_published = *now;
  connect(m_dlg, &CXQPlayerDlg::stateChanged, this, &MprisService::Refresh);
  connect(m_dlg, &CXQPlayerDlg::seeked, this, &MprisService::OnSeeked);
  return true;
}

QString MprisService::Query(QStringView item) const { return m_dlg->QuerySound(item); }

// A song whose file is still opening counts as open: it has a mode, though no length yet.
bool MprisService::SongIsOpen() const { return m_dlg && !Query(u"mode").isEmpty(); }

void MprisService::Raise() {
  if (!m_dlg) return;
  // The show/hide hotkey hides a shown window, so it is used only to show a hidden one.
  if (m_dlg->Snapshot().hidden || !m_dlg->isVisible()) m_dlg->RunAction(PlayerActionId::ShowHide);
  m_dlg->raise();
  m_dlg->activateWindow();
}

void MprisService::Quit() {
  if (!m_dlg) return;
  // After the reply has gone: the quit hotkey ends the dialog and with it the program.
  QMetaObject::invokeMethod(
      m_dlg,
      [dlg = m_dlg] {
        if (dlg) dlg->RunAction(PlayerActionId::Quit);
      },
      Qt::QueuedConnection);
}

void MprisService::PlayPause() {
  if (!m_dlg) return;
  m_dlg->RunAction(PlayerActionId::PlayPause);
}

// What the song does, not what was said of it: a song whose clock has not run yet still counts.
void MprisService::Play() {
  if (m_dlg && Query(u"mode") != u"playing" && CanPlay()) PlayPause();
}

void MprisService::Pause() {
  if (m_dlg && Query(u"mode") == u"playing") PlayPause();
}

void MprisService::Stop() {
  if (!m_dlg) return;
  m_dlg->RunAction(PlayerActionId::Stop);
}

void MprisService::Next() {
  if (!CanGoNext()) return;
  m_dlg->RunAction(PlayerActionId::NextSong);
}

void MprisService::Previous() {
  if (!CanGoPrevious()) return;
  m_dlg->RunAction(PlayerActionId::PreviousSong);
}

QString MprisService::OpenUri(const QString& uri) {
  if (IsSongAddress(uri)) {
    if (!m_dlg) return QStringLiteral("The player is closing");
    m_dlg->OpenFiles({uri});
    return {};
  }
  const QUrl url(uri, QUrl::StrictMode);
  if (!url.isValid() || url.scheme() != u"file" ||
      !(url.host().isEmpty() || url.host() == u"localhost")) {
    return QStringLiteral("Only local file:// URIs and http(s) addresses are opened");
  }
  QUrl local = url;
  local.setHost(QString());
  const QString path = local.toLocalFile();
  if (PlaylistKindOf(path) == PlaylistKind::None && !SongExtensions().contains(FileExtension(path)))
    return QStringLiteral("Not a song or playlist type the player takes: %1").arg(path);
  if (!QFileInfo(path).isFile()) return QStringLiteral("No such file: %1").arg(path);
  if (!m_dlg) return QStringLiteral("The player is closing");
  m_dlg->OpenFiles({path});
  return {};
}

void MprisService::Seek(qint64 offsetUs) {
  if (!SongIsOpen()) return;
  qint64 target = ToMs(Query(u"position")) + offsetUs / 1000;
  if (target < 0) target = 0;
  const QString length = Query(u"length");  // empty while the file still opens
  if (!length.isEmpty() && target > ToMs(length)) {  // past the end: as Next
    Next();
    return;
  }
  m_dlg->SeekTo(target);
}

void MprisService::SetPosition(const QDBusObjectPath& trackId, qint64 positionUs) {
  if (!m_dlg) return;
  const Track track = CurrentTrack(SongIsOpen(), ToMs(Query(u"length")));
  // A call for another song than the current one is stale and ignored, as is a place outside it.
  if (!track.open || trackId != TrackIdOf(track)) return;
  if (positionUs < 0 || positionUs > track.lengthMs * 1000) return;
  m_dlg->SeekTo(positionUs / 1000);
}

void MprisService::SetLoopStatus(const QString& loop) {
  if (!m_dlg) return;
  int target = 0;
  while (target < 3 && LoopOf(target) != loop) ++target;
  if (target < 3) m_dlg->SetPlayMode(target);
}

void MprisService::SetVolume(double volume) {
  if (!m_dlg || std::isnan(volume)) return;
  // Negative means silence; the channel cannot play louder than 1000.
  m_dlg->SetVolume(static_cast<int>(std::lround(std::clamp(volume, 0.0, 1.0) * 1000.0)));
}

MprisService::Track MprisService::CurrentTrack(bool open, qint64 lengthMs) const {
  if (!m_dlg || !open) return {};
  const PlayerSnapshot state = m_dlg->Snapshot();
  // The row may be gone: a cancelled open-file dialog empties the list while the song plays on.
  Track track;
  track.open = true;
  track.index = state.curIndex;
  track.path = state.curPath;
  track.title = state.title;
  track.tags = state.tags;
  track.lengthMs = lengthMs;
  if (state.stream.live) {
    // A station: named by itself and the title it sends; its position only grows.
    track.lengthMs = 0;
    track.station = QString::fromStdU16String(state.stream.station);
    track.streamTitle = QString::fromStdU16String(state.stream.title);
  }
  return track;
}


QDBusObjectPath MprisService::TrackIdOf(const Track& track) {
  if (!track.open)
    return QDBusObjectPath(QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack"));
  return QDBusObjectPath(QStringLiteral("/org/xqplayer/track/%1").arg(track.index));
}

QVariantMap MprisService::MetadataOf(const Track& track) {
  QVariantMap metadata;
  if (!track.open) return metadata;
  metadata.insert(QStringLiteral("mpris:trackid"), QVariant::fromValue(TrackIdOf(track)));
  const bool address = IsSongAddress(track.path);
  if (track.lengthMs > 0 || !address)
    metadata.insert(QStringLiteral("mpris:length"), qlonglong{track.lengthMs * 1000});
  if (!track.title.isEmpty()) metadata.insert(QStringLiteral("xesam:title"), track.title);
  metadata.insert(QStringLiteral("xesam:url"),
                  address ? ShownAddress(track.path)
                          : QUrl::fromLocalFile(QFileInfo(track.path).absoluteFilePath())
                                .toString(QUrl::FullyEncoded));
  if (address) {
    // A station as album and artist (its name, else its row), the title it plays as title.
    const QString station = track.station.isEmpty() ? track.title : track.station;
    if (!station.isEmpty()) {
      metadata.insert(QStringLiteral("xesam:album"), station);
      metadata.insert(QStringLiteral("xesam:artist"), QStringList{station});
    }
    if (!track.streamTitle.isEmpty())
      metadata.insert(QStringLiteral("xesam:title"), track.streamTitle);
    return metadata;
  }
  // The song's own tags name it better than its row, from the moment they have been read. The
  // channel's length stays: positions run against it; the header's length serves only while the
  // channel does not know one.
  const SongTags& tags = track.tags;
  if (!tags.title.isEmpty()) metadata.insert(QStringLiteral("xesam:title"), tags.title);
  // Names that may be several are lists, each name as the tags hold it.
  for (const auto& [key, names] : {std::pair{"xesam:artist", &tags.artists},
                                   std::pair{"xesam:albumArtist", &tags.albumArtists},
                                   std::pair{"xesam:genre", &tags.genres},
                                   std::pair{"xesam:composer", &tags.composers}}) {
    if (!names->isEmpty()) metadata.insert(QString::fromLatin1(key), *names);
  }
  if (!tags.album.isEmpty()) metadata.insert(QStringLiteral("xesam:album"), tags.album);
  if (tags.trackNumber > 0) metadata.insert(QStringLiteral("xesam:trackNumber"), tags.trackNumber);
  if (track.lengthMs <= 0 && tags.lengthMs > 0)
    metadata.insert(QStringLiteral("mpris:length"), qlonglong{tags.lengthMs * 1000});
  return metadata;
}

QVariantMap MprisService::Metadata() { return MetadataOf(Fresh().track); }

qint64 MprisService::Position() {
  if (!m_dlg) return 0;
  return ToMs(Query(u"position")) * 1000;
}

std::optional<MprisService::Published> MprisService::Observe() {
  if (!m_dlg) return std::nullopt;
  // How the song stands is the channel's to say, at this moment; the rest is the window's.
  const QString mode = Query(u"mode");
  const QString length = Query(u"length");
  if (!mode.isEmpty() && length.isEmpty()) return std::nullopt;  // a song still opening
  const bool open = !mode.isEmpty();
  const PlayerSnapshot state = m_dlg->Snapshot();
  Published now;
  now.track = CurrentTrack(open, ToMs(length));
  const QString song = open ? QString::number(now.track.index) + u'|' + now.track.path : QString();
  now.status = m_statusRule.Status(song, mode, ToMs(Query(u"position")), m_published.status);
  now.loop = LoopOf(state.playMode);
  // The channel's own volume while a song is open; otherwise the one the next song will get.
  now.volume = static_cast<double>(open ? ToMs(Query(u"volume")) : state.volume) / 1000.0;
  now.canGoNext = state.rows > 0;
  now.canPlay = state.rows > 0 || open;
  now.canPause = open;
  now.canSeek = open && state.stream.seekable;
  return now;
}

void MprisService::Refresh() {
  if (const std::optional<Published> now = Observe()) Publish(*now);
}

const MprisService::Published& MprisService::Fresh() {
  Refresh();
  return m_published;
}

void MprisService::OnSeeked(qint64 ms) {
  if (m_registered) emit m_playerAdaptor->Seeked(ms * 1000);
}

void MprisService::Publish(const Published& now) {
  QVariantMap changed;
  if (now.status != m_published.status)
    changed.insert(QStringLiteral("PlaybackStatus"), now.status);
  if (now.loop != m_published.loop) changed.insert(QStringLiteral("LoopStatus"), now.loop);
  if (now.volume != m_published.volume) changed.insert(QStringLiteral("Volume"), now.volume);
  // Tags that come after the song started change Metadata only where they add to it.
  if (!(now.track == m_published.track)) {
    QVariantMap metadata = MetadataOf(now.track);
    if (metadata != MetadataOf(m_published.track))
      changed.insert(QStringLiteral("Metadata"), std::move(metadata));
  }
  if (now.canGoNext != m_published.canGoNext) {
    changed.insert(QStringLiteral("CanGoNext"), now.canGoNext);
    changed.insert(QStringLiteral("CanGoPrevious"), now.canGoNext);
  }
  if (now.canPlay != m_published.canPlay) changed.insert(QStringLiteral("CanPlay"), now.canPlay);
  if (now.canPause != m_published.canPause)
    changed.insert(QStringLiteral("CanPause"), now.canPause);
  if (now.canSeek != m_published.canSeek) changed.insert(QStringLiteral("CanSeek"), now.canSeek);
  m_published = now;
  if (changed.isEmpty() || !m_registered) return;

  QDBusMessage signal = QDBusMessage::createSignal(
      QString::fromLatin1(kObjectPath), QStringLiteral("org.freedesktop.DBus.Properties"),
      QStringLiteral("PropertiesChanged"));
  signal << QStringLiteral("org.mpris.MediaPlayer2.Player") << changed << QStringList();
  QDBusConnection::sessionBus().send(signal);
}
