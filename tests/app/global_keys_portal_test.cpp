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

#include <vector>

#include "app/action_keys.h"
#include "app/global_keys_portal.h"
#include "app/player_actions.h"
#include "support/portal_shortcut.h"
#include "support/standin_portal.h"
#include "support/temp_env.h"

namespace {

using xqtest::Binds;
using xqtest::FirstBind;
using xqtest::Order;
using xqtest::PrivateBus;
using xqtest::Shortcut;
using xqtest::StandInPortal;

const QString kPath = xqtest::kPortalPath;

QStringList AllActionNames() {
  QStringList names;
  for (const PlayerAction& action : PlayerActions())
    names << QString::fromLatin1(action.name.data(), qsizetype(action.name.size()));
  return names;
}

// Well under the 120 s a binding may take: what ends a binding must end it at once.
constexpr int kPromptMs = 10000;

class GlobalKeysPortalTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    qDBusRegisterMetaType<Shortcut>();
    qDBusRegisterMetaType<QList<Shortcut>>();
    s_buses = new xqtest::StandInBuses;
  }
  static void TearDownTestSuite() { delete s_buses; }

  void SetUp() override { ASSERT_TRUE(s_buses->Connected()) << "dbus-daemon did not start"; }
  // Ends a case: the player's side first, then the stand-in leaves the bus.
  void TearDown() override {
    m_keys.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (m_portal) {
      s_buses->Withdraw();
      m_portal.reset();
    }
    m_bound.clear();
    m_unavailable.clear();
    m_activated.clear();
  }

  void Offer(Order order, FirstBind firstBind, Binds binds = Binds::BindShortcutsList,
             int grantAtMost = -1) {
    m_portal = std::make_unique<StandInPortal>(s_buses->portal, order, firstBind, binds, grantAtMost);
    ASSERT_TRUE(s_buses->Offer(m_portal.get()));
  }

  // The set-up ended: bound, or reported unavailable.
  bool Ended() {
    return xqtest::WaitFor([&] { return !m_bound.empty() || !m_unavailable.empty(); }, kPromptMs);
  }

  void StartKeys() {
    m_keys = std::make_unique<GlobalKeysPortal>(s_buses->player);
    QObject::connect(m_keys.get(), &GlobalKeysPortal::bound,
                     [this](const QStringList& ids) { m_bound.push_back(ids); });
    QObject::connect(m_keys.get(), &GlobalKeysPortal::unavailable,
                     [this](const QString& why) { m_unavailable.push_back(why); });
    QObject::connect(m_keys.get(), &GlobalKeysPortal::activated,
                     [this](PlayerActionId id) { m_activated.push_back(id); });
    m_keys->Start();
  }

  static inline xqtest::StandInBuses* s_buses = nullptr;
  std::unique_ptr<StandInPortal> m_portal;
  std::unique_ptr<GlobalKeysPortal> m_keys;
  std::vector<QStringList> m_bound;
  std::vector<QString> m_unavailable;
  std::vector<PlayerActionId> m_activated;
};

// The Response may come before or after the method's reply; either way the shortcuts are bound
// and an activation of this session's reaches the player, while another session's does not.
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
    EXPECT_EQ(std::vector<QStringList>{AllActionNames()}, m_bound);
    EXPECT_TRUE(m_unavailable.empty()) << m_unavailable.front().toStdString();
    m_portal->Activate("play-mode", kPath + "/session/other_client/xqplayer1");
    m_portal->Activate("read-lyrics");
    EXPECT_TRUE(xqtest::WaitFor([&] { return !m_activated.empty(); }));
    EXPECT_EQ(std::vector<PlayerActionId>{FindPlayerAction("read-lyrics")->id}, m_activated);
    EXPECT_EQ(1, m_portal->sessions);
    TearDown();
  }
}

// A session the portal closes while the shortcuts are being bound is set up again at once, also
// when the portal refuses the first new session (as a restarted portal does while its back end
// still holds the old one), but not without end; a portal that leaves the bus then ends the
// binding at once, and with no portal left to bind with, the shortcuts are reported unavailable.
TEST_F(GlobalKeysPortalTest, BindingEndsAtOnceWhenTheSessionClosesOrThePortalLeaves) {
  struct Case {
    const char* what;
    FirstBind firstBind;
    int refuseFrom, refuseUntil;  // CreateSession calls refused
    int sessions;
    bool bound;
  };
  const Case cases[] = {
      {"session closed", FirstBind::CloseSession, 0, 0, 2, true},
      {"session closed, the next one refused", FirstBind::CloseSession, 2, 2, 3, true},
      {"session closed, every later one refused", FirstBind::CloseSession, 2, 99, 4, false},
      {"portal left", FirstBind::LeaveBus, 0, 0, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Offer(Order::ReplyFirst, c.firstBind);
    m_portal->refuseSessionsFrom = c.refuseFrom;
    m_portal->refuseSessionsUntil = c.refuseUntil;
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

// Older portals bind only the shortcuts handed to CreateSession, newer ones those of
// BindShortcuts: both get every action, with the same triggers, under the same session token
// each time; what is reported bound is what the portal answered, not what was asked.
TEST_F(GlobalKeysPortalTest, ReportsWhatThePortalBoundUnderAStableSessionToken) {
  struct Case {
    const char* what;
    Binds binds;
    FirstBind firstBind;
    int grantAtMost;
    QStringList bound;
  };
  const Case cases[] = {
      {"binds BindShortcuts' list", Binds::BindShortcutsList, FirstBind::Grant, -1,
       AllActionNames()},
      {"binds CreateSession's list", Binds::CreateSessionList, FirstBind::Grant, -1,
       AllActionNames()},
      {"binds CreateSession's list, session closed once", Binds::CreateSessionList,
       FirstBind::CloseSession, -1, AllActionNames()},
      {"binds five", Binds::BindShortcutsList, FirstBind::Grant, 5, AllActionNames().mid(0, 5)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Offer(Order::ReplyFirst, c.firstBind, c.binds, c.grantAtMost);
    StartKeys();
    if (!Ended()) {
      ADD_FAILURE() << "neither bound nor unavailable within " << kPromptMs << " ms";
      TearDown();
      continue;
    }
    EXPECT_EQ(std::vector<QStringList>{c.bound}, m_bound);
    for (const QString& token : m_portal->sessionTokens) EXPECT_EQ("xqplayer1", token);
    EXPECT_EQ(c.firstBind == FirstBind::CloseSession ? 2 : 1, m_portal->sessionTokens.size());
    EXPECT_EQ(0, m_portal->closeCalls) << "the portal closed it, or it is in use";
    const QList<Shortcut> given = m_portal->sessionShortcuts;
    ASSERT_EQ(AllActionNames().size(), given.size());
    for (const Shortcut& s : given) {
      const PlayerAction* action = FindPlayerAction(s.id.toStdString());
      ASSERT_TRUE(action) << s.id.toStdString();
      EXPECT_EQ(XdgTrigger(action->keys), s.properties.value("preferred_trigger").toString());
      EXPECT_FALSE(s.properties.value("description").toString().isEmpty());
    }
    TearDown();
  }
}

}  // namespace
