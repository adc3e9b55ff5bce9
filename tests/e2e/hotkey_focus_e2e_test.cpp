// The real program under Xvfb beside the desktop's own parts (a window manager, the session bus
// with the accessibility bus and its registry), with another program's window focused: a GTK 3
// one, a Qt one, a plain Xlib one, or none. Hotkeys typed through XTest act, never reach the
// focused window, and make no focus change its toolkit acts on: its accessibility bridge reports
// no window deactivated or activated and no focused or active state change, so a screen reader
// has nothing to say again.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QProcess>
#include <QTemporaryDir>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <X11/extensions/XTest.h>

#include <initializer_list>
#include <memory>
#include <utility>

#include "support/player_process.h"
#include "support/private_bus.h"
#include "support/temp_env.h"
#include "support/xvfb_server.h"

namespace {

// What applications say on the accessibility bus about focus and typing.
class A11yEvents : public QObject {
  Q_OBJECT

public:
  ~A11yEvents() override {
    if (!m_name.isEmpty()) QDBusConnection::disconnectFromBus(m_name);
  }

  // Connects to the accessibility bus that the session bus at sessionAddress names, and asks
  // the registry that applications send these events. Answers what failed, empty on success.
  QString Listen(const QString& sessionAddress) {
    QDBusConnection session = QDBusConnection::connectToBus(sessionAddress, "a11y-session");
    QDBusReply<QString> address = session.call(QDBusMessage::createMethodCall(
        "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress"));
    QDBusConnection::disconnectFromBus("a11y-session");
    if (!address.isValid()) return "no accessibility bus: " + address.error().message();
    m_name = "a11y";
    QDBusConnection bus = QDBusConnection::connectToBus(address.value(), m_name);
    if (!bus.isConnected()) return "cannot connect to " + address.value();
    bus.connect({}, {}, "org.a11y.atspi.Event.Window", "Activate", this, SLOT(OnEvent(QDBusMessage)));
    bus.connect({}, {}, "org.a11y.atspi.Event.Window", "Deactivate", this,
                SLOT(OnEvent(QDBusMessage)));
    bus.connect({}, {}, "org.a11y.atspi.Event.Object", "StateChanged", this,
                SLOT(OnEvent(QDBusMessage)));
    bus.connect({}, {}, "org.a11y.atspi.Event.Object", "TextChanged", this,
                SLOT(OnEvent(QDBusMessage)));
    for (const char* event : {"window:activate", "window:deactivate", "object:state-changed:focused",
                              "object:state-changed:active", "object:text-changed:insert"}) {
      QDBusMessage call = QDBusMessage::createMethodCall(
          "org.a11y.atspi.Registry", "/org/a11y/atspi/registry", "org.a11y.atspi.Registry",
          "RegisterEvent");
      call << QString::fromLatin1(event) << QStringList() << QString();
      const QDBusMessage reply = bus.call(call);
      if (reply.type() == QDBusMessage::ErrorMessage) return "registry: " + reply.errorMessage();
    }
    return {};
  }

  // The focus changes reported since the last call ("Deactivate", "StateChanged focused 0"...).
  QStringList TakeFocusChanges() { return std::exchange(m_focusChanges, {}); }
  // Whether text was typed into a field since the last call; forgotten.
  bool TakeInsertion(const QString& text) { return m_insertions.removeAll(text) > 0; }

private slots:
  void OnEvent(const QDBusMessage& m) {
    const QVariantList args = m.arguments();
    const QString detail = args.value(0).toString();
    if (m.member() == "TextChanged") {
      if (detail == "insert") m_insertions << args.value(3).value<QDBusVariant>().variant().toString();
    } else if (m.member() != "StateChanged") {
      m_focusChanges << m.member();
    } else if (detail == "focused" || detail == "active") {
      m_focusChanges << QStringLiteral("StateChanged %1 %2").arg(detail, args.value(1).toString());
    }
  }

private:
  QString m_name;
  QStringList m_focusChanges;
  QStringList m_insertions;
};

// A hotkey and what the player stores once it acted on it.
struct HotkeyCase {
  KeySym key;
  const char* setting;
  int stored;
};
// Ctrl+Super+L switches reading lyrics aloud, Ctrl+Super+R the play mode.
constexpr HotkeyCase kHotkeys[] = {
    {XK_l, "ReadLrc", 1}, {XK_r, "sound_re", 1}, {XK_l, "ReadLrc", 0}};

class HotkeyFocusTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(m_xvfb.IsRunning());
    ASSERT_TRUE(m_home.isValid());
    m_env = xqtest::PlayerEnvironment(m_home.path());
    xqtest::UseXServer(&m_env, m_xvfb.Display());
    m_env.insert("GSETTINGS_BACKEND", "memory");
    m_env.remove("NO_AT_BRIDGE");
    // The player says where it holds its key grabs (see WaitForGrabsOnTheFocus).
    m_env.insert("QT_LOGGING_RULES", "xqplayer.keyboard.debug=true");
    m_bus = std::make_unique<xqtest::PrivateBus>(
        QString(), m_env, QStringList{"org.a11y.Bus=/usr/libexec/at-spi-bus-launcher"});
    ASSERT_FALSE(m_bus->address().isEmpty());
    m_env.insert("DBUS_SESSION_BUS_ADDRESS", m_bus->address());
    m_dpy = XOpenDisplay(qPrintable(m_xvfb.Display()));
    ASSERT_NE(nullptr, m_dpy);

