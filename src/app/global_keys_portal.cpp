#include "app/global_keys_portal.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QLoggingCategory>
#include <QTimer>

#include "app/action_keys.h"

Q_LOGGING_CATEGORY(lcPortal, "xqplayer.portal")

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kShortcuts = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString kRegistry = QStringLiteral("org.freedesktop.host.portal.Registry");
const QString kRequest = QStringLiteral("org.freedesktop.portal.Request");
const QString kSession = QStringLiteral("org.freedesktop.portal.Session");
const QString kAppId = QStringLiteral("xqplayer");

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

QString HandleOf(const QVariant& value) {
  // Portals differ in whether they send handles as object paths or as strings.
  if (value.metaType() == QMetaType::fromType<QDBusObjectPath>())
    return value.value<QDBusObjectPath>().path();
  return value.toString();
}

}  // namespace

Q_DECLARE_METATYPE(PortalShortcut)

GlobalKeysPortal::GlobalKeysPortal(QDBusConnection bus, QObject* parent)
    : QObject(parent),
      m_bus(std::move(bus)),
      m_deadline(new QTimer(this)),
      m_watcher(new QDBusServiceWatcher(kService, m_bus,
                                        QDBusServiceWatcher::WatchForUnregistration, this)) {
  qDBusRegisterMetaType<PortalShortcut>();
  qDBusRegisterMetaType<QList<PortalShortcut>>();
  m_deadline->setSingleShot(true);
  connect(m_deadline, &QTimer::timeout, this,
          [this] { Fail(QStringLiteral("the portal did not answer in time")); });
  connect(m_watcher, &QDBusServiceWatcher::serviceUnregistered, this,
          [this] { Lose(QStringLiteral("the portal went away")); });
}

GlobalKeysPortal::~GlobalKeysPortal() = default;

void GlobalKeysPortal::Start() {
  if (m_step != Step::Idle) return;
  if (!m_bus.isConnected()) return Fail(QStringLiteral("no session bus"));
  Register();
}

void GlobalKeysPortal::Register() {
  m_step = Step::Registering;
  // Only a host (not sandboxed) program registers; a portal without the registry still works,
  // so its absence is not an error.
  Call(kRegistry, QStringLiteral("Register"), {kAppId, QVariantMap()},
       [this](const QDBusMessage&) { CreateSession(); }, false);
}

void GlobalKeysPortal::CreateSession() {
  m_step = Step::CreatingSession;
  const QString token = NextToken();
  const QVariantMap options{{QStringLiteral("handle_token"), token},
                            {QStringLiteral("session_handle_token"), token}};
  ExpectResponse(token, kSessionResponseMs);
  Call(kShortcuts, QStringLiteral("CreateSession"), {options}, [](const QDBusMessage&) {});
}

void GlobalKeysPortal::BindShortcuts() {
  m_step = Step::Binding;
  QList<PortalShortcut> shortcuts;
  for (const PlayerAction& action : PlayerActions()) {
    shortcuts.append({QString::fromLatin1(action.name.data(), qsizetype(action.name.size())),
                      {{QStringLiteral("description"),
                        QString::fromStdU16String(std::u16string(action.description))},
                       {QStringLiteral("preferred_trigger"), XdgTrigger(action.keys)}}});
  }
  const QString token = NextToken();
  ExpectResponse(token, kBindResponseMs);
  Call(kShortcuts, QStringLiteral("BindShortcuts"),
       {QVariant::fromValue(QDBusObjectPath(m_session)), QVariant::fromValue(shortcuts), QString(),
        QVariantMap{{QStringLiteral("handle_token"), token}}},
       [](const QDBusMessage&) {});
}

void GlobalKeysPortal::Call(const QString& interface, const QString& method,
                            const QVariantList& args,
                            const std::function<void(const QDBusMessage&)>& onReply,
                            bool errorIsFatal) {
  QDBusMessage message = QDBusMessage::createMethodCall(kService, kPath, interface, method);
  message.setArguments(args);
  auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(message, kCallMs), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this,
          [this, watcher, method, onReply, errorIsFatal] {
            watcher->deleteLater();
            if (m_step == Step::Gone) return;
            const QDBusMessage reply = watcher->reply();
            if (reply.type() == QDBusMessage::ErrorMessage) {
              if (errorIsFatal)
                return Fail(QStringLiteral("%1: %2").arg(method, reply.errorMessage()));
              qCInfo(lcPortal).noquote() << method << "not offered:" << reply.errorName();
            }
            // An older portal answers with a request path of its own making.
            if (!reply.arguments().isEmpty() && !m_requestPath.isEmpty()) {
              const QString handle = HandleOf(reply.arguments().constFirst());
              if (!handle.isEmpty() && handle != m_requestPath) {
                m_bus.disconnect(kService, m_requestPath, kRequest, QStringLiteral("Response"),
                                 this, SLOT(OnResponse(uint, QVariantMap)));
                m_requestPath = handle;
                m_bus.connect(kService, m_requestPath, kRequest, QStringLiteral("Response"), this,
                              SLOT(OnResponse(uint, QVariantMap)));
              }
            }
            onReply(reply);
          });
}

