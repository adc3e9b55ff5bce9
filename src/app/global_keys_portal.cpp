#include "app/global_keys_portal.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QLoggingCategory>

#include "app/action_keys.h"
#include "app/portal_request.h"

Q_LOGGING_CATEGORY(lcPortal, "xqplayer.portal")

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = PortalRequest::DesktopPath();
const QString kShortcuts = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString kRegistry = QStringLiteral("org.freedesktop.host.portal.Registry");
const QString kSession = QStringLiteral("org.freedesktop.portal.Session");
const QString kAppId = QStringLiteral("xqplayer");
// The session's token, the same in every run and every set-up: a portal without an application
// registry names the desktop's record of the shortcuts after it, so the keys the user changed
// there stay with the player.
const QString kSessionToken = QStringLiteral("xqplayer1");

// Register's reply; the requests' own replies have a deadline of their own.
constexpr int kCallMs = 3000;
constexpr int kSessionResponseMs = 10000;
// Binding may ask the user in a dialog of the desktop's own.
constexpr int kBindResponseMs = 120000;
// How many times a run sets the shortcuts up again after losing them, so that a portal that
// keeps closing the session cannot keep the player binding.
constexpr int kMaxSetupsAfterLoss = 3;

// One entry of the a(sa{sv}) shortcut list.
struct PortalShortcut {
  QString id;
  QVariantMap properties;
};

QDBusArgument& operator<<(QDBusArgument& arg, const PortalShortcut& s) {
  arg.beginStructure();
  arg << s.id << s.properties;
  arg.endStructure();
  return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, PortalShortcut& s) {
  arg.beginStructure();
  arg >> s.id >> s.properties;
  arg.endStructure();
  return arg;
}

// The actions as the portal takes them: the name as the id, the description, the default keys.
QList<PortalShortcut> OurShortcuts() {
  QList<PortalShortcut> shortcuts;
  for (const PlayerAction& action : PlayerActions()) {
    shortcuts.append({QString::fromLatin1(action.name.data(), qsizetype(action.name.size())),
                      {{QStringLiteral("description"),
                        QString::fromStdU16String(std::u16string(action.description))},
                       {QStringLiteral("preferred_trigger"), XdgTrigger(action.keys)}}});
  }
  return shortcuts;
}

QList<PortalShortcut> ShortcutsIn(const QVariantMap& results) {
  QList<PortalShortcut> list;
  const QVariant value = results.value(QStringLiteral("shortcuts"));
  if (value.canConvert<QDBusArgument>()) value.value<QDBusArgument>() >> list;
  return list;
}

}  // namespace

Q_DECLARE_METATYPE(PortalShortcut)

GlobalKeysPortal::GlobalKeysPortal(QDBusConnection bus, QObject* parent)
    : QObject(parent),
      m_bus(std::move(bus)),
      m_watcher(new QDBusServiceWatcher(kService, m_bus,
                                        QDBusServiceWatcher::WatchForOwnerChange, this)) {
  qDBusRegisterMetaType<PortalShortcut>();
  qDBusRegisterMetaType<QList<PortalShortcut>>();
  connect(m_watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
          [this](const QString&, const QString& oldOwner, const QString&) {
            // A portal started on demand has no old owner; any other change means the portal
            // that held our session is gone.
            if (oldOwner.isEmpty()) return;
            m_sessionOpen = false;  // it went with the portal
            Lose(QStringLiteral("the portal went away"));
          });
}

GlobalKeysPortal::~GlobalKeysPortal() { DropRequest(); }

void GlobalKeysPortal::Start() {
  if (m_step != Step::Idle) return;
  if (!m_bus.isConnected()) return Fail(QStringLiteral("no session bus"));
  Register();
}

void GlobalKeysPortal::Register() {
  m_step = Step::Registering;
  const int generation = ++m_generation;
  // Only a host (not sandboxed) program registers; a portal without the registry still works,
  // so its absence is not an error.
  QDBusMessage message =
      QDBusMessage::createMethodCall(kService, kPath, kRegistry, QStringLiteral("Register"));
  message.setArguments({kAppId, QVariantMap()});
  auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(message, kCallMs), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, generation] {
    watcher->deleteLater();
    if (generation != m_generation || m_step != Step::Registering) return;
    const QDBusMessage reply = watcher->reply();
    if (reply.type() == QDBusMessage::ErrorMessage)
      qCInfo(lcPortal).noquote() << "Register not offered:" << reply.errorName();
    CreateSession();
  });
}

void GlobalKeysPortal::CreateSession() {
  m_step = Step::CreatingSession;
  m_boundIds.clear();
  // The shortcuts go with the session as well as with the binding: some portals register only
  // those named here, others only those of BindShortcuts.
  const QVariantMap options{{QStringLiteral("handle_token"), kSessionToken},
                            {QStringLiteral("session_handle_token"), kSessionToken},
                            {QStringLiteral("shortcuts"), QVariant::fromValue(OurShortcuts())}};
  Ask(QStringLiteral("CreateSession"), {options}, kSessionToken, kSessionResponseMs,
      [this](const QVariantMap& results) { OnSessionCreated(results); });
}

void GlobalKeysPortal::OnSessionCreated(const QVariantMap& results) {
  m_session = PortalRequest::HandleOf(results.value(QStringLiteral("session_handle")));
  if (m_session.isEmpty()) return Fail(QStringLiteral("the portal gave no session"));
  m_sessionOpen = true;
  NoteBound(results);
  m_bus.connect(kService, kPath, kShortcuts, QStringLiteral("Activated"), this,
                SLOT(OnActivated(QDBusObjectPath, QString, qulonglong, QVariantMap)));
  m_bus.connect(kService, m_session, kSession, QStringLiteral("Closed"), this,
                SLOT(OnSessionClosed(QVariantMap)));
  BindShortcuts();
}

