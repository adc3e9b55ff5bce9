#include "platform/mpris/mpris_service.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFileInfo>
#include <QListWidget>
#include <QPushButton>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "app/xqplayer_dlg.h"
#include "platform/mpris/mpris_adaptors.h"
#include "platform/registry/registry_store.h"
#include "res/resources.h"

namespace {

constexpr unsigned kAnswerLen = 256;
// A position further than this from where the clock says it should be was moved by a seek.
constexpr qint64 kSeekToleranceMs = 1000;
// The hotkey actions that quit the player and show or hide its window.
constexpr unsigned kHotkeyQuit = 6;
constexpr unsigned kHotkeyShowHide = 9;

const QString kPlaying = QStringLiteral("Playing");
const QString kPaused = QStringLiteral("Paused");
const QString kStopped = QStringLiteral("Stopped");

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
  if (dlg) m_playButton = qobject_cast<QPushButton*>(dlg->GetDlgItem(IDC_PLAY));
}

MprisService::~MprisService() {
  if (!m_registered) return;
  if (m_dlg) m_dlg->m_afterTick = nullptr;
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

  TakeSnapshot();
  const bool open = SongIsOpen();
  m_published.status = PlaybackStatus();
  m_published.loop = LoopStatus();
  m_published.volume = VolumeOf(open);
  m_published.track = CurrentTrack(open, ToMs(Query("status sound length")));
  m_published.canGoNext = CanGoNext();
  m_published.canPlay = CanPlay();
  m_published.canPause = m_published.canSeek = open;
  m_dlg->m_afterTick = [this] { AfterTick(); };
  return true;
}

QString MprisService::Query(const char* command) const {
  char16_t answer[kAnswerLen] = {};
  m_dlg->SendMci(QString::fromLatin1(command), answer, kAnswerLen);
  return QString::fromUtf16(answer);
}

bool MprisService::SongIsOpen() const { return m_dlg && !Query("status sound length").isEmpty(); }

QString MprisService::StatusFromMode(const QString& mode, bool open) const {
  if (!open) return kStopped;
  if (mode == QLatin1String("playing")) return kPlaying;
  if (mode == QLatin1String("paused")) return kPaused;
  return kStopped;
}

void MprisService::Raise() {
  if (!m_dlg) return;
  // The show/hide hotkey hides a shown window, so it is used only to show a hidden one.
  if (m_dlg->m_hidden != 0 || !m_dlg->isVisible()) m_dlg->OnHotkey(kHotkeyShowHide);
  m_dlg->raise();
  m_dlg->activateWindow();
}

void MprisService::Quit() {
  if (!m_dlg) return;
  // After the reply has gone: the quit hotkey ends the dialog and with it the program.
  QMetaObject::invokeMethod(
      m_dlg,
      [dlg = m_dlg] {
        if (dlg) dlg->OnHotkey(kHotkeyQuit);
      },
      Qt::QueuedConnection);
}

void MprisService::PlayPause() {
  if (!m_dlg) return;
  m_dlg->OnPlayPause();
  m_refreshStatus = true;
}

void MprisService::Play() {
  if (m_dlg && PlaybackStatus() != kPlaying && CanPlay()) PlayPause();
}

void MprisService::Pause() {
  if (m_dlg && PlaybackStatus() == kPlaying) PlayPause();
}

void MprisService::Stop() {
  if (!m_dlg) return;
  m_dlg->OnStop();
  m_refreshStatus = true;
}

void MprisService::Next() {
  if (!CanGoNext()) return;
  m_dlg->OnNextSong();
  m_refreshStatus = true;
}

void MprisService::Previous() {
  if (!CanGoPrevious()) return;
  m_dlg->OnPrevSong();
  m_refreshStatus = true;
}

namespace {

// Seek as rewind and fast forward do: a seek, then play.
void SeekAndPlay(CXQPlayerDlg* dlg, qint64 targetMs) {
  dlg->SendMci(QStringLiteral("seek sound to %1").arg(targetMs));
  dlg->SendMci(QStringLiteral("play sound"));
}

}  // namespace

void MprisService::Seek(qint64 offsetUs) {
  if (!SongIsOpen()) return;
  qint64 target = ToMs(Query("status sound position")) + offsetUs / 1000;
  if (target < 0) target = 0;
  if (target > ToMs(Query("status sound length"))) {  // past the end: as Next
    Next();
    return;
  }
  SeekAndPlay(m_dlg, target);
  m_seekRequested = m_refreshStatus = true;
}

