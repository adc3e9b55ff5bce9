/*
 * OnReply, OnResponse, Cancel and the deadline timer end the request through Finish, whose first
 * caller gets true and later ones false, so at most one of them reports. Send stores the service
 * name and callbacks, subscribes, starts the timer and only then makes the call; OnReply then
 * either reports an error or moves the subscription to another path. Nothing resets m_done, so an
 * object carries one request.
 */
#include "app/portal_request.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>

namespace {

const QString kRequestInterface = QStringLiteral("org.freedesktop.portal.Request");
const QString kResponse = QStringLiteral("Response");

// How long the method's own reply may take; the Response has the request's deadline.
constexpr int kReplyMs = 3000;

}  // namespace

QString PortalRequest::DesktopPath() { return QStringLiteral("/org/freedesktop/portal/desktop"); }

QString PortalRequest::HandleOf(const QVariant& value) {
  // toString gives an empty string for a variant holding an object path, so that type is unwrapped
  // first.
  if (value.metaType() == QMetaType::fromType<QDBusObjectPath>())
    return value.value<QDBusObjectPath>().path();
  return value.toString();
}

PortalRequest::PortalRequest(QDBusConnection bus, QObject* parent)
    : QObject(parent), m_bus(std::move(bus)) {
  m_deadline.setSingleShot(true);
  connect(&m_deadline, &QTimer::timeout, this, [this] {
    if (!Finish()) return;
    if (m_failed) m_failed(QStringLiteral("the portal did not answer %1 in time").arg(m_method));
  });
}

PortalRequest::~PortalRequest() {
  m_deadline.stop();
  StopListening();
}

QString PortalRequest::PathFor(const QDBusConnection& bus, const QString& token) {
  // The unique bus name loses its leading colon and its dots become underscores: ":1.42" with
  // token "t7" gives "/org/freedesktop/portal/desktop/request/1_42/t7".
  QString sender = bus.baseService().mid(1);
  sender.replace(QLatin1Char('.'), QLatin1Char('_'));
  return DesktopPath() + QStringLiteral("/request/") + sender + QLatin1Char('/') + token;
}

void PortalRequest::Send(const QDBusMessage& call, const QString& token, int deadlineMs,
                         Answered answered, Failed failed) {
  m_service = call.service();
  m_method = call.member();
  m_answered = std::move(answered);
  m_failed = std::move(failed);
  // Listening before the call: a portal may send the Response before its reply.
  Listen(PathFor(m_bus, token));
  m_deadline.start(deadlineMs);
  auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, kReplyMs), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this,
          [this, watcher] { OnReply(watcher); });
}

void PortalRequest::Cancel() { Finish(); }

void PortalRequest::OnReply(QDBusPendingCallWatcher* watcher) {
  watcher->deleteLater();
  // After a Response, a timeout or Cancel the reply no longer matters; only its watcher had to be
  // released.
  if (m_done) return;
  const QDBusMessage reply = watcher->reply();
  if (reply.type() == QDBusMessage::ErrorMessage) {
    // Finished before the callback runs, so IsDone is already true there and the deadline can no
    // longer report too.
    Finish();
    if (m_failed) m_failed(QStringLiteral("%1: %2").arg(m_method, reply.errorMessage()));
    return;
  }
  // An older portal makes up a request path of its own and names it in the reply.
  const QString handle =
      reply.arguments().isEmpty() ? QString() : HandleOf(reply.arguments().constFirst());
  if (!handle.isEmpty() && handle != m_path) Listen(handle);
}

void PortalRequest::OnResponse(uint response, const QVariantMap& results) {
  if (!Finish()) return;
  if (m_answered) m_answered(response, results);
}

void PortalRequest::Listen(const QString& path) {
  // The old subscription goes before m_path changes, because disconnect must be given the same
  // path that connect was.
  StopListening();
  m_path = path;
  m_listening = m_bus.connect(m_service, m_path, kRequestInterface, kResponse, this,
                              SLOT(OnResponse(uint, QVariantMap)));
}

void PortalRequest::StopListening() {
  if (!m_listening) return;
  m_listening = false;
  m_bus.disconnect(m_service, m_path, kRequestInterface, kResponse, this,
                   SLOT(OnResponse(uint, QVariantMap)));
}

bool PortalRequest::Finish() {
  if (m_done) return false;
  m_done = true;
  m_deadline.stop();
  StopListening();
  return true;
}
