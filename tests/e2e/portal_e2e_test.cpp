// The real program on a "Wayland" session (offscreen) against a stand-in desktop portal on a
// private session bus (run under dbus-run-session): the stand-in records the application id and
// the shortcuts bound, and emits Activated and Closed; a closed session is bound again, and a
// refusing, missing, silent or vanished portal leaves the player running and makes it say that
// no global hotkeys work.
#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <map>

#include "support/player_process.h"
#include "support/portal_shortcut.h"
#include "support/temp_env.h"

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kShortcuts = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString kRegistry = QStringLiteral("org.freedesktop.host.portal.Registry");

using xqtest::Shortcut;

// RefusesBinding still creates sessions and turns down only BindShortcuts. Silent concerns only
// the shortcuts interface, because the registration of the application id is answered before the
// mode is looked at.
enum class PortalMode { Grants, RefusesBinding, Silent };

// The portal's side of the request/response protocol, as far as the player uses it.
class StandInPortal : public QDBusVirtualObject {
public:
  explicit StandInPortal(PortalMode mode) : m_mode(mode) {}

  QString introspect(const QString&) const override { return {}; }

  // Returning true tells Qt that the message is dealt with, whether or not a reply was sent; false
  // leaves it unhandled. Each call the player makes is told apart by interface first and member
  // second.
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& bus) override {
    if (message.interface() == kRegistry && message.member() == QLatin1String("Register")) {
      // value(0) gives an invalid variant when the argument is absent, so a call without one
      // records an empty id.
      m_appId = message.arguments().value(0).toString();
      bus.send(message.createReply());
      return true;
    }
    if (message.interface() != kShortcuts) return false;
    // Claiming the message without replying keeps Qt from answering with an error, so the caller
    // is left waiting until it gives up by itself.
    if (m_mode == PortalMode::Silent) return true;  // never answers
    if (message.member() == QLatin1String("CreateSession")) {
      ++m_sessions;
      // A nested a{sv} map arrives still marshalled, so it is unpacked with qdbus_cast. The
      // options are argument 0 here but argument 3 in BindShortcuts, after the session, the
      // shortcuts and the parent window.
      const QVariantMap options = qdbus_cast<QVariantMap>(message.arguments().value(0));
      // The handle is built from the caller's bus name and its token: sender :1.42 with token abc
      // gives /org/freedesktop/portal/desktop/session/1_42/abc. The same connection using the same
      // token therefore gets the same handle again.
      m_session = kPath + "/session/" + Sender(message) + "/" +
                  options.value("session_handle_token").toString();
      Respond(message, bus, options.value("handle_token").toString(), 0,
              {{"session_handle", m_session}});
      return true;
    }
    if (message.member() == QLatin1String("BindShortcuts")) {
      const QList<Shortcut> asked = qdbus_cast<QList<Shortcut>>(message.arguments().value(1));
      // Entries are merged by id: binding an id again replaces its properties, and nothing is
      // removed between binds. Binding the same 22 actions twice leaves 22 entries.
      for (const Shortcut& s : asked) m_bound[s.id] = s.properties;
      // Counted before the mode is looked at, so a refused binding counts too.
      ++m_binds;
      m_bindSession = message.arguments().value(0).value<QDBusObjectPath>().path();
      const QVariantMap options = qdbus_cast<QVariantMap>(message.arguments().value(3));
      QList<Shortcut> given;
      // What is granted is what was asked for: the preferred trigger comes back as the description
      // of the trigger in use.
      for (const Shortcut& s : asked)
        given.append({s.id, {{"trigger_description", s.properties.value("preferred_trigger")}}});
      // The method call itself succeeds in both branches; the refusal travels in the later
      // Response signal as code 1 with no results, where 0 means success.
      if (m_mode == PortalMode::RefusesBinding)
        Respond(message, bus, options.value("handle_token").toString(), 1, {});
      else
        Respond(message, bus, options.value("handle_token").toString(), 0,
                {{"shortcuts", QVariant::fromValue(given)}});
      return true;
    }
    return false;
  }

  // Needs a session made earlier, since the signal carries its handle. The timestamp is spelled
  // qulonglong because the signature wants an unsigned 64-bit value; a plain 1 would go out as a
  // 32-bit int.
  void Activate(const QString& id) {
    QDBusMessage signal = QDBusMessage::createSignal(kPath, kShortcuts, "Activated");
    signal << QVariant::fromValue(QDBusObjectPath(m_session)) << id << qulonglong(1)
           << QVariantMap();
    QDBusConnection::sessionBus().send(signal);
  }

  // The portal ends the session (as when the user revokes the shortcuts or the desktop resets).
  void CloseSession() {
    QDBusMessage signal =
        QDBusMessage::createSignal(m_session, "org.freedesktop.portal.Session", "Closed");
    signal << QVariantMap();
    QDBusConnection::sessionBus().send(signal);
  }

  // The tests read these records directly. m_session is the latest handle given out and
  // m_bindSession the one the player passed back when binding; they agree when the player binds on
  // the session it was given.
  QString m_appId;
  int m_sessions = 0;
  int m_binds = 0;
  QString m_session;
  QString m_bindSession;
  std::map<QString, QVariantMap> m_bound;

