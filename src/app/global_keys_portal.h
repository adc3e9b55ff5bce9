// The player's actions as global shortcuts of the desktop portal (GlobalShortcuts, on a Wayland
// session): registers the application id with the host registry when the portal has one,
// creates a session with the same token every time, hands every action (its name as the
// shortcut id, its description, its default keys as the preferred trigger) both to the session
// and to the binding, reports the actions the portal says are bound, and reports activations of
// this session's shortcuts. Every step is asynchronous with a deadline; a portal that does not
// answer in time is treated as gone. A session the portal closes, or a portal that goes away,
// while bound or while binding, is set up anew, and so is a session refused in such a set-up (a
// few times per run in all).
#pragma once

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>

#include "app/player_actions.h"

class PortalRequest;
class QDBusServiceWatcher;

class GlobalKeysPortal : public QObject {
  Q_OBJECT

public:
  explicit GlobalKeysPortal(QDBusConnection bus, QObject* parent = nullptr);
  ~GlobalKeysPortal() override;

  // Begins the set-up on the UI thread; bound() or unavailable() follows once.
  void Start();
  // The last answer was the user's no (in the desktop's dialog).
  bool UserRefused() const { return m_userRefused; }

signals:
  // The portal bound the shortcuts; ids: the actions it reported bound, in the table's order.
  void bound(const QStringList& ids);
  // No shortcuts through the portal: missing, refused, failed, silent, or lost and not to be set
  // up again. reason is for the log.
  void unavailable(const QString& reason);
  // A shortcut of ours fired.
  void activated(PlayerActionId id);

private slots:
  void OnActivated(const QDBusObjectPath& session, const QString& shortcutId, qulonglong timestamp,
                   const QVariantMap& options);
  void OnSessionClosed(const QVariantMap& details);

private:
  enum class Step { Idle, Registering, CreatingSession, Binding, Bound, Gone };

  void Register();
  void CreateSession();
  void OnSessionCreated(const QVariantMap& results);
  void BindShortcuts();
  void OnShortcutsBound(const QVariantMap& results);
  // Keeps the ids of ours among the shortcuts a reply's results report bound.
  void NoteBound(const QVariantMap& results);
  // Calls a portal method that answers through a Request; then gets a successful Response's
  // results, and a refusal, an error or the deadline ends the set-up.
  void Ask(const QString& method, const QVariantList& args, const QString& token, int deadlineMs,
           const std::function<void(const QVariantMap&)>& then);
  // Ends the request in progress, if any; its late reply or Response is ignored.
  void DropRequest();
  QString NextToken();
  void Fail(const QString& reason);
  // The shortcuts, bound or being bound, are gone: set up again, or report them unavailable.
  void Lose(const QString& reason);
  void StopWatchingSession();

  QDBusConnection m_bus;
  Step m_step = Step::Idle;
  int m_tokens = 0;
  int m_generation = 0;                 // set-ups so far; a reply of an older one is ignored
  PortalRequest* m_request = nullptr;   // the request in progress
  QString m_session;
  bool m_sessionOpen = false;  // the portal has not closed m_session
  QSet<QString> m_boundIds;    // this set-up's
  QDBusServiceWatcher* m_watcher = nullptr;  // the portal's name: its owner leaving ends the set-up
  int m_setups = 0;                         // set-ups after a loss, this run
  bool m_userRefused = false;
};