QString GlobalKeysPortal::NextToken() { return QStringLiteral("xqplayer%1").arg(++m_tokens); }

void GlobalKeysPortal::ExpectResponse(const QString& token, int deadlineMs) {
  StopExpectingResponse();
  // The portal names the request after the caller's unique name and the token; listening
  // before the call means a fast Response is not missed.
  QString sender = m_bus.baseService().mid(1);
  sender.replace(QLatin1Char('.'), QLatin1Char('_'));
  m_requestPath = kPath + QStringLiteral("/request/") + sender + QLatin1Char('/') + token;
  m_bus.connect(kService, m_requestPath, kRequest, QStringLiteral("Response"), this,
                SLOT(OnResponse(uint, QVariantMap)));
  m_deadline->start(deadlineMs);
}

void GlobalKeysPortal::StopExpectingResponse() {
  m_deadline->stop();
  if (m_requestPath.isEmpty()) return;
  m_bus.disconnect(kService, m_requestPath, kRequest, QStringLiteral("Response"), this,
                   SLOT(OnResponse(uint, QVariantMap)));
  m_requestPath.clear();
}

void GlobalKeysPortal::OnResponse(uint response, const QVariantMap& results) {
  StopExpectingResponse();
  // 0 success, 1 the user cancelled, 2 any other end.
  if (response != 0)
    return Fail(response == 1 ? QStringLiteral("the user refused the shortcuts")
                              : QStringLiteral("the portal refused the request"));
  if (m_step == Step::CreatingSession) {
    m_session = HandleOf(results.value(QStringLiteral("session_handle")));
    if (m_session.isEmpty()) return Fail(QStringLiteral("the portal gave no session"));
    m_bus.connect(kService, kPath, kShortcuts, QStringLiteral("Activated"), this,
                  SLOT(OnActivated(QDBusObjectPath, QString, qulonglong, QVariantMap)));
    m_bus.connect(kService, m_session, kSession, QStringLiteral("Closed"), this,
                  SLOT(OnSessionClosed(QVariantMap)));
    BindShortcuts();
  } else if (m_step == Step::Binding) {
    m_step = Step::Bound;
    QList<PortalShortcut> bound;
    const QVariant list = results.value(QStringLiteral("shortcuts"));
    if (list.canConvert<QDBusArgument>()) list.value<QDBusArgument>() >> bound;
    for (const PortalShortcut& s : bound)
      qCInfo(lcPortal).noquote() << "shortcut" << s.id << "is"
                                 << s.properties.value(QStringLiteral("trigger_description")).toString();
    emit this->bound(int(bound.size()));
  }
}

void GlobalKeysPortal::OnActivated(const QDBusObjectPath& session, const QString& shortcutId,
                                   qulonglong, const QVariantMap&) {
  if (m_step != Step::Bound || session.path() != m_session) return;
  if (const PlayerAction* action = FindPlayerAction(shortcutId.toStdString()))
    emit activated(action->id);
}

void GlobalKeysPortal::OnSessionClosed(const QVariantMap&) {
  Lose(QStringLiteral("the portal closed the session"));
}

void GlobalKeysPortal::Fail(const QString& reason) {
  if (m_step == Step::Gone || m_step == Step::Bound) return;
  StopExpectingResponse();
  m_step = Step::Gone;
  emit unavailable(reason);
}

void GlobalKeysPortal::Lose(const QString& reason) {
  if (m_step != Step::Bound) return;
  m_bus.disconnect(kService, kPath, kShortcuts, QStringLiteral("Activated"), this,
                   SLOT(OnActivated(QDBusObjectPath, QString, qulonglong, QVariantMap)));
  m_bus.disconnect(kService, m_session, kSession, QStringLiteral("Closed"), this,
                   SLOT(OnSessionClosed(QVariantMap)));
  m_session.clear();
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