private:
  static QString Sender(const QDBusMessage& message) {
    // Object paths allow only letters, digits and underscores between slashes, so the unique name
    // :1.42 loses its colon and becomes 1_42.
    QString s = message.service().mid(1);
    return s.replace('.', '_');
  }

  // The method's reply (the request path), then the request's Response.
  static void Respond(const QDBusMessage& message, const QDBusConnection& bus,
                      const QString& token, uint code, const QVariantMap& results) {
    // The caller can work out this path from its own bus name and token, and so listen for the
    // Response before it makes the call.
    const QString request = kPath + "/request/" + Sender(message) + "/" + token;
    bus.send(message.createReply(QVariant::fromValue(QDBusObjectPath(request))));
    QDBusMessage response =
        QDBusMessage::createSignal(request, "org.freedesktop.portal.Request", "Response");
    response << code << results;
    bus.send(response);
  }

  PortalMode m_mode;
};

class PortalTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Both the struct and its list must be registered before any message is handled; Qt D-Bus
    // cannot marshal the list in the "shortcuts" result without them.
    qDBusRegisterMetaType<Shortcut>();
    qDBusRegisterMetaType<QList<Shortcut>>();
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "run under dbus-run-session";
    ASSERT_TRUE(m_home.isValid());
    m_env = xqtest::PlayerEnvironment(m_home.path());
    m_env.remove("DISPLAY");
    m_env.insert("QT_QPA_PLATFORM", "offscreen");
    // Nothing in this fixture creates a socket of this name; the offscreen platform needs no
    // display server, so the variable only makes the session look like Wayland.
    m_env.insert("WAYLAND_DISPLAY", "wayland-xqplayer-test");
    // The memory backend keeps GSettings from reading or writing the settings of the user who runs
    // the test.
    m_env.insert("GSETTINGS_BACKEND", "memory");
    QObject::connect(&m_player, &QProcess::readyRead, [this] { m_output += m_player.readAll(); });
  }

  // Also called by hand between the cases of one test, so it must bear running twice. The player
  // stops first, so that it does not see the portal go and add a notice to the output.
  void TearDown() override {
    m_player.Stop();
    if (m_portal) {
      QDBusConnection::sessionBus().unregisterObject(kPath);
      QDBusConnection::sessionBus().unregisterService(kService);
    }
    if (HasFailure()) std::fprintf(stderr, "--- program output ---\n%s\n", m_output.constData());
  }

  // Call it before StartPlayer, so that name and object are both in place for the player's first
  // call. The connection does not own the object: m_portal has to live until the path is
  // unregistered.
  void OfferPortal(PortalMode mode) {
    m_portal = std::make_unique<StandInPortal>(mode);
    ASSERT_TRUE(QDBusConnection::sessionBus().registerService(kService));
    ASSERT_TRUE(QDBusConnection::sessionBus().registerVirtualObject(kPath, m_portal.get()));
  }

  void StartPlayer() {
    ASSERT_TRUE(m_player.Start(m_env));
  }

  bool Noticed() const { return m_output.contains("No global hotkeys"); }
  int Stored(const QString& name) const { return xqtest::StoredDword(m_home.path(), name); }

  QTemporaryDir m_home;
  QProcessEnvironment m_env;
  xqtest::PlayerProcess m_player;
  QByteArray m_output;
  std::unique_ptr<StandInPortal> m_portal;
};