void GlobalKeysPortal::BindShortcuts() {
  m_step = Step::Binding;
  const QList<PortalShortcut> shortcuts = OurShortcuts();
  const QString token = NextToken();
  Ask(QStringLiteral("BindShortcuts"),
      {QVariant::fromValue(QDBusObjectPath(m_session)), QVariant::fromValue(shortcuts), QString(),
       QVariantMap{{QStringLiteral("handle_token"), token}}},
      token, kBindResponseMs, [this](const QVariantMap& results) { OnShortcutsBound(results); });
}

void GlobalKeysPortal::OnShortcutsBound(const QVariantMap& results) {
  m_step = Step::Bound;
  NoteBound(results);
  // In the table's order, each once.
  QStringList ids;
  for (const PlayerAction& action : PlayerActions()) {
    const QString name = QString::fromLatin1(action.name.data(), qsizetype(action.name.size()));
    if (m_boundIds.contains(name)) ids << name;
  }
  emit bound(ids);
}

void GlobalKeysPortal::NoteBound(const QVariantMap& results) {
  for (const PortalShortcut& s : ShortcutsIn(results)) {
    if (!FindPlayerAction(s.id.toStdString()) || m_boundIds.contains(s.id)) continue;
    const QString trigger = s.properties.value(QStringLiteral("trigger_description")).toString();
    qCInfo(lcPortal).noquote() << "shortcut" << s.id << "is" << trigger;
    m_boundIds.insert(s.id);
  }
}

void GlobalKeysPortal::Ask(const QString& method, const QVariantList& args, const QString& token,
                           int deadlineMs, const std::function<void(const QVariantMap&)>& then) {
  DropRequest();
  QDBusMessage message = QDBusMessage::createMethodCall(kService, kPath, kShortcuts, method);
  message.setArguments(args);
  PortalRequest* request = m_request = new PortalRequest(m_bus, this);
  request->Send(
      message, token, deadlineMs,
      [this, request, then](uint response, const QVariantMap& results) {
        if (request != m_request) return;
        DropRequest();
        // 0 success, 1 the user cancelled, 2 any other end.
        m_userRefused = response == 1;
        if (response != 0)
          return Fail(response == 1 ? QStringLiteral("the user refused the shortcuts")
                                    : QStringLiteral("the portal refused the request"));
        then(results);
      },
      [this, request](const QString& reason) {
        if (request != m_request) return;
        DropRequest();
        Fail(reason);
      });
}

void GlobalKeysPortal::DropRequest() {
  if (!m_request) return;
  m_request->Cancel();
  // It may be the one reporting right now.
  m_request->deleteLater();
  m_request = nullptr;
}

// Binding requests; CreateSession's request has the session's token.
QString GlobalKeysPortal::NextToken() { return QStringLiteral("xqplayer%1").arg(++m_tokens + 1); }

void GlobalKeysPortal::OnActivated(const QDBusObjectPath& session, const QString& shortcutId,
                                   qulonglong, const QVariantMap&) {
  if (m_step != Step::Bound || session.path() != m_session) return;
  if (const PlayerAction* action = FindPlayerAction(shortcutId.toStdString()))
    emit activated(action->id);
}

void GlobalKeysPortal::OnSessionClosed(const QVariantMap&) {
  m_sessionOpen = false;
  Lose(QStringLiteral("the portal closed the session"));
}

void GlobalKeysPortal::Fail(const QString& reason) {
  if (m_step == Step::Gone || m_step == Step::Bound) return;
  // A portal started anew may refuse the first session under the token of the one it lost while
  // its back end still holds that one, and lets the back end go of it in refusing: one more
  // set-up (within the run's few) gets it.
  if (m_step == Step::CreatingSession && m_setups > 0) return Lose(reason);
  DropRequest();
  StopWatchingSession();
  m_step = Step::Gone;
  emit unavailable(reason);
}

void GlobalKeysPortal::Lose(const QString& reason) {
  if (m_step == Step::Idle || m_step == Step::Gone) return;
  DropRequest();
  StopWatchingSession();
  if (m_setups >= kMaxSetupsAfterLoss) {
    m_step = Step::Gone;
    emit unavailable(reason);
    return;
  }
  ++m_setups;
  // A call to the portal starts it again where the bus starts services on demand.
  qCWarning(lcPortal).noquote() << "Global shortcuts lost:" << reason << "- binding them again";
  Register();
}

void GlobalKeysPortal::StopWatchingSession() {
  if (m_session.isEmpty()) return;
  if (m_sessionOpen) {
    // Ends the portal's side of a session given up here, so that the next set-up can open one
    // with the same token. A portal that is gone is not started for it.
    QDBusMessage close = QDBusMessage::createMethodCall(kService, m_session, kSession,
                                                       QStringLiteral("Close"));
    close.setAutoStartService(false);
    m_bus.send(close);
    m_sessionOpen = false;
  }
  m_bus.disconnect(kService, kPath, kShortcuts, QStringLiteral("Activated"), this,
                   SLOT(OnActivated(QDBusObjectPath, QString, qulonglong, QVariantMap)));
  m_bus.disconnect(kService, m_session, kSession, QStringLiteral("Closed"), this,
                   SLOT(OnSessionClosed(QVariantMap)));
  m_session.clear();
}
