// The X11 key source under a private Xvfb, driven through XTest and xdotool by a second client:
// real key events reach the hook translated, fired combinations are grabbed from the focused
// window, auto-repeat repeats, releases are synthesised, and a missing or vanishing server is
// survived.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>

#include <cstdlib>
#include <functional>
#include <vector>

#include "hotkeys/hotkey_event.h"
#include "hotkeys/keyboard_hook.h"
#include "app/player_actions.h"
#include "hotkeys/virtual_keys.h"
#include "platform/keyboard/key_source_x11.h"
#include "support/xvfb_server.h"
#include "support/temp_env.h"

namespace {

class Recorder : public QObject {
public:
  bool event(QEvent* e) override {
    if (e->type() != HotkeyEvent::EventType()) return QObject::event(e);
    ids.push_back(static_cast<int>(static_cast<HotkeyEvent*>(e)->id()));
    return true;
  }
  std::vector<int> ids;
};

// Another X client: types through XTest and owns a focused window that records key presses.
class Driver {
public:
  explicit Driver(const QString& display) : dpy_(XOpenDisplay(qPrintable(display))) {}
  ~Driver() {
    if (!dpy_) return;
    ReleaseAll();
    XCloseDisplay(dpy_);
  }
  bool IsOpen() const { return dpy_ != nullptr; }
  Display* display() const { return dpy_; }

  int Keycode(KeySym sym) const { return XKeysymToKeycode(dpy_, sym); }
  void Press(KeySym sym) { Fake(sym, true); }
  void Release(KeySym sym) { Fake(sym, false); }
  void Tap(KeySym sym) {
    Press(sym);
    Release(sym);
  }
  bool IsDown(KeySym sym) const {
    char keys[32];
    XQueryKeymap(dpy_, keys);
    const int kc = Keycode(sym);
    return keys[kc / 8] & (1 << (kc % 8));
  }
  void ReleaseAll() {
    for (KeySym s : held_) XTestFakeKeyEvent(dpy_, Keycode(s), False, CurrentTime);
    held_.clear();
    XSync(dpy_, False);
  }

  // A mapped window with the input focus that records the keycodes pressed in it.
  void FocusOwnWindow() {
    window_ = MakeWindow();
    Focus(window_);
  }
  // A mapped window that records the keycodes pressed in it (once it has the focus).
  Window MakeWindow() {
    const Window w = XCreateSimpleWindow(dpy_, DefaultRootWindow(dpy_), 0, 0, 100, 100, 0, 0, 0);
    XSelectInput(dpy_, w, KeyPressMask | StructureNotifyMask);
    XMapWindow(dpy_, w);
    XEvent ev;
    do XWindowEvent(dpy_, w, StructureNotifyMask, &ev);
    while (ev.type != MapNotify);
    return w;
  }
  // Gives window the input focus; the window whose key presses are taken from now on.
  void Focus(Window window) {
    window_ = window;
    XSetInputFocus(dpy_, window, RevertToParent, CurrentTime);
    XSync(dpy_, False);
  }
  Window window() const { return window_; }

  // Keycodes pressed in the window so far (everything the server sent before this call).
  std::vector<int> TakeWindowPresses() {
    XSync(dpy_, False);
    std::vector<int> codes;
    XEvent ev;
    while (XCheckWindowEvent(dpy_, window_, KeyPressMask, &ev)) codes.push_back(ev.xkey.keycode);
    return codes;
  }

private:
  void Fake(KeySym sym, bool press) {
    XTestFakeKeyEvent(dpy_, Keycode(sym), press, CurrentTime);
    if (press) held_.push_back(sym);
    else std::erase(held_, sym);
    XSync(dpy_, False);
  }

  Display* dpy_;
  Window window_ = 0;
  std::vector<KeySym> held_;
};


bool Contains(const std::vector<int>& v, int x) { return std::find(v.begin(), v.end(), x) != v.end(); }

class KeySourceX11Test : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    server_ = new xqtest::XvfbServer;
    ASSERT_TRUE(server_->IsRunning()) << "Xvfb did not start";
    setenv("DISPLAY", qPrintable(server_->Display()), 1);
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  void SetUp() override {
    ASSERT_TRUE(server_ && server_->IsRunning());
    ResetKeyboardHookState(&source);
    ASSERT_TRUE(driver.IsOpen());
  }
  void TearDown() override {
    driver.ReleaseAll();
    source.Remove();
    ResetKeyboardHookState();
  }