    // The window manager gives a new window the focus as desktops do (GTK 3 then puts it on a
    // hidden child window of its own).
    m_windowManager.setProcessEnvironment(m_env);
    m_windowManager.start("openbox", {"--sm-disable"});
    ASSERT_TRUE(m_windowManager.waitForStarted(5000));
    ASSERT_TRUE(xqtest::PollFor([&] { return IsWindowManagerRunning(); }, 10000, 20));

    const QString failure = m_a11y.Listen(m_bus->address());
    ASSERT_TRUE(failure.isEmpty()) << qPrintable(failure);
    ASSERT_TRUE(m_player.Start(m_env));
    ASSERT_TRUE(m_player.WaitForWindow());
  }

  void TearDown() override {
    m_player.Stop();
    for (QProcess* p : {&m_program, &m_windowManager}) {
      p->kill();
      p->waitForFinished(5000);
    }
    if (m_dpy) XCloseDisplay(m_dpy);
  }

  bool IsWindowManagerRunning() {
    const Atom check = XInternAtom(m_dpy, "_NET_SUPPORTING_WM_CHECK", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(m_dpy, DefaultRootWindow(m_dpy), check, 0, 1, False, XA_WINDOW, &type,
                       &format, &count, &after, &data);
    if (data) XFree(data);
    return count == 1;
  }

  // Presses the keys in order and releases them in reverse, by keycode, through XTest.
  void Type(std::initializer_list<KeySym> syms) {
    for (KeySym s : syms) XTestFakeKeyEvent(m_dpy, XKeysymToKeycode(m_dpy, s), True, CurrentTime);
    for (auto it = std::rbegin(syms); it != std::rend(syms); ++it)
      XTestFakeKeyEvent(m_dpy, XKeysymToKeycode(m_dpy, *it), False, CurrentTime);
    XSync(m_dpy, False);
  }
  void TypeHotkey(KeySym key) { Type({XK_Control_L, XK_Super_L, key}); }
  int Stored(const char* name) const { return xqtest::StoredDword(m_home.path(), name); }
  QString Keycode(KeySym sym) const { return QString::number(XKeysymToKeycode(m_dpy, sym)); }

  // A mapped window of the test's own that hears its key presses and focus changes.
  Window MapWindow() {
    const Window w = XCreateSimpleWindow(m_dpy, DefaultRootWindow(m_dpy), 0, 0, 200, 100, 0, 0, 0);
    XSelectInput(m_dpy, w, KeyPressMask | FocusChangeMask | StructureNotifyMask);
    XMapWindow(m_dpy, w);
    XEvent ev;
    do XWindowEvent(m_dpy, w, StructureNotifyMask, &ev);
    while (ev.type != MapNotify);
    return w;
  }

  // Waits until the player holds its key grabs on the window that has the focus now. It moves
  // them when it hears of a focus move, a moment after the move: a hotkey pressed in that
  // moment still acts, but reaches the newly focused window too.
  void WaitForGrabsOnTheFocus() {
    // GTK 3 moves the focus on to a child window of its own a moment after it was given.
    Window focus = None;
    const QString moved = QStringLiteral("Key grabs moved to window 0x");
    ASSERT_TRUE(xqtest::PollFor([&] {
      int revert = 0;
      XGetInputFocus(m_dpy, &focus, &revert);
      if (focus == None || focus == PointerRoot) focus = DefaultRootWindow(m_dpy);
      m_playerOutput += QString::fromUtf8(m_player.readAll());
      const qsizetype last = m_playerOutput.lastIndexOf(moved);
      return last >= 0 &&
             m_playerOutput.mid(last + moved.size()).section('\n', 0, 0).toULong(nullptr, 16) == focus;
    }, 10000, 20)) << "the player's grabs did not come to window " << std::hex << focus << ":\n"
                   << qPrintable(m_playerOutput);
  }

  // The other program's key presses it printed so far (X keycodes), read from its output.
  QStringList ProgramKeys() {
    m_programOutput += QString::fromUtf8(m_program.readAllStandardOutput());
    QStringList keys;
    for (const QString& line : m_programOutput.split('\n'))
      if (line.startsWith("key ")) keys << line.mid(4);
    return keys;
  }

  // Whether the input focus is on window or one of its descendants.
  bool HasFocusWithin(Window window) {
    Window w = None;
    int revert = 0;
    XGetInputFocus(m_dpy, &w, &revert);
    while (w != None && w != PointerRoot && w != window) {
      Window root = None, parent = None, *children = nullptr;
      unsigned count = 0;
      if (!XQueryTree(m_dpy, w, &root, &parent, &children, &count)) return false;
      if (children) XFree(children);
      w = parent == root ? None : parent;
    }
    return w == window;
  }

  // Starts a program with a text field titled "Notes", waits until the window manager gave it
  // the focus, then types a letter into it: from then on it reports everything that follows.
  void StartFocusedProgram(const QString& program, const QStringList& args,
                           const QProcessEnvironment& env) {
    m_program.setProcessEnvironment(env);
    m_program.start(program, args);
    ASSERT_TRUE(m_program.waitForStarted(5000)) << qPrintable(program);
    const auto focused = [&] {
      const QString id = xqtest::RunXdotool(m_env, {"search", "--name", "^Notes$"});
      return !id.isEmpty() && HasFocusWithin(id.section('\n', 0, 0).toULong());
    };
    ASSERT_TRUE(xqtest::PollFor(focused, 20000, 50))
        << "the program's window did not get the focus: "
        << m_program.readAllStandardError().constData();
    WaitForGrabsOnTheFocus();
    Sentinel(true);
  }

  // Types a letter into the focused program and waits until it reported the key and its bridge
  // the letter typed: the program handled every X event before it, its bridge sent every
  // message. Each time another letter, so that no late answer to one passes for the next.
  // A program just started may not yet know that anyone listens, and report nothing: on start
  // the letter is typed again until it does.
  void Sentinel(bool starting = false) {
    static constexpr KeySym kLetters[] = {XK_x, XK_y, XK_z, XK_a, XK_b, XK_c, XK_d, XK_e};
    const KeySym letter = kLetters[m_sentinels++ % std::size(kLetters)];
    const QString text = QString::fromLatin1(XKeysymToString(letter));
    const int before = ProgramKeys().count(Keycode(letter));
    auto typed = [&] {
      Type({letter});
      return xqtest::WaitFor([&] {
        return ProgramKeys().count(Keycode(letter)) > before && m_a11y.TakeInsertion(text);
      }, starting ? 1000 : 10000);
    };
    ASSERT_TRUE(starting ? xqtest::PollFor(typed, 20000, 0) : typed())
        << "the focused program did not report a plain key";
  }

  // Each hotkey acts, does not reach the focused program, and its toolkit reports no focus change.
  void ExpectHotkeysLeaveTheFocusAlone() {
    m_a11y.TakeFocusChanges();
    for (const HotkeyCase& c : kHotkeys) {
      SCOPED_TRACE(XKeysymToString(c.key));
      TypeHotkey(c.key);
      EXPECT_TRUE(xqtest::PollFor([&] { return Stored(c.setting) == c.stored; }, 10000, 20));
      Sentinel();
      EXPECT_EQ(QStringList(), m_a11y.TakeFocusChanges());
      EXPECT_FALSE(ProgramKeys().contains(Keycode(c.key))) << "the hotkey reached the program";
    }
    // The listener does hear a real focus change.
    XSetInputFocus(m_dpy, MapWindow(), RevertToParent, CurrentTime);
    XSync(m_dpy, False);
    EXPECT_TRUE(xqtest::WaitFor([&] { return m_a11y.TakeFocusChanges().contains("Deactivate"); },
                                10000));
  }

  xqtest::XvfbServer m_xvfb;
  QTemporaryDir m_home;
  QProcessEnvironment m_env;
  std::unique_ptr<xqtest::PrivateBus> m_bus;
  Display* m_dpy = nullptr;
  QProcess m_windowManager;
  A11yEvents m_a11y;
  xqtest::PlayerProcess m_player;
  QString m_playerOutput;
  QProcess m_program;
  QString m_programOutput;
  int m_sentinels = 0;
};