void MprisService::SetPosition(const QDBusObjectPath& trackId, qint64 positionUs) {
  if (!m_dlg) return;
  const QString length = Query("status sound length");
  const Track track = CurrentTrack(!length.isEmpty(), ToMs(length));
  // A call for another song than the current one is stale and ignored, as is a place outside it.
  if (!track.open || trackId != TrackIdOf(track)) return;
  if (positionUs < 0 || positionUs > track.lengthMs * 1000) return;
  SeekAndPlay(m_dlg, positionUs / 1000);
  m_seekRequested = m_refreshStatus = true;
}

QString MprisService::PlaybackStatus() {
  if (!SongIsOpen()) return kStopped;
  return StatusFromMode(Query("status sound mode"), true);
}

QString MprisService::LoopStatus() const { return LoopOf(m_dlg ? m_dlg->m_playMode : 0); }

void MprisService::SetLoopStatus(const QString& loop) {
  if (!m_dlg) return;
  int target = 0;
  while (target < 3 && LoopOf(target) != loop) ++target;
  if (target == 3 || target == m_dlg->m_playMode) return;
  // One press of the play-mode button from the mode before the target: the handler sets the
  // mode, speaks its name once, sets the caption and stores it.
  m_dlg->m_playMode = (target + 2) % 3;
  m_dlg->OnPlayMode();
}

double MprisService::VolumeOf(bool open) const {
  if (!m_dlg) return 0;
  // The channel's own volume while a song is open; otherwise the one the next song will get.
  const qint64 volume = open ? ToMs(Query("status sound volume")) : m_dlg->m_volume;
  return static_cast<double>(volume) / 1000.0;
}

double MprisService::Volume() { return VolumeOf(SongIsOpen()); }

void MprisService::SetVolume(double volume) {
  if (!m_dlg || std::isnan(volume)) return;
  // Negative means silence; the channel cannot play louder than 1000.
  const int value = static_cast<int>(std::lround(std::clamp(volume, 0.0, 1.0) * 1000.0));
  m_dlg->m_volume = value;
  m_dlg->SendMci(QStringLiteral("setaudio sound volume to %1").arg(value));
  WriteRegInt(QStringLiteral("Volume"), value);
}

MprisService::Track MprisService::CurrentTrack(bool open, qint64 lengthMs) const {
  Track track;
  if (!m_dlg || !open) return track;
  track.open = true;
  track.index = m_dlg->m_curIndex;
  track.path = m_dlg->m_curPath;
  track.lengthMs = lengthMs;
  // The row may be gone: a cancelled open-file dialog empties the list while the song plays on.
  if (QListWidgetItem* row = m_dlg->m_list ? m_dlg->m_list->item(track.index) : nullptr)
    track.title = row->text();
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
  metadata.insert(QStringLiteral("mpris:length"), qlonglong{track.lengthMs * 1000});
  if (!track.title.isEmpty()) metadata.insert(QStringLiteral("xesam:title"), track.title);
  metadata.insert(
      QStringLiteral("xesam:url"),
      QUrl::fromLocalFile(QFileInfo(track.path).absoluteFilePath()).toString(QUrl::FullyEncoded));
  return metadata;
}

QVariantMap MprisService::Metadata() {
  if (!m_dlg) return {};
  const QString length = Query("status sound length");
  return MetadataOf(CurrentTrack(!length.isEmpty(), ToMs(length)));
}

qint64 MprisService::Position() {
  if (!m_dlg) return 0;
  return ToMs(Query("status sound position")) * 1000;
}

bool MprisService::CanGoNext() const {
  return m_dlg && m_dlg->m_list && m_dlg->m_list->count() > 0;
}

bool MprisService::CanPlay() { return CanGoNext() || SongIsOpen(); }

bool MprisService::CanPause() { return SongIsOpen(); }

bool MprisService::CanSeek() { return SongIsOpen(); }

void MprisService::TakeSnapshot() {
  m_position = m_dlg->m_mciBuf;
  m_length = g_lengthBuf;
  m_caption = m_playButton ? m_playButton->text() : QString();
  m_curIndex = m_dlg->m_curIndex;
  m_curPath = m_dlg->m_curPath;
  m_playMode = m_dlg->m_playMode;
  m_volume = m_dlg->m_volume;
  m_rows = m_dlg->m_list ? m_dlg->m_list->count() : 0;
  m_positionMs = ToMs(QStringView(m_position));
  m_positionClock.start();
}