  void RegisterPlayerHotkeys() {
    for (const PlayerAction& a : PlayerActions())
      ASSERT_EQ(1, AddGlobalHotkey(&window, static_cast<int>(a.id), a.keys.key1, a.keys.key2,
                                   a.keys.key3));
  }
  bool Held(unsigned vk) const { return g_keyState[vk] == 0x80; }
  // Ctrl+Super+Right typed and let go: the hotkey fires once, as id 0.
  void TypeCtrlSuperRight() {
    window.ids.clear();
    driver.Press(XK_Control_L);
    driver.Press(XK_Super_L);
    driver.Tap(XK_Right);
    driver.ReleaseAll();
    ASSERT_TRUE(xqtest::WaitFor([&] { return !window.ids.empty(); }));
    EXPECT_EQ(std::vector<int>{0}, window.ids);
  }

  static xqtest::XvfbServer* server_;
  KeySourceX11 source;
  Driver driver{server_ ? server_->Display() : QString()};
  Recorder window;
};

xqtest::XvfbServer* KeySourceX11Test::server_ = nullptr;

TEST_F(KeySourceX11Test, CtrlSuperRightReachesTheHookTranslatedAndFiresIdZero) {
  RegisterPlayerHotkeys();
  driver.Press(XK_Control_L);
  driver.Press(XK_Super_L);
  driver.Press(XK_Right);
  ASSERT_TRUE(xqtest::WaitFor([&] { return !window.ids.empty(); }));
  EXPECT_EQ(std::vector<int>{0}, window.ids);
  EXPECT_TRUE(Held(kVkLControl) && Held(kVkLWin) && Held(kVkRight));
  EXPECT_TRUE(Held(kPairCtrl) && Held(kPairWin));
  EXPECT_EQ(kKeyFlagInjected, g_keyFlags[kVkLControl]);
  EXPECT_EQ(kKeyFlagInjected | kKeyFlagExtended, g_keyFlags[kVkLWin]);
  EXPECT_EQ(kKeyFlagInjected | kKeyFlagExtended, g_keyFlags[kVkRight]);

  driver.Release(XK_Right);
  driver.Release(XK_Super_L);
  driver.Release(XK_Control_L);
  ASSERT_TRUE(xqtest::WaitFor([&] { return !Held(kVkLControl); }));
  EXPECT_FALSE(Held(kVkRight) || Held(kVkLWin) || Held(kPairCtrl) || Held(kPairWin));
  EXPECT_EQ(std::vector<int>{0}, window.ids);
}

// xdotool sends the whole combination and its releases at once: when the hook handles the
// Left key-down, Ctrl and Super are already up on the server, yet they were down at that event.
TEST_F(KeySourceX11Test, CombinationTypedInOneGoByXdotoolFires) {
  RegisterPlayerHotkeys();
  QProcess xdotool;
  xdotool.start(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+super+Left"),
                                            QStringLiteral("alt+shift+Next")});
  ASSERT_TRUE(xdotool.waitForFinished(10000));
  ASSERT_EQ(0, xdotool.exitCode());
  ASSERT_TRUE(xqtest::WaitFor([&] { return window.ids.size() >= 2; }));
  EXPECT_EQ((std::vector<int>{1, 20}), window.ids);
}

// The key on the server that a player action's code stands for.
KeySym SymOf(unsigned code) {
  switch (code) {
    case kPairCtrl: return XK_Control_L;
    case kPairWin: return XK_Super_L;
    case kPairAlt: return XK_Alt_L;
    case kPairShift: return XK_Shift_L;
    case kVkRight: return XK_Right;
    case kVkLeft: return XK_Left;
    case kVkUp: return XK_Up;
    case kVkDown: return XK_Down;
    case kVkEscape: return XK_Escape;
    case kVkReturn: return XK_Return;
    case kVkHome: return XK_Home;
    case kVkEnd: return XK_End;
    case kVkPrior: return XK_Prior;
    case kVkNext: return XK_Next;
    default: return code >= 'A' && code <= 'Z' ? XK_a + (code - 'A') : NoSymbol;
  }
}

