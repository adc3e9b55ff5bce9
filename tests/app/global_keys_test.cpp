// What the player says about its global hotkeys and what it does in GNOME's settings, through
// the window's speech: the notice when no route works, the count when the portal binds fewer
// than all, and GNOME's custom shortcuts added by the player itself on a GNOME Wayland session
// with no portal (once said, later silent, off on request, never over the user's own keys, and
// taken away again once the portal carries the keys). The GNOME settings are a key file in the
// test's own config folder, with GNOME's real schema; the portal is a stand-in on a private bus.
#include <gio/gio.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <algorithm>

#include "app/global_keys.h"
#include "app/global_keys_gnome.h"
#include "playback/player_fixture.h"
#include "support/standin_portal.h"
#include "support/temp_env.h"

namespace {

constexpr std::u16string_view kNotice = u"全局热键不可用";
constexpr std::u16string_view kAdded = u"全局热键已加入GNOME设置";
const QString kDir = QStringLiteral("/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/");
const QString kUserEntry = kDir + "custom0/";

// The custom shortcut list as GNOME reads it.
QStringList CustomList() {
  GSettings* media = g_settings_new("org.gnome.settings-daemon.plugins.media-keys");
  gchar** paths = g_settings_get_strv(media, "custom-keybindings");
  QStringList out;
  for (gchar** p = paths; p && *p; ++p) out << QString::fromUtf8(*p);
  g_strfreev(paths);
  g_object_unref(media);
  return out;
}

void SetCustomList(const QStringList& list) {
  GSettings* media = g_settings_new("org.gnome.settings-daemon.plugins.media-keys");
  std::vector<QByteArray> bytes;
  for (const QString& s : list) bytes.push_back(s.toUtf8());
  std::vector<const gchar*> strv;
  for (const QByteArray& b : bytes) strv.push_back(b.constData());
  strv.push_back(nullptr);
  g_settings_set_strv(media, "custom-keybindings", strv.data());
  g_object_unref(media);
  g_settings_sync();
}

void SetUserEntry(const char* binding) {
  GSettings* entry = g_settings_new_with_path(
      "org.gnome.settings-daemon.plugins.media-keys.custom-keybinding",
      kUserEntry.toUtf8().constData());
  g_settings_set_string(entry, "name", "Terminal");
  g_settings_set_string(entry, "command", "x-terminal-emulator");
  g_settings_set_string(entry, "binding", binding);
  g_object_unref(entry);
  SetCustomList({kUserEntry});
}

long Count(const QStringList& list, const QString& stem) {
  return std::count_if(list.begin(), list.end(),
                       [&](const QString& p) { return p.startsWith(kDir + stem); });
}

class GlobalKeysTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    // Before the first use of GSettings and of the session bus in this process.
    xqtest::UseTempEnvironment();
    qputenv("GSETTINGS_BACKEND", "keyfile");
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/xqplayer-bus");
  }
  void SetUp() override {
    qunsetenv("XDG_CURRENT_DESKTOP");
    qunsetenv("XQPLAYER_NO_GNOME_SHORTCUTS");
  }
  void TearDown() override {
    UnbindGnomeShortcuts();
    SetCustomList({});
    SetGnomeAutoBindDeclined(false);
  }

  long Said(std::u16string_view text) {
    const auto& spoken = m_player.speech()->spoken;
    return std::count(spoken.begin(), spoken.end(), text);
  }
  // A start of the routes with no portal (no session bus): what it said.
  std::vector<std::u16string> StartWithoutPortal(bool wayland, bool x11Installed) {
    m_player.speech()->spoken.clear();
    GlobalKeyRoutes routes(&m_player.dlg());
    routes.Start(wayland, x11Installed);
    routes.Start(wayland, x11Installed);
    return m_player.speech()->spoken;
  }

  xqtest::Player m_player{true};
};

using Spoken = std::vector<std::u16string>;

TEST_F(GlobalKeysTest, TheNoticeIsSpokenOnceWhenNoRouteWorks) {
  struct Case {
    const char* what;
    bool wayland, x11Installed, gnomeBound;
    long notices;
  };
  const Case cases[] = {
      {"X11 without a key source", false, false, false, 1},
      {"X11 with the key source", false, true, false, 0},
      {"Wayland without a session bus", true, false, false, 1},
      {"Wayland, GNOME shortcuts of ours", true, false, true, 0},
      {"X11 without a key source, GNOME shortcuts of ours", false, false, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.gnomeBound) {
      ASSERT_EQ(GnomeShortcutsResult::Done, BindGnomeShortcuts("/usr/bin/xqplayer").result);
    }
    m_player.speech()->spoken.clear();
    GlobalKeyRoutes routes(&m_player.dlg());
    routes.Start(c.wayland, c.x11Installed);
    routes.Start(c.wayland, c.x11Installed);
    EXPECT_EQ(c.notices, Said(kNotice));
    UnbindGnomeShortcuts();
  }
}