TEST_F(PortalTest, BindsTheActionsWithTheirTriggersAndRunsThemWhenActivated) {
  OfferPortal(PortalMode::Grants);
  StartPlayer();
  // All the shortcuts come in one BindShortcuts call. With the size fixed at 22 and the 22
  // different ids below each found, no other action can have been bound.
  ASSERT_TRUE(xqtest::WaitFor([&] { return m_portal->m_bound.size() == 22; }, 30000));
  EXPECT_EQ("xqplayer", m_portal->m_appId);
  EXPECT_EQ(m_portal->m_session, m_portal->m_bindSession);

  const std::pair<const char*, const char*> triggers[] = {
      {"fast-forward", "CTRL+LOGO+Right"},    {"rewind", "CTRL+LOGO+Left"},
      {"volume-up", "CTRL+LOGO+Up"},          {"volume-down", "CTRL+LOGO+Down"},
      {"choose-files", "CTRL+LOGO+o"},        {"play-mode", "CTRL+LOGO+r"},
      {"quit", "CTRL+LOGO+Escape"},           {"play-pause", "CTRL+LOGO+p"},
      {"stop", "CTRL+LOGO+t"},                {"show-hide", "CTRL+LOGO+Return"},
      {"next-output-device", "CTRL+LOGO+q"},  {"speech-faster", "CTRL+LOGO+Home"},
      {"speech-slower", "CTRL+LOGO+End"},     {"speech-louder", "CTRL+LOGO+Page_Up"},
      {"speech-softer", "CTRL+LOGO+Page_Down"}, {"next-voice", "CTRL+LOGO+w"},
      {"read-lyrics", "CTRL+LOGO+l"},         {"lyrics-later", "ALT+SHIFT+Right"},
      {"lyrics-earlier", "ALT+SHIFT+Left"},   {"previous-song", "ALT+SHIFT+Page_Up"},
      {"next-song", "ALT+SHIFT+Page_Down"},   {"now-playing", "CTRL+LOGO+i"},
  };
  for (const auto& [id, trigger] : triggers) {
    ASSERT_TRUE(m_portal->m_bound.count(id)) << id;
    EXPECT_EQ(trigger, m_portal->m_bound[id].value("preferred_trigger").toString()) << id;
  }
  EXPECT_EQ(QString::fromUtf16(u"快进三秒"),
            m_portal->m_bound["fast-forward"].value("description").toString());
  EXPECT_EQ(QString::fromUtf16(u"下一首"),
            m_portal->m_bound["next-song"].value("description").toString());

  // An Activated signal has no reply, so the effect is seen in the setting that the action changes
  // in the player's stored registry.
  m_portal->Activate("read-lyrics");
  EXPECT_TRUE(xqtest::WaitFor([&] { return Stored("ReadLrc") == 1; }, 10000));
  m_portal->Activate("play-mode");
  EXPECT_TRUE(xqtest::WaitFor([&] { return Stored("sound_re") == 1; }, 10000));
  EXPECT_FALSE(Noticed());

  m_portal->Activate("quit");
  ASSERT_TRUE(xqtest::WaitFor([&] { return m_player.state() == QProcess::NotRunning; }, 10000));
  EXPECT_EQ(QProcess::NormalExit, m_player.exitStatus());
  EXPECT_EQ(0, m_player.exitCode());
}