TEST_F(KeySourceX11Test, EveryHotkeyFiresAndIsKeptFromTheFocusedWindowInEveryLockState) {
  RegisterPlayerHotkeys();
  driver.FocusOwnWindow();
  ASSERT_TRUE(xqtest::WaitFor([&] { return source.GrabWindow() == driver.window(); }));
  const int right = driver.Keycode(XK_Right);

  // Each state adds a lock to the last one's.
  const struct {
    const char* name;
    KeySym lock;
    unsigned lockedMods;
  } states[] = {{"no lock", NoSymbol, 0},
                {"Num Lock", XK_Num_Lock, Mod2Mask},
                {"Num Lock and Caps Lock", XK_Caps_Lock, Mod2Mask | LockMask}};
  for (const auto& state : states) {
    SCOPED_TRACE(state.name);
    if (state.lock != NoSymbol) driver.Tap(state.lock);
    XkbStateRec xkb{};
    XkbGetState(driver.display(), XkbUseCoreKbd, &xkb);
    ASSERT_EQ(state.lockedMods, xkb.locked_mods & (Mod2Mask | LockMask));
    for (const PlayerAction& a : PlayerActions()) {
      SCOPED_TRACE(std::string(a.name));
      window.ids.clear();
      const KeySym key = SymOf(a.keys.key3);
      ASSERT_NE(NoSymbol, key);
      driver.Press(SymOf(a.keys.key1));
      driver.Press(SymOf(a.keys.key2));
      driver.Tap(key);
      driver.ReleaseAll();
      ASSERT_TRUE(xqtest::WaitFor([&] { return !window.ids.empty(); }));
      EXPECT_EQ(std::vector<int>{static_cast<int>(a.id)}, window.ids);
      EXPECT_FALSE(Contains(driver.TakeWindowPresses(), driver.Keycode(key)));
    }
    driver.Tap(XK_Right);  // alone it is an ordinary key for the focused program
    EXPECT_TRUE(Contains(driver.TakeWindowPresses(), right));
  }
  driver.Tap(XK_Num_Lock);
  driver.Tap(XK_Caps_Lock);
}

// The grabs are held on the window that has the focus (a grab on the root window makes toolkits
// report the focused window deactivated and activated at every press), and move with it: to
// another window, to the root for PointerRoot, and on when the focused window is destroyed.
TEST_F(KeySourceX11Test, GrabsFollowTheInputFocus) {
  Display* dpy = driver.display();
  const Window root = DefaultRootWindow(dpy);
  XSetInputFocus(dpy, PointerRoot, RevertToPointerRoot, CurrentTime);
  XSync(dpy, False);
  RegisterPlayerHotkeys();
  EXPECT_EQ(root, source.GrabWindow());

  const Window first = driver.MakeWindow();
  const Window second = driver.MakeWindow();
  // Hotkeys pressed right after each move: fired, and kept from the window now focused.
  auto pressRightWith = [&](Window focused) {
    TypeCtrlSuperRight();
    if (focused != root) EXPECT_FALSE(Contains(driver.TakeWindowPresses(), driver.Keycode(XK_Right)));
  };
  const struct {
    const char* what;
    std::function<void()> act;
    Window grabbedOn;
  } steps[] = {
      {"a window focused", [&] { driver.Focus(first); }, first},
      {"another window focused", [&] { driver.Focus(second); }, second},
      {"PointerRoot", [&] { XSetInputFocus(dpy, PointerRoot, RevertToParent, CurrentTime); }, root},
      {"a window focused again", [&] { driver.Focus(first); }, first},
      // Its focus reverts to the parent, the root.
      {"the focused window destroyed", [&] { XDestroyWindow(dpy, first); }, root},
      {"the last window focused", [&] { driver.Focus(second); }, second},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    step.act();
    XSync(dpy, False);
    ASSERT_TRUE(xqtest::WaitFor([&] { return source.GrabWindow() == step.grabbedOn; }));
    pressRightWith(step.grabbedOn);
  }
  EXPECT_EQ(0, source.RefusedGrabCount());
}

