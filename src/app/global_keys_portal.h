// The player's 22 actions as global shortcuts of the desktop portal (GlobalShortcuts, on a
// Wayland session): registers the application id with the host registry when the portal has
// one, creates a session, binds every action with its name as the shortcut id, its description
// and its default keys as the preferred trigger, and reports activations. Every step is
// asynchronous with a deadline; a portal that does not answer in time is treated as gone. A
// session the portal closes, or a portal that goes away, is set up anew (a few times per run).
#pragma once

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>

#include "app/player_actions.h"

class QDBusServiceWatcher;
class QTimer;

class GlobalKeysPortal : public QObject {
  Q_OBJECT

public:
  explicit GlobalKeysPortal(QDBusConnection bus, QObject* parent = nullptr);
  ~GlobalKeysPortal() override;

  // Begins the set-up on the UI thread; bound() or unavailable() follows once.
  void Start();

signals:
  // The portal bound the shortcuts; count: how many it reported back.
  void bound(int count);
  // No shortcuts through the portal: missing, refused, failed, silent, or lost and not to be set
  // up again. reason is for the log.
  void unavailable(const QString& reason);
  // A shortcut of ours fired.
  void activated(PlayerActionId id);

private slots:
  void OnResponse(uint response, const QVariantMap& results);
  void OnActivated(const QDBusObjectPath& session, const QString& shortcutId, qulonglong timestamp,
                   const QVariantMap& options);
  void OnSessionClosed(const QVariantMap& details);

private:
  enum class Step { Idle, Registering, CreatingSession, Binding, Bound, Gone };

  void Register();
  void CreateSession();
  void BindShortcuts();
  // Calls a portal method; onReply gets the reply, an error ends the set-up.
  void Call(const QString& interface, const QString& method, const QVariantList& args,
            const std::function<void(const QDBusMessage&)>& onReply, bool errorIsFatal = true);
  // A fresh handle token, and the request path the portal will use for it.
  QString NextToken();
  void ExpectResponse(const QString& token, int deadlineMs);
  void StopExpectingResponse();
  void Fail(const QString& reason);
  // The bound shortcuts are gone: set up again, or report them unavailable.
  void Lose(const QString& reason);

  QDBusConnection m_bus;
  Step m_step = Step::Idle;
  int m_tokens = 0;
  QString m_requestPath;  // the Request object whose Response is awaited
  QString m_session;
  QTimer* m_deadline = nullptr;
  QDBusServiceWatcher* m_watcher = nullptr;  // the portal's name, while shortcuts are bound
  int m_setups = 0;                         // set-ups after a loss, this run
};