// Shortcuts lost while the player runs: a session the portal closes is set up and bound anew and
// works again without a word; a portal that goes away for good is said, once.
TEST_F(PortalTest, LostShortcutsAreBoundAgainOrSaid) {
  OfferPortal(PortalMode::Grants);
  StartPlayer();
  ASSERT_TRUE(xqtest::WaitFor([&] { return m_portal->m_binds == 1; }, 30000));
  // Kept aside because the next CreateSession overwrites m_session.
  const QString first = m_portal->m_session;
  m_portal->CloseSession();
  ASSERT_TRUE(xqtest::WaitFor([&] { return m_portal->m_binds == 2; }, 30000));
  EXPECT_EQ(2, m_portal->m_sessions);
  // The sender part of the handle stays the same while the player keeps its bus connection, so
  // equal handles mean that the token was reused.
  EXPECT_EQ(first, m_portal->m_session) << "the same session token, so the desktop keeps its record";
  EXPECT_EQ(22u, m_portal->m_bound.size());
  m_portal->Activate("read-lyrics");
  EXPECT_TRUE(xqtest::WaitFor([&] { return Stored("ReadLrc") == 1; }, 10000));
  EXPECT_FALSE(Noticed());

  // Giving up the name makes the bus announce that it has no owner, which is how a client can
  // learn of the loss without making a call.
  QDBusConnection::sessionBus().unregisterObject(kPath);
  ASSERT_TRUE(QDBusConnection::sessionBus().unregisterService(kService));
  EXPECT_TRUE(xqtest::WaitFor([&] { return Noticed(); }, 30000));
  EXPECT_EQ(1, m_output.count("No global hotkeys")) << "said once";
  EXPECT_EQ(QProcess::Running, m_player.state());
}

TEST_F(PortalTest, WithoutAWorkingPortalThePlayerRunsOnAndSaysSo) {
  struct Case {
    const char* what;
    bool offered;
    PortalMode mode;
  };
  // The mode of the missing case is not used, since no portal is offered there.
  const Case cases[] = {
      {"missing", false, PortalMode::Grants},
      {"refusing", true, PortalMode::RefusesBinding},
      {"silent", true, PortalMode::Silent},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.offered) OfferPortal(c.mode);
    StartPlayer();
    EXPECT_TRUE(xqtest::WaitFor([&] { return Noticed(); }, 30000));
    EXPECT_EQ(1, m_output.count("No global hotkeys")) << "said once";
    EXPECT_EQ(QProcess::Running, m_player.state());
    // The command line still reaches it.
    EXPECT_EQ(0, xqtest::RunPlayer(m_env, {"--action", "read-lyrics"}).exitCode);
    // The value can only come from this case, because the registry file is removed at the end of
    // each round.
    EXPECT_TRUE(xqtest::WaitFor([&] { return Stored("ReadLrc") == 1; }, 5000));
    // Stops this case's player and withdraws the portal's name, so that the next case starts with
    // neither. The framework calls it once more after the last case.
    TearDown();
    // Only after TearDown, which unregisters the name and path just when m_portal is set.
    m_portal.reset();
    // A notice left from the previous case would satisfy Noticed() at once and spoil the count of
    // one.
    m_output.clear();
    QFile::remove(m_home.path() + "/.config/xqplayer/registry.reg");
  }
}

// Without any session bus there is no portal to ask.
TEST(NoSessionBus, ThePlayerRunsOnAndSaysThatNoGlobalHotkeysWork) {
  QTemporaryDir home;
  QProcessEnvironment env = xqtest::PlayerEnvironment(home.path());
  env.remove("DISPLAY");
  env.insert("QT_QPA_PLATFORM", "offscreen");
  // This test marks the session as Wayland by its type, where the fixture above sets
  // WAYLAND_DISPLAY.
  env.insert("XDG_SESSION_TYPE", "wayland");
  env.insert("GSETTINGS_BACKEND", "memory");
  xqtest::PlayerProcess player;
  QByteArray output;
  QObject::connect(&player, &QProcess::readyRead, [&] { output += player.readAll(); });
  ASSERT_TRUE(player.Start(env));
  EXPECT_TRUE(xqtest::WaitFor([&] { return output.contains("No global hotkeys"); }, 30000))
      << output.constData();
  EXPECT_EQ(QProcess::Running, player.state());
}

}  // namespace