// A program that grabbed Ctrl+Super+Right on its own window refuses it there: while that window
// has the focus the player holds the combination on the root window instead, so it still fires
// and the key is still kept from the window; on other windows the grab is on them as usual.
TEST_F(KeySourceX11Test, WindowHoldingACombinationItselfGetsItFromTheRoot) {
  Display* dpy = driver.display();
  const Window own = driver.MakeWindow();
  const Window other = driver.MakeWindow();
  unsigned char mask[XIMaskLen(XI_LASTEVENT)] = {};
  XISetMask(mask, XI_KeyPress);
  XIEventMask em{XIAllMasterDevices, sizeof mask, mask};
  XIGrabModifiers mods{ControlMask | Mod4Mask, 0};
  int major = 2, minor = 2;
  XIQueryVersion(dpy, &major, &minor);
  ASSERT_EQ(0, XIGrabKeycode(dpy, XIAllMasterDevices, driver.Keycode(XK_Right), own,
                             XIGrabModeAsync, XIGrabModeAsync, False, &em, 1, &mods));
  XSync(dpy, False);

  RegisterPlayerHotkeys();
  for (Window focused : {own, other, own}) {
    SCOPED_TRACE(focused == own ? "the window holding it" : "another window");
    driver.Focus(focused);
    ASSERT_TRUE(xqtest::WaitFor([&] { return source.GrabWindow() == focused; }));
    TypeCtrlSuperRight();
    EXPECT_FALSE(Contains(driver.TakeWindowPresses(), driver.Keycode(XK_Right)));
    EXPECT_EQ(0, source.RefusedGrabCount());
  }
  // The window's own grab delivered nothing either: the player's on the root came first.
  XEvent ev;
  while (XPending(dpy) > 0) {
    XNextEvent(dpy, &ev);
    EXPECT_NE(GenericEvent, ev.type) << "the window's own grab was activated";
  }
  XIUngrabKeycode(dpy, XIAllMasterDevices, driver.Keycode(XK_Right), own, 1, &mods);
}

TEST_F(KeySourceX11Test, CombinationAnotherProgramGrabbedIsStillObserved) {
  // The driver grabs Ctrl+Super+Right first, the way another hotkey program would.
  unsigned char mask[XIMaskLen(XI_LASTEVENT)] = {};
  XISetMask(mask, XI_KeyPress);
  XIEventMask em{XIAllMasterDevices, sizeof mask, mask};
  XIGrabModifiers mods{ControlMask | Mod4Mask, 0};
  int major = 2, minor = 2;
  XIQueryVersion(driver.display(), &major, &minor);
  ASSERT_EQ(0, XIGrabKeycode(driver.display(), XIAllMasterDevices, driver.Keycode(XK_Right),
                             DefaultRootWindow(driver.display()), XIGrabModeAsync,
                             XIGrabModeAsync, False, &em, 1, &mods));
  XGrabKey(driver.display(), driver.Keycode(XK_Left), ControlMask | Mod4Mask,
           DefaultRootWindow(driver.display()), False, GrabModeAsync, GrabModeAsync);
  XSync(driver.display(), False);

  RegisterPlayerHotkeys();
  EXPECT_GE(source.RefusedGrabCount(), 1);
  driver.Press(XK_Control_L);
  driver.Press(XK_Super_L);
  driver.Tap(XK_Right);
  driver.Tap(XK_Left);
  ASSERT_TRUE(xqtest::WaitFor([&] { return window.ids.size() >= 2; }));
  EXPECT_EQ((std::vector<int>{0, 1}), window.ids);
  EXPECT_TRUE(source.IsInstalled());

  XIUngrabKeycode(driver.display(), XIAllMasterDevices, driver.Keycode(XK_Right),
                  DefaultRootWindow(driver.display()), 1, &mods);
  XUngrabKey(driver.display(), driver.Keycode(XK_Left), ControlMask | Mod4Mask,
             DefaultRootWindow(driver.display()));
}