void MprisService::AfterTick() {
  CXQPlayerDlg* dlg = m_dlg;
  if (!dlg) return;
  // The tick has just polled the channel: m_mciBuf holds the position, g_lengthBuf the length.
  const std::u16string_view position(dlg->m_mciBuf);
  const std::u16string_view length(g_lengthBuf);
  const QString caption = m_playButton ? m_playButton->text() : QString();
  const int rows = dlg->m_list ? dlg->m_list->count() : 0;

  const bool positionMoved = position != m_position;
  const bool lengthChanged = length != m_length;
  const bool captionChanged = caption != m_caption;
  const bool trackChanged = lengthChanged || dlg->m_curIndex != m_curIndex ||
                            dlg->m_curPath != m_curPath || rows != m_rows;
  const bool volumeChanged = lengthChanged || dlg->m_volume != m_volume;
  const bool modeChanged = dlg->m_playMode != m_playMode;
  const bool playing = m_published.status == kPlaying;
  // The cheap path: a song that stands still, nothing pressed.
  if (!playing && !positionMoved && !trackChanged && !captionChanged && !volumeChanged &&
      !modeChanged && !m_refreshStatus && !m_seekRequested)
    return;

  bool jumped = false;
  if (positionMoved) {
    const qint64 positionMs = ToMs(QStringView(position));
    const qint64 expected = m_positionMs + (playing ? m_positionClock.elapsed() : 0);
    jumped = std::abs(positionMs - expected) > kSeekToleranceMs;
    m_position.assign(position);
    m_positionMs = positionMs;
    m_positionClock.restart();
  }
  m_length.assign(length);
  m_caption = caption;
  m_curIndex = dlg->m_curIndex;
  m_curPath = dlg->m_curPath;
  m_playMode = dlg->m_playMode;
  m_volume = dlg->m_volume;
  m_rows = rows;

  const bool open = !length.empty();
  Published now = m_published;
  // The mode is asked for only when it may have changed: a playing song whose position stood
  // still, a still one whose position moved, a jump, the end, a new song, a caption, a command.
  if (!open) {
    now.status = kStopped;
  } else if (lengthChanged || captionChanged || jumped || playing != positionMoved ||
             position == length || m_refreshStatus) {
    now.status = StatusFromMode(Query("status sound mode"), true);
  }
  now.loop = LoopOf(dlg->m_playMode);
  if (trackChanged) now.track = CurrentTrack(open, ToMs(QStringView(length)));
  if (volumeChanged) now.volume = VolumeOf(open);
  now.canGoNext = rows > 0;
  now.canPlay = rows > 0 || open;
  now.canPause = now.canSeek = open;

  const bool sameSong = open && now.track == m_published.track;
  Publish(now);
  if (sameSong && (jumped || m_seekRequested)) emit m_playerAdaptor->Seeked(m_positionMs * 1000);
  m_refreshStatus = m_seekRequested = false;
}

void MprisService::Publish(const Published& now) {
  QVariantMap changed;
  if (now.status != m_published.status)
    changed.insert(QStringLiteral("PlaybackStatus"), now.status);
  if (now.loop != m_published.loop) changed.insert(QStringLiteral("LoopStatus"), now.loop);
  if (now.volume != m_published.volume) changed.insert(QStringLiteral("Volume"), now.volume);
  if (!(now.track == m_published.track))
    changed.insert(QStringLiteral("Metadata"), MetadataOf(now.track));
  if (now.canGoNext != m_published.canGoNext) {
    changed.insert(QStringLiteral("CanGoNext"), now.canGoNext);
    changed.insert(QStringLiteral("CanGoPrevious"), now.canGoNext);
  }
  if (now.canPlay != m_published.canPlay) changed.insert(QStringLiteral("CanPlay"), now.canPlay);
  if (now.canPause != m_published.canPause)
    changed.insert(QStringLiteral("CanPause"), now.canPause);
  if (now.canSeek != m_published.canSeek) changed.insert(QStringLiteral("CanSeek"), now.canSeek);
  m_published = now;
  if (changed.isEmpty()) return;

  QDBusMessage signal = QDBusMessage::createSignal(
      QString::fromLatin1(kObjectPath), QStringLiteral("org.freedesktop.DBus.Properties"),
      QStringLiteral("PropertiesChanged"));
  signal << QStringLiteral("org.mpris.MediaPlayer2.Player") << changed << QStringList();
  QDBusConnection::sessionBus().send(signal);
}