// On a GNOME Wayland session with no portal the player adds its shortcuts and says so once; a
// later start finds them and says nothing; --unbind-gnome-shortcuts removes exactly ours.
TEST_F(GlobalKeysTest, OnGnomeWithoutAPortalTheShortcutsAreAddedOnceAndSaid) {
  qputenv("XDG_CURRENT_DESKTOP", "ubuntu:GNOME");
  SetUserEntry("<Super>t");
  EXPECT_EQ(Spoken{std::u16string(kAdded)}, StartWithoutPortal(true, false));
  const QStringList list = CustomList();
  EXPECT_EQ(long(PlayerActions().size()), Count(list, "xqplayer-auto-"));
  EXPECT_EQ(kUserEntry, list.first());

  EXPECT_EQ(Spoken{}, StartWithoutPortal(true, false)) << "a later start says nothing";
  EXPECT_EQ(list, CustomList());

  ASSERT_EQ(GnomeShortcutsResult::Done, UnbindGnomeShortcuts());
  EXPECT_EQ(QStringList{kUserEntry}, CustomList());
}

// Where the player does not add them: the notice is said instead, and GNOME's list is untouched.
TEST_F(GlobalKeysTest, TheShortcutsAreNotAddedWhereTheyAreNotWanted) {
  struct Case {
    const char* what;
    const char* desktop;
    const char* off;  // XQPLAYER_NO_GNOME_SHORTCUTS
    bool declined;    // removed by the user before
    bool wayland;
  };
  const Case cases[] = {
      {"turned off", "GNOME", "1", false, true},
      {"removed by the user before", "GNOME", nullptr, true, true},
      {"not GNOME", "KDE", nullptr, false, true},
      {"GNOME on X11", "GNOME", nullptr, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    qputenv("XDG_CURRENT_DESKTOP", c.desktop);
    if (c.off) qputenv("XQPLAYER_NO_GNOME_SHORTCUTS", c.off);
    SetGnomeAutoBindDeclined(c.declined);
    EXPECT_EQ(Spoken{std::u16string(kNotice)}, StartWithoutPortal(c.wayland, false));
    EXPECT_EQ(QStringList{}, CustomList());
    TearDown();
    SetUp();
  }
  qputenv("XDG_CURRENT_DESKTOP", "GNOME");
  qputenv("XQPLAYER_NO_GNOME_SHORTCUTS", "0");
  EXPECT_EQ(Spoken{std::u16string(kAdded)}, StartWithoutPortal(true, false)) << "0 is not off";
}

// A shortcut of the user's own on an action's keys, in any spelling of them, keeps its keys:
// that action is left out, and how many were left out is said.
TEST_F(GlobalKeysTest, AUsersOwnShortcutOnTheSameKeysIsNotReplaced) {
  qputenv("XDG_CURRENT_DESKTOP", "GNOME");
  SetUserEntry("<Control><Super>R");  // play-mode's keys, spelled otherwise
  EXPECT_EQ(Spoken{u"全局热键已加入GNOME设置，1个按键已有他用，未加入"},
            StartWithoutPortal(true, false));
  const QStringList list = CustomList();
  EXPECT_EQ(long(PlayerActions().size()) - 1, Count(list, "xqplayer-"));
  EXPECT_FALSE(list.contains(kDir + "xqplayer-auto-play-mode/"));
  EXPECT_TRUE(list.contains(kUserEntry));

  // Binding on request leaves it out too, and takes the place of the automatic entries.
  const GnomeBindOutcome outcome = BindGnomeShortcuts("/usr/bin/xqplayer");
  EXPECT_EQ(QStringList{"play-mode"}, outcome.leftOut);
  EXPECT_EQ(0, Count(CustomList(), "xqplayer-auto-"));
  EXPECT_EQ(long(PlayerActions().size()) - 1, Count(CustomList(), "xqplayer-"));
}

class GlobalKeysPortalRoutesTest : public GlobalKeysTest {
protected:
  static void SetUpTestSuite() {
    GlobalKeysTest::SetUpTestSuite();
    s_buses = new xqtest::StandInBuses;
  }
  static void TearDownTestSuite() { delete s_buses; }
  void SetUp() override {
    GlobalKeysTest::SetUp();
    ASSERT_TRUE(s_buses->Connected()) << "dbus-daemon did not start";
  }
  void TearDown() override {
    Withdraw();
    GlobalKeysTest::TearDown();
  }
  void Offer(int grantAtMost) {
    m_portal = std::make_unique<xqtest::StandInPortal>(
        s_buses->portal, xqtest::Order::ReplyFirst, xqtest::FirstBind::Grant,
        xqtest::Binds::BindShortcutsList, grantAtMost);
    ASSERT_TRUE(s_buses->Offer(m_portal.get()));
  }
  void Withdraw() { s_buses->Withdraw(); }

  static inline xqtest::StandInBuses* s_buses = nullptr;
  std::unique_ptr<xqtest::StandInPortal> m_portal;
};

// Fewer bound than all is said once with both numbers, also when the portal binds again; all
// bound is said not at all.
TEST_F(GlobalKeysPortalRoutesTest, ThePortalsCountIsSaidOnceWhenShortOfAll) {
  const QString all = QString::number(PlayerActions().size());
  for (int granted : {5, -1}) {
    SCOPED_TRACE(granted);
    Offer(granted);
    m_player.speech()->spoken.clear();
    GlobalKeyRoutes routes(&m_player.dlg(), s_buses->player);
    routes.Start(true, false);
    ASSERT_TRUE(xqtest::WaitFor([&] { return m_portal->binds == 1; }, 10000));
    QDBusMessage closed = QDBusMessage::createSignal(
        m_portal->session, "org.freedesktop.portal.Session", "Closed");
    closed << QVariantMap();
    s_buses->portal.send(closed);
    ASSERT_TRUE(xqtest::WaitFor([&] { return m_portal->binds == 2; }, 10000));
    // An activation comes after the second binding's answer: once it has been spoken, both
    // answers have been taken.
    m_portal->Activate("now-playing");
    const std::u16string count =
        (QStringLiteral("全局热键：已绑定5个，共") + all + u'个').toStdU16String();
    ASSERT_TRUE(xqtest::WaitFor(
        [&] { return Said(count) < long(m_player.speech()->spoken.size()); }, 10000));
    EXPECT_EQ(granted < 0 ? 0 : 1, Said(count));
    Withdraw();
  }
}

// Once the portal binds on GNOME, the shortcuts the player added itself for those actions go
// (both would fire); those bound on request stay.
TEST_F(GlobalKeysPortalRoutesTest, OnGnomeThePortalsBindingRemovesOnlyTheAddedShortcuts) {
  qputenv("XDG_CURRENT_DESKTOP", "GNOME");
  for (GnomeShortcutsOrigin origin :
       {GnomeShortcutsOrigin::Automatic, GnomeShortcutsOrigin::Requested}) {
    const bool automatic = origin == GnomeShortcutsOrigin::Automatic;
    SCOPED_TRACE(automatic ? "added by the player" : "bound on request");
    ASSERT_EQ(GnomeShortcutsResult::Done, BindGnomeShortcuts("/usr/bin/xqplayer", origin).result);
    Offer(5);
    GlobalKeyRoutes routes(&m_player.dlg(), s_buses->player);
    routes.Start(true, false);
    ASSERT_TRUE(xqtest::WaitFor([&] { return m_portal->binds == 1; }, 10000));
    const long all = long(PlayerActions().size());
    EXPECT_TRUE(xqtest::WaitFor(
        [&] { return Count(CustomList(), "xqplayer-") == (automatic ? all - 5 : all); }));
    if (automatic) EXPECT_FALSE(CustomList().contains(kDir + "xqplayer-auto-fast-forward/"));
    Withdraw();
    UnbindGnomeShortcuts();
  }
}

// A portal that fails leaves GNOME's settings to carry the keys; the user's no in the portal's
// own dialog is not overruled through them.
TEST_F(GlobalKeysPortalRoutesTest, OnGnomeTheUsersNoToThePortalIsNotOverruled) {
  qputenv("XDG_CURRENT_DESKTOP", "GNOME");
  struct Case {
    const char* what;
    uint response;
    std::u16string_view said;
    long added;
  };
  const Case cases[] = {
      {"the portal failed", 2, kAdded, long(PlayerActions().size())},
      {"the user said no", 1, kNotice, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Offer(-1);
    m_portal->bindResponse = c.response;
    m_player.speech()->spoken.clear();
    GlobalKeyRoutes routes(&m_player.dlg(), s_buses->player);
    routes.Start(true, false);
    ASSERT_TRUE(xqtest::WaitFor([&] { return !m_player.speech()->spoken.empty(); }, 10000));
    EXPECT_EQ(Spoken{std::u16string(c.said)}, m_player.speech()->spoken);
    EXPECT_EQ(c.added, Count(CustomList(), "xqplayer-auto-"));
    Withdraw();
    UnbindGnomeShortcuts();
    SetGnomeAutoBindDeclined(false);
  }
}

}  // namespace