// Another program holds Ctrl+Super+R from before the player starts and past the first retry
// window; the keyboard mapping then changes (every grab is taken anew) and only after that does
// the other program let go: the player's grab must come back, so that the combination no longer
// reaches the focused window.
TEST_F(KeySourceX11Test, GrabRefusedAcrossAMappingChangeIsTakenOnceTheOtherProgramLetsGo) {
  Display* other = driver.display();
  const Window root = DefaultRootWindow(other);
  const int r = driver.Keycode(XK_r);
  unsigned char mask[XIMaskLen(XI_LASTEVENT)] = {};
  XISetMask(mask, XI_KeyPress);
  XIEventMask em{XIAllMasterDevices, sizeof mask, mask};
  XIGrabModifiers mods{ControlMask | Mod4Mask, 0};
  int major = 2, minor = 2;
  XIQueryVersion(other, &major, &minor);
  ASSERT_EQ(0, XIGrabKeycode(other, XIAllMasterDevices, r, root, XIGrabModeAsync,
                             XIGrabModeAsync, False, &em, 1, &mods));
  XSync(other, False);

  RegisterPlayerHotkeys();
  ASSERT_GE(source.RefusedGrabCount(), 1);
  ASSERT_TRUE(xqtest::WaitFor([&] { return !source.IsRetryingGrabs(); }, 15000));

  // A mapping change that alters the tables: F12's key becomes a second F11 (put back at the
  // end, as the server serves the other tests too).
  const int f12 = driver.Keycode(XK_F12);
  struct Remap {
    Display* dpy;
    int keycode;
    void To(KeySym sym) {
      XChangeKeyboardMapping(dpy, keycode, 1, &sym, 1);
      XSync(dpy, False);
    }
    ~Remap() { To(XK_F12); }
  } remap{other, f12};
  remap.To(XK_F11);
  ASSERT_TRUE(xqtest::WaitFor([&] { return source.VirtualKeyOfKeycode(f12) == kVkF1 + 10; }));

  XIUngrabKeycode(other, XIAllMasterDevices, r, root, 1, &mods);
  XSync(other, False);
  EXPECT_TRUE(xqtest::WaitFor([&] { return source.RefusedGrabCount() == 0; }));

  driver.FocusOwnWindow();
  driver.Press(XK_Control_L);
  driver.Press(XK_Super_L);
  driver.Tap(XK_r);
  driver.ReleaseAll();
  ASSERT_TRUE(xqtest::WaitFor([&] { return !window.ids.empty(); }));
  EXPECT_EQ(std::vector<int>{5}, window.ids);
  EXPECT_FALSE(Contains(driver.TakeWindowPresses(), r)) << "the player's grab is not back";
}

TEST_F(KeySourceX11Test, HoldingACombinationRepeatsIt) {
  // Short auto-repeat delay and interval on this private server.
  XkbSetAutoRepeatRate(driver.display(), XkbUseCoreKbd, 50, 20);
  XSync(driver.display(), False);
  RegisterPlayerHotkeys();
  driver.Press(XK_Control_L);
  driver.Press(XK_Super_L);
  driver.Press(XK_Up);
  ASSERT_TRUE(xqtest::WaitFor([&] { return window.ids.size() >= 4; }));
  driver.ReleaseAll();
  for (int id : window.ids) EXPECT_EQ(2, id);
}

TEST_F(KeySourceX11Test, RemoveReleasesHeldKeysAndLetsGoOfTheCombinations) {
  RegisterPlayerHotkeys();
  driver.FocusOwnWindow();
  driver.Press(XK_Control_L);
  driver.Press(XK_Super_L);
  ASSERT_TRUE(xqtest::WaitFor([&] { return Held(kVkLControl) && Held(kVkLWin); }));

  EXPECT_EQ(1, RemoveKeyboardHook());
  EXPECT_FALSE(driver.IsDown(XK_Control_L));
  EXPECT_FALSE(driver.IsDown(XK_Super_L));

  driver.Press(XK_Control_L);
  driver.Press(XK_Super_L);
  driver.Tap(XK_Right);
  EXPECT_TRUE(Contains(driver.TakeWindowPresses(), driver.Keycode(XK_Right)));
  QCoreApplication::processEvents();
  EXPECT_TRUE(window.ids.empty());
}

