// The desktop portal's global shortcuts against a stand-in portal on a private bus daemon of the
// test's own: the stand-in answers each request's Response before or after the method's reply,
// and can close the session or leave the bus while the shortcuts are being bound. The player's
// side and the stand-in are two connections of this process to that bus.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <vector>

#include "app/global_keys_portal.h"
#include "app/player_actions.h"
#include "support/private_bus.h"
#include "support/portal_shortcut.h"
#include "support/temp_env.h"

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kShortcuts = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");

using xqtest::Shortcut;

using xqtest::PrivateBus;

enum class Order { ReplyFirst, ResponseFirst };
// What the stand-in does with the first BindShortcuts; later ones are granted.
enum class FirstBind { Grant, CloseSession, LeaveBus };

class StandInPortal : public QDBusVirtualObject {
public:
  StandInPortal(QDBusConnection bus, Order order, FirstBind firstBind)
      : m_bus(std::move(bus)), m_order(order), m_firstBind(firstBind) {}

  QString introspect(const QString&) const override { return {}; }

  bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override {
    if (message.interface() != kShortcuts) return false;  // no host registry here
    if (message.member() == QLatin1String("CreateSession")) {
      ++sessions;
      const QVariantMap options = qdbus_cast<QVariantMap>(message.arguments().value(0));
      session = kPath + "/session/" + Sender(message) + "/" +
                options.value("session_handle_token").toString();
      Respond(message, options.value("handle_token").toString(),
              {{"session_handle", QVariant::fromValue(QDBusObjectPath(session))}});
      return true;
    }
    if (message.member() == QLatin1String("BindShortcuts")) {
      ++binds;
      const QList<Shortcut> asked = qdbus_cast<QList<Shortcut>>(message.arguments().value(1));
      const QVariantMap options = qdbus_cast<QVariantMap>(message.arguments().value(3));
      if (binds == 1 && m_firstBind == FirstBind::CloseSession) {
        Reply(message, options.value("handle_token").toString());
        QDBusMessage closed =
            QDBusMessage::createSignal(session, "org.freedesktop.portal.Session", "Closed");
        closed << QVariantMap();
        m_bus.send(closed);
        return true;
      }
      if (binds == 1 && m_firstBind == FirstBind::LeaveBus) {
        Reply(message, options.value("handle_token").toString());
        m_bus.unregisterService(kService);
        return true;
      }
      QList<Shortcut> given;
      for (const Shortcut& s : asked)
        given.append({s.id, {{"trigger_description", s.properties.value("preferred_trigger")}}});
      Respond(message, options.value("handle_token").toString(),
              {{"shortcuts", QVariant::fromValue(given)}});
      return true;
    }
    return false;
  }

  void Activate(const QString& id) {
    QDBusMessage signal = QDBusMessage::createSignal(kPath, kShortcuts, "Activated");
    signal << QVariant::fromValue(QDBusObjectPath(session)) << id << qulonglong(1) << QVariantMap();
    m_bus.send(signal);
  }

  int sessions = 0;
  int binds = 0;
  QString session;

private:
  static QString Sender(const QDBusMessage& message) {
    QString s = message.service().mid(1);
    return s.replace('.', '_');
  }
  static QString RequestPath(const QDBusMessage& message, const QString& token) {
    return kPath + "/request/" + Sender(message) + "/" + token;
  }

  void Reply(const QDBusMessage& message, const QString& token) {
    const QDBusObjectPath request(RequestPath(message, token));
    m_bus.send(message.createReply(QVariant::fromValue(request)));
  }
  void Respond(const QDBusMessage& message, const QString& token, const QVariantMap& results) {
    QDBusMessage response = QDBusMessage::createSignal(
        RequestPath(message, token), "org.freedesktop.portal.Request", "Response");
    response << uint(0) << results;
    if (m_order == Order::ReplyFirst) Reply(message, token);
    m_bus.send(response);
    if (m_order == Order::ResponseFirst) Reply(message, token);
  }

  QDBusConnection m_bus;
  Order m_order;
  FirstBind m_firstBind;
};

// Well under the 120 s a binding may take: what ends a binding must end it at once.
constexpr int kPromptMs = 10000;

class GlobalKeysPortalTest : public ::testing::Test {
protected:
  // One daemon and two connections for the whole program: a connection to a bus address is
  // never closed before the end (closing one and connecting again is not what is tested here).
  static void SetUpTestSuite() {
    qDBusRegisterMetaType<Shortcut>();
    qDBusRegisterMetaType<QList<Shortcut>>();
    s_bus = new PrivateBus;
    if (s_bus->address().isEmpty()) return;
    s_portalBus = new QDBusConnection(QDBusConnection::connectToBus(s_bus->address(), "stand-in"));
    s_playerBus = new QDBusConnection(QDBusConnection::connectToBus(s_bus->address(), "player"));
  }
  static void TearDownTestSuite() {
    delete s_portalBus;
    delete s_playerBus;
    delete s_bus;
  }

