/*
 * Hands D-Bus calls and property reads on to the MprisService each adaptor was built with, keeping
 * no player state here. Replies come straight from the service's return values, except in OpenUri,
 * which turns a refusal text into a D-Bus error.
 */
#include "app/mpris_adaptors.h"

#include <QDBusConnection>
#include <QDBusError>

#include "app/mpris_service.h"
#include "playback/media_types.h"

// The service becomes the QObject parent, which is how registering it with ExportAdaptors finds
// this adaptor, and it also deletes it.
MprisRootAdaptor::MprisRootAdaptor(MprisService* service)
    : QDBusAbstractAdaptor(service), m_service(service) {}

void MprisRootAdaptor::Raise() { m_service->Raise(); }
void MprisRootAdaptor::Quit() { m_service->Quit(); }

// The leading :: picks the free function; without it the name would resolve to this member and
// recurse without end.
QStringList MprisRootAdaptor::SupportedMimeTypes() const { return ::SupportedMimeTypes(); }

MprisPlayerAdaptor::MprisPlayerAdaptor(MprisService* service)
    : QDBusAbstractAdaptor(service), m_service(service) {}

// Not a plain read: the service observes the player first and may send PropertiesChanged before
// this value is returned.
QString MprisPlayerAdaptor::PlaybackStatus() const { return m_service->PlaybackStatus(); }
QString MprisPlayerAdaptor::LoopStatus() const { return m_service->LoopStatus(); }
void MprisPlayerAdaptor::SetLoopStatus(const QString& loop) { m_service->SetLoopStatus(loop); }
QVariantMap MprisPlayerAdaptor::Metadata() const { return m_service->Metadata(); }
double MprisPlayerAdaptor::Volume() const { return m_service->Volume(); }
void MprisPlayerAdaptor::SetVolume(double volume) { m_service->SetVolume(volume); }
qlonglong MprisPlayerAdaptor::Position() const { return m_service->Position(); }
bool MprisPlayerAdaptor::CanGoNext() const { return m_service->CanGoNext(); }
bool MprisPlayerAdaptor::CanGoPrevious() const { return m_service->CanGoPrevious(); }
bool MprisPlayerAdaptor::CanPlay() const { return m_service->CanPlay(); }
bool MprisPlayerAdaptor::CanPause() const { return m_service->CanPause(); }
bool MprisPlayerAdaptor::CanSeek() const { return m_service->CanSeek(); }

void MprisPlayerAdaptor::Next() { m_service->Next(); }
void MprisPlayerAdaptor::Previous() { m_service->Previous(); }
void MprisPlayerAdaptor::Pause() { m_service->Pause(); }
void MprisPlayerAdaptor::PlayPause() { m_service->PlayPause(); }
void MprisPlayerAdaptor::Stop() { m_service->Stop(); }
void MprisPlayerAdaptor::Play() { m_service->Play(); }
void MprisPlayerAdaptor::Seek(qlonglong Offset) { m_service->Seek(Offset); }
void MprisPlayerAdaptor::SetPosition(const QDBusObjectPath& TrackId, qlonglong Position) {
  m_service->SetPosition(TrackId, Position);
}

void MprisPlayerAdaptor::OpenUri(const QString& Uri, const QDBusMessage& message) {
  // An empty string means the file or address was taken, and QtDBus then sends its usual empty
  // reply.
  const QString error = m_service->OpenUri(Uri);
  if (error.isEmpty()) return;
  // QtDBus sends an empty reply after the slot unless the reply is taken over.
  message.setDelayedReply(true);
  // Built from the call's own message, so the error reaches the caller that is waiting for it.
  QDBusConnection::sessionBus().send(message.createErrorReply(QDBusError::InvalidArgs, error));
}