TEST_F(KeySourceX11Test, OwnSynthesisedReleasesNeverFeedTheHook) {
  RegisterPlayerHotkeys();
  driver.Press(XK_Control_L);
  driver.Press(XK_a);
  ASSERT_TRUE(xqtest::WaitFor([&] { return Held(kVkLControl) && Held('A'); }));
  source.ReleaseKey(kVkLControl);
  ASSERT_TRUE(xqtest::WaitFor([&] { return !driver.IsDown(XK_Control_L); }));
  driver.Release(XK_a);  // a key-up: no stale-key check that would clear Ctrl
  ASSERT_TRUE(xqtest::WaitFor([&] { return !Held('A'); }));
  EXPECT_TRUE(Held(kVkLControl));
}

struct TranslationCase {
  KeySym sym;
  unsigned vk;
  uint32_t flags;
};

TEST_F(KeySourceX11Test, KeysArriveWithTheirVirtualKeyAndFlags) {
  RegisterPlayerHotkeys();
  const uint32_t I = kKeyFlagInjected, E = kKeyFlagExtended, A = kKeyFlagAltDown;
  const TranslationCase cases[] = {
      {XK_Right, kVkRight, I | E},     {XK_KP_Left, kVkLeft, I},      {XK_Return, kVkReturn, I},
      {XK_KP_Enter, kVkReturn, I | E}, {XK_Control_R, kVkRControl, I | E},
      {XK_Alt_L, kVkLMenu, I | A},     {XK_Super_L, kVkLWin, I | E},  {XK_a, 'A', I},
      {XK_5, '5', I},                  {XK_F5, kVkF1 + 4, I},         {XK_semicolon, kVkOem1, I},
      {XK_Page_Down, kVkNext, I | E},  {XK_Escape, kVkEscape, I},     {XK_Delete, kVkDelete, I | E},
  };
  for (const TranslationCase& c : cases) {
    SCOPED_TRACE(XKeysymToString(c.sym));
    driver.Press(c.sym);
    ASSERT_TRUE(xqtest::WaitFor([&] { return Held(c.vk); }));
    EXPECT_EQ(c.flags, g_keyFlags[c.vk]);
    driver.Release(c.sym);
    ASSERT_TRUE(xqtest::WaitFor([&] { return !Held(c.vk); }));
  }
  // With Alt held, other keys carry the alt-down flag; Alt's own release does not.
  driver.Press(XK_Alt_L);
  driver.Press(XK_r);
  ASSERT_TRUE(xqtest::WaitFor([&] { return Held('R'); }));
  EXPECT_EQ(I | A, g_keyFlags['R']);
  driver.Release(XK_r);
  driver.Release(XK_Alt_L);
  ASSERT_TRUE(xqtest::WaitFor([&] { return !Held(kVkLMenu); }));
  EXPECT_EQ(I, g_keyFlags[kVkLMenu]);
  EXPECT_TRUE(window.ids.empty());
}

TEST_F(KeySourceX11Test, WithoutADisplayNoHotkeyIsAdded) {
  const QByteArray display = qgetenv("DISPLAY");
  unsetenv("DISPLAY");
  EXPECT_EQ(0, AddGlobalHotkey(&window, 0, kPairCtrl, kPairWin, kVkRight));
  EXPECT_FALSE(source.IsInstalled());
  setenv("DISPLAY", display.constData(), 1);
  EXPECT_EQ(1, AddGlobalHotkey(&window, 0, kPairCtrl, kPairWin, kVkRight));
}

TEST_F(KeySourceX11Test, ServerGoingAwayEndsTheHotkeysButNotTheProgram) {
  const QByteArray display = qgetenv("DISPLAY");
  xqtest::XvfbServer other;
  ASSERT_TRUE(other.IsRunning());
  setenv("DISPLAY", qPrintable(other.Display()), 1);
  RegisterPlayerHotkeys();
  setenv("DISPLAY", display.constData(), 1);
  ASSERT_TRUE(source.IsInstalled());
  other.Stop();
  EXPECT_TRUE(xqtest::WaitFor([&] { return !source.IsInstalled(); }));
  EXPECT_EQ(1, RemoveKeyboardHook());
}

}  // namespace
