#include "platform/keyboard/focus_grabs_x11.h"

#include <QLoggingCategory>

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include <cstring>
#include <map>

#include "platform/keyboard/grab_target.h"

Q_DECLARE_LOGGING_CATEGORY(lcKeyboard)

namespace {

// Calls on a window another program owns, which may be destroyed before the server reads them.
bool s_inWindowCalls = false;
bool s_windowVanished = false;

class WindowCalls {
public:
  explicit WindowCalls(Display* dpy) : m_dpy(dpy) {
    s_inWindowCalls = true;
    s_windowVanished = false;
  }
  ~WindowCalls() { s_inWindowCalls = false; }
  // Waits for the server's answers: false when a window had gone.
  bool End() {
    XSync(m_dpy, False);
    s_inWindowCalls = false;
    return !s_windowVanished;
  }

private:
  Display* m_dpy;
};

// Up to this many moves in one go while the focus keeps moving during the move itself.
constexpr int kMovesAtOnce = 4;

XIEventMask GrabEventMask(unsigned char (&mask)[XIMaskLen(XI_LASTEVENT)]) {
  std::memset(mask, 0, sizeof mask);
  XISetMask(mask, XI_KeyPress);
  XISetMask(mask, XI_KeyRelease);
  // Without the raw events in the grab's own mask, the grabbing client misses the raw release
  // of the grabbed key.
  XISetMask(mask, XI_RawKeyPress);
  XISetMask(mask, XI_RawKeyRelease);
  return XIEventMask{XIAllMasterDevices, static_cast<int>(sizeof mask), mask};
}

std::vector<XIGrabModifiers> ModifierList(const std::vector<unsigned>& sets) {
  std::vector<XIGrabModifiers> list;
  for (unsigned m : sets) list.push_back(XIGrabModifiers{static_cast<int>(m), 0});
  return list;
}

}  // namespace

bool FocusGrabsX11::AbsorbError(int errorCode) {
  if (!s_inWindowCalls || errorCode != BadWindow) return false;
  s_windowVanished = true;
  return true;
}

void FocusGrabsX11::Attach(Display* dpy, Window root) {
  m_dpy = dpy;
  m_root = root;
  m_window = root;
  m_planned.clear();
  m_held.clear();
  m_retries.Forget();
  // Focus moves to and from None and PointerRoot are told on the root.
  XSelectInput(dpy, root, FocusChangeMask);
  FollowFocus();
}

void FocusGrabsX11::Detach(bool connectionAlive) {
  if (m_dpy && connectionAlive) {
    WindowCalls calls(m_dpy);
    LetGoOfAll();
    if (m_window != m_root) XSelectInput(m_dpy, m_window, NoEventMask);
    XSelectInput(m_dpy, m_root, NoEventMask);
    calls.End();
  }
  m_dpy = nullptr;
  m_window = m_root = 0;
  m_planned.clear();
  m_held.clear();
  m_retries.Forget();
}

void FocusGrabsX11::Take(const std::vector<KeyGrab>& planned) {
  if (!m_dpy) return;
  WindowCalls calls(m_dpy);
  for (const KeyGrab& grab : planned) {
    m_planned.push_back(grab);
    if (!Ask(grab.keycode, grab.modifiers).empty())
      qCInfo(lcKeyboard, "Keycode %d with modifiers 0x%x is grabbed by another program; "
             "the hotkey is observed only", grab.keycode, grab.modifiers[0]);
  }
  if (!calls.End()) FollowFocus();
  m_retries.PassDone();
}

void FocusGrabsX11::TakeAllAnew(const std::vector<KeyGrab>& planned) {
  if (!m_dpy) return;
  m_planned = planned;
  if (!MoveTo(m_window)) FollowFocus();
}

bool FocusGrabsX11::Notice(const XEvent& event) const {
  return m_dpy && MayHaveMovedFocus(event, m_window);
}

void FocusGrabsX11::FollowFocus() {
  if (!m_dpy) return;
  // The new window is watched before the focus is read again: a move after that is an event.
  for (int move = 0; move < kMovesAtOnce; ++move) {
    const Window target = GrabWindowForFocus(FocusWindow(), m_root);
    if (target == m_window) return;
    MoveTo(target);
  }
}

void FocusGrabsX11::RetryRefused() {
  if (!m_dpy) return;
  std::map<int, std::vector<unsigned>> byKeycode;
  for (const GrabRetries::Refusal& r : m_retries.refused())
    byKeycode[r.keycode].push_back(r.modifiers);
  WindowCalls calls(m_dpy);
  for (const auto& [keycode, sets] : byKeycode) Ask(keycode, sets);
  if (!calls.End()) FollowFocus();
}

Window FocusGrabsX11::FocusWindow() const {
  Window focus = None;
  int revert = 0;
  XGetInputFocus(m_dpy, &focus, &revert);
  return focus;
}

bool FocusGrabsX11::MoveTo(Window target) {
  WindowCalls calls(m_dpy);
  LetGoOfAll();
  if (m_window != m_root && m_window != target) XSelectInput(m_dpy, m_window, NoEventMask);
  m_window = target;
  if (target != m_root) XSelectInput(m_dpy, target, FocusChangeMask | StructureNotifyMask);
  m_retries.Forget();
  for (const KeyGrab& grab : m_planned) Ask(grab.keycode, grab.modifiers);
  m_retries.PassDone();
  const bool stayed = calls.End();
  qCDebug(lcKeyboard, "Key grabs moved to window 0x%lx%s", target, stayed ? "" : ", which is gone");
  return stayed;
}

std::vector<unsigned> FocusGrabsX11::Ask(int keycode, const std::vector<unsigned>& sets) {
  std::vector<unsigned> refused = GrabOn(m_window, keycode, sets);
  // The focused program holds some on its own window (or the window is gone): the root then.
  if (!refused.empty() && m_window != m_root) refused = GrabOn(m_root, keycode, refused);
  m_retries.Record(keycode, sets, refused);
  return refused;
}

std::vector<unsigned> FocusGrabsX11::GrabOn(Window window, int keycode,
                                            const std::vector<unsigned>& sets) {
  unsigned char mask[XIMaskLen(XI_LASTEVENT)];
  XIEventMask em = GrabEventMask(mask);
  std::vector<XIGrabModifiers> result = ModifierList(sets);
  // XI2 grabs rather than core ones: their key events report auto-repeat. A grab another
  // client holds comes back as a status per modifier set, not as an error; a window that is
  // gone fails the whole request.
  const int failed = XIGrabKeycode(m_dpy, XIAllMasterDevices, keycode, window, XIGrabModeAsync,
                                   XIGrabModeAsync, False, &em, static_cast<int>(result.size()),
                                   result.data());
  if (failed < 0) return sets;
  Held held{window, keycode, {}};
  std::vector<unsigned> refused;
  for (const XIGrabModifiers& r : result)
    (r.status != 0 ? refused : held.modifiers).push_back(static_cast<unsigned>(r.modifiers));
  if (!held.modifiers.empty()) m_held.push_back(std::move(held));
  return refused;
}

void FocusGrabsX11::LetGoOfAll() {
  for (const Held& h : m_held) {
    std::vector<XIGrabModifiers> mods = ModifierList(h.modifiers);
    XIUngrabKeycode(m_dpy, XIAllMasterDevices, h.keycode, h.window, static_cast<int>(mods.size()),
                    mods.data());
  }
  m_held.clear();
}
