// The real program under its own Xvfb with a Russian layout first (setxkbmap ru,us): the letter
// hotkeys and the window's letter accelerators work with either layout active, because the key
// that carries the Latin letter in any group counts as that letter. Keys are typed by keycode
// through XTest, so the typing tool cannot switch the layout behind the test's back.
#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <X11/extensions/XTest.h>

#include <initializer_list>

#include "support/xvfb_server.h"
#include "support/player_process.h"
#include "support/temp_env.h"

namespace {

class KeyboardLayoutsTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(m_xvfb.IsRunning());
    ASSERT_TRUE(m_home.isValid());
    m_env = xqtest::PlayerEnvironment(m_home.path());
    xqtest::UseXServer(&m_env, m_xvfb.Display());
    QProcess setxkbmap;
    setxkbmap.setProcessEnvironment(m_env);
    setxkbmap.start("setxkbmap", {"ru,us"});
    ASSERT_TRUE(setxkbmap.waitForFinished(10000));
    ASSERT_EQ(0, setxkbmap.exitCode()) << setxkbmap.readAllStandardError().constData();
    m_dpy = XOpenDisplay(qPrintable(m_xvfb.Display()));
    ASSERT_NE(nullptr, m_dpy);
  }

  void TearDown() override {
    m_player.Stop();
    if (m_dpy) XCloseDisplay(m_dpy);
  }

  int ActiveGroup() {
    XkbStateRec state{};
    XkbGetState(m_dpy, XkbUseCoreKbd, &state);
    return state.group;
  }
  void LockGroup(int group) {
    XkbLockGroup(m_dpy, XkbUseCoreKbd, group);
    XSync(m_dpy, False);
    ASSERT_TRUE(xqtest::WaitFor([&] { return ActiveGroup() == group; }, 5000));
  }

  // Presses the keys in order and releases them in reverse, by keycode.
  void Type(std::initializer_list<KeySym> syms) {
    for (KeySym s : syms) XTestFakeKeyEvent(m_dpy, XKeysymToKeycode(m_dpy, s), True, CurrentTime);
    for (auto it = std::rbegin(syms); it != std::rend(syms); ++it)
      XTestFakeKeyEvent(m_dpy, XKeysymToKeycode(m_dpy, *it), False, CurrentTime);
    XSync(m_dpy, False);
  }

  QString VisibleWindow() {
    return xqtest::RunXdotool(m_env, {"search", "--onlyvisible", "--name", "^Plumtone$"});
  }
  int Stored(const char* name) const { return xqtest::StoredDword(m_home.path(), name); }

  xqtest::XvfbServer m_xvfb;
  QTemporaryDir m_home;
  QProcessEnvironment m_env;
  xqtest::PlayerProcess m_player;
  Display* m_dpy = nullptr;
};

TEST_F(KeyboardLayoutsTest, LetterHotkeysAndAcceleratorsWorkWithARussianLayoutFirst) {
  // The premise: the L key types a Cyrillic letter in the first, active group.
  const KeyCode lKey = XKeysymToKeycode(m_dpy, XK_l);
  ASSERT_NE(0, lKey);
  ASSERT_EQ(static_cast<KeySym>(XK_Cyrillic_de), XkbKeycodeToKeysym(m_dpy, lKey, 0, 0));
  ASSERT_EQ(0, ActiveGroup());

  ASSERT_TRUE(m_player.Start(m_env));
  ASSERT_TRUE(m_player.WaitForWindow());

  // Ctrl+Win+L and Ctrl+Win+R with the Russian layout active, then L with the Latin one.
  Type({XK_Control_L, XK_Super_L, XK_l});
  EXPECT_TRUE(xqtest::WaitFor([&] { return Stored("ReadLrc") == 1; }, 10000));
  Type({XK_Control_L, XK_Super_L, XK_r});
  EXPECT_TRUE(xqtest::WaitFor([&] { return Stored("sound_re") == 1; }, 10000));
  LockGroup(1);
  Type({XK_Control_L, XK_Super_L, XK_l});
  EXPECT_TRUE(xqtest::WaitFor([&] { return Stored("ReadLrc") == 0; }, 10000));

  // Alt+R typed into the window is the play-mode accelerator in either layout.
  int rc = -1;
  xqtest::RunXdotool(m_env, {"windowfocus", "--sync", VisibleWindow()}, &rc);
  ASSERT_EQ(0, rc);
  LockGroup(0);
  Type({XK_Alt_L, XK_r});
  EXPECT_TRUE(xqtest::WaitFor([&] { return Stored("sound_re") == 2; }, 10000));
  LockGroup(1);
  Type({XK_Alt_L, XK_r});
  EXPECT_TRUE(xqtest::WaitFor([&] { return Stored("sound_re") == 0; }, 10000));
}

}  // namespace
