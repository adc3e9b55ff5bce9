// The notice when no global route works at start: spoken once through the window's speech, and
// not at all while the X11 key source works or GNOME shortcuts of ours are bound. The GNOME
// settings are a key file in the test's own config folder, with GNOME's real schema.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/global_keys.h"
#include "app/global_keys_gnome.h"
#include "playback/player_fixture.h"
#include "support/temp_env.h"

namespace {

constexpr std::u16string_view kNotice = u"全局热键不可用";

class GlobalKeysNoticeTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    // Before the first use of GSettings and of the session bus in this process.
    xqtest::UseTempEnvironment();
    qputenv("GSETTINGS_BACKEND", "keyfile");
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/xqplayer-bus");
  }
  void TearDown() override { UnbindGnomeShortcuts(); }

  long Notices() {
    const auto& spoken = m_player.speech()->spoken;
    return std::count(spoken.begin(), spoken.end(), kNotice);
  }

  xqtest::Player m_player{true};
};

TEST_F(GlobalKeysNoticeTest, SpokenOnceWhenNoRouteWorks) {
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
      ASSERT_EQ(GnomeShortcutsResult::Done, BindGnomeShortcuts("/usr/bin/xqplayer"));
    }
    m_player.speech()->spoken.clear();
    GlobalKeyRoutes routes(&m_player.dlg());
    routes.Start(c.wayland, c.x11Installed);
    routes.Start(c.wayland, c.x11Installed);
    EXPECT_EQ(c.notices, Notices());
    UnbindGnomeShortcuts();
  }
}

}  // namespace