TEST_F(HotkeyFocusTest, Gtk3WindowFocusedSeesNoFocusChangeAndNoHotkey) {
  ASSERT_NO_FATAL_FAILURE(StartFocusedProgram("/usr/bin/python3", {XQ_GTK3_WINDOW}, m_env));
  ExpectHotkeysLeaveTheFocusAlone();
}

TEST_F(HotkeyFocusTest, QtWindowFocusedSeesNoFocusChangeAndNoHotkey) {
  QProcessEnvironment env = m_env;
  env.insert("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");  // as with a screen reader running
  ASSERT_NO_FATAL_FAILURE(StartFocusedProgram(XQ_QT_WINDOW, {}, env));
  ExpectHotkeysLeaveTheFocusAlone();
}

// A plain Xlib program reports no accessibility events; what it is sent is seen directly: no key
// of a hotkey, and focus events only of the pair a grab on the focused window itself brings
// (NotifyNonlinear, to it alone), never the Ancestor/Virtual ones that toolkits take for the
// focus leaving.
TEST_F(HotkeyFocusTest, XlibWindowFocusedIsSentNoHotkeyAndOnlyTheGrabsOwnFocusPair) {
  const Window window = MapWindow();
  XEvent ev;
  XSetInputFocus(m_dpy, window, RevertToParent, CurrentTime);
  XSync(m_dpy, False);
  auto focused = [&] {
    Window focus = None;
    int revert = 0;
    XGetInputFocus(m_dpy, &focus, &revert);
    return focus == window;
  };
  ASSERT_TRUE(xqtest::PollFor(focused, 10000, 20));
  WaitForGrabsOnTheFocus();
  while (XCheckWindowEvent(m_dpy, window, KeyPressMask | FocusChangeMask, &ev)) {
  }

  for (const HotkeyCase& c : kHotkeys) {
    SCOPED_TRACE(XKeysymToString(c.key));
    TypeHotkey(c.key);
    EXPECT_TRUE(xqtest::PollFor([&] { return Stored(c.setting) == c.stored; }, 10000, 20));
    XSync(m_dpy, False);
    int focusEvents = 0;
    while (XCheckWindowEvent(m_dpy, window, KeyPressMask | FocusChangeMask, &ev)) {
      if (ev.type == KeyPress) {
        EXPECT_NE(XKeysymToKeycode(m_dpy, c.key), ev.xkey.keycode) << "the hotkey reached the window";
      }
      if (ev.type != FocusIn && ev.type != FocusOut) continue;
      ++focusEvents;
      EXPECT_EQ(NotifyNonlinear, ev.xfocus.detail);
      EXPECT_TRUE(ev.xfocus.mode == NotifyGrab || ev.xfocus.mode == NotifyUngrab);
    }
    // The key was taken by a grab (its pair: out and in as it began, out and in as it ended).
    EXPECT_EQ(4, focusEvents);
    EXPECT_TRUE(focused());
  }
}

// With no window focused (the focus on PointerRoot, or None), the hotkeys still act.
TEST_F(HotkeyFocusTest, NoWindowFocusedHotkeysStillAct) {
  int readLrc = 0;
  for (Window focus : {static_cast<Window>(PointerRoot), static_cast<Window>(None)}) {
    SCOPED_TRACE(focus == None ? "None" : "PointerRoot");
    XSetInputFocus(m_dpy, focus, RevertToNone, CurrentTime);
    XSync(m_dpy, False);
    for (int press = 0; press < 2; ++press) {
      readLrc = 1 - readLrc;
      TypeHotkey(XK_l);
      EXPECT_TRUE(xqtest::PollFor([&] { return Stored("ReadLrc") == readLrc; }, 10000, 20));
    }
  }
}

}  // namespace

#include "hotkey_focus_e2e_test.moc"