  void SetUp() override {
    ASSERT_TRUE(s_portalBus && s_portalBus->isConnected() && s_playerBus->isConnected())
        << "dbus-daemon did not start";
  }
  // Ends a case: the player's side first, then the stand-in leaves the bus.
  void TearDown() override {
    m_keys.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (m_portal) {
      s_portalBus->unregisterObject(kPath);
      s_portalBus->unregisterService(kService);
      m_portal.reset();
    }
    m_bound.clear();
    m_unavailable.clear();
    m_activated.clear();
  }

  void Offer(Order order, FirstBind firstBind) {
    m_portal = std::make_unique<StandInPortal>(*s_portalBus, order, firstBind);
    ASSERT_TRUE(s_portalBus->registerVirtualObject(kPath, m_portal.get()));
    ASSERT_TRUE(s_portalBus->registerService(kService));
  }

  // The set-up ended: bound, or reported unavailable.
  bool Ended() {
    return xqtest::WaitFor([&] { return !m_bound.empty() || !m_unavailable.empty(); }, kPromptMs);
  }

  void StartKeys() {
    m_keys = std::make_unique<GlobalKeysPortal>(*s_playerBus);
    QObject::connect(m_keys.get(), &GlobalKeysPortal::bound,
                     [this](int n) { m_bound.push_back(n); });
    QObject::connect(m_keys.get(), &GlobalKeysPortal::unavailable,
                     [this](const QString& why) { m_unavailable.push_back(why); });
    QObject::connect(m_keys.get(), &GlobalKeysPortal::activated,
                     [this](PlayerActionId id) { m_activated.push_back(id); });
    m_keys->Start();
  }

  static inline PrivateBus* s_bus = nullptr;
  static inline QDBusConnection* s_portalBus = nullptr;
  static inline QDBusConnection* s_playerBus = nullptr;
  std::unique_ptr<StandInPortal> m_portal;
  std::unique_ptr<GlobalKeysPortal> m_keys;
  std::vector<int> m_bound;
  std::vector<QString> m_unavailable;
  std::vector<PlayerActionId> m_activated;
};

// The Response may come before or after the method's reply; either way the shortcuts are bound
// and an activation reaches the player.
TEST_F(GlobalKeysPortalTest, ShortcutsAreBoundWhicheverOfReplyAndResponseComesFirst) {
  for (Order order : {Order::ReplyFirst, Order::ResponseFirst}) {
    SCOPED_TRACE(order == Order::ReplyFirst ? "reply first" : "Response first");
    Offer(order, FirstBind::Grant);
    StartKeys();
    if (!Ended()) {
      ADD_FAILURE() << "neither bound nor unavailable within " << kPromptMs << " ms";
      TearDown();
      continue;
    }
    EXPECT_EQ(std::vector<int>{int(PlayerActions().size())}, m_bound);
    EXPECT_TRUE(m_unavailable.empty()) << m_unavailable.front().toStdString();
    m_portal->Activate("read-lyrics");
    EXPECT_TRUE(xqtest::WaitFor([&] { return !m_activated.empty(); }));
    EXPECT_EQ(std::vector<PlayerActionId>{FindPlayerAction("read-lyrics")->id}, m_activated);
    EXPECT_EQ(1, m_portal->sessions);
    TearDown();
  }
}

// A session the portal closes while the shortcuts are being bound is set up again at once; a
// portal that leaves the bus then ends the binding at once, and with no portal left to bind
// with, the shortcuts are reported unavailable.
TEST_F(GlobalKeysPortalTest, BindingEndsAtOnceWhenTheSessionClosesOrThePortalLeaves) {
  struct Case {
    const char* what;
    FirstBind firstBind;
    int sessions;
    bool bound;
  };
  const Case cases[] = {
      {"session closed", FirstBind::CloseSession, 2, true},
      {"portal left", FirstBind::LeaveBus, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Offer(Order::ReplyFirst, c.firstBind);
    StartKeys();
    if (!Ended()) {
      ADD_FAILURE() << "neither bound nor unavailable within " << kPromptMs << " ms";
      TearDown();
      continue;
    }
    EXPECT_EQ(c.sessions, m_portal->sessions);
    EXPECT_EQ(c.bound, !m_bound.empty());
    EXPECT_EQ(c.bound, m_unavailable.empty());
    if (c.bound) {
      m_portal->Activate("play-mode");
      EXPECT_TRUE(xqtest::WaitFor([&] { return !m_activated.empty(); }));
    }
    TearDown();
  }
}

}  // namespace
