// One call to the desktop portal that answers through an org.freedesktop.portal.Request object:
// the method call, its reply, and the request's Response signal, which may come before or after
// the reply. It listens on the request path before calling, follows the path the reply names
// when that differs, and ends exactly once: with the Response, with an error, or at its deadline.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariantMap>

#include <functional>

class QDBusMessage;
class QDBusPendingCallWatcher;

class PortalRequest : public QObject {
  Q_OBJECT

public:
  // response: 0 success, 1 the user cancelled, 2 any other end; results as the portal sent them.
  using Answered = std::function<void(uint response, const QVariantMap& results)>;
  // An error reply, or no Response in time; reason is for the log.
  using Failed = std::function<void(const QString& reason)>;

  PortalRequest(QDBusConnection bus, QObject* parent = nullptr);
  ~PortalRequest() override;

  // The portal's object path; its requests and sessions live below it.
  static QString DesktopPath();
  // The path the portal gives the request with this handle token from this connection.
  static QString PathFor(const QDBusConnection& bus, const QString& token);
  // A handle the portal sent (a request's or a session's), as a path; portals differ in whether
  // they send object paths or strings.
  static QString HandleOf(const QVariant& value);

  // Listens for the Response of token's request, then sends call (to the portal's service).
  // Exactly one of answered and failed follows, on the UI thread, unless Cancel comes first.
  void Send(const QDBusMessage& call, const QString& token, int deadlineMs, Answered answered,
            Failed failed);
  // Ends the request with no report; a late reply or Response is ignored.
  void Cancel();

  bool IsDone() const { return m_done; }
  // The request path listened on.
  QString path() const { return m_path; }

private slots:
  void OnResponse(uint response, const QVariantMap& results);

private:
  void OnReply(QDBusPendingCallWatcher* watcher);
  void Listen(const QString& path);
  void StopListening();
  // Marks the request done and stops listening; false when it was done already.
  bool Finish();

  QDBusConnection m_bus;
  QString m_service;
  QString m_path;
  QTimer m_deadline;
  Answered m_answered;
  Failed m_failed;
  QString m_method;
  bool m_listening = false;
  bool m_done = false;
};
