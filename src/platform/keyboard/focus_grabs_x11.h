// The registered combinations' key grabs, held on the window that has the input focus (see
// grab_target.h) and moved when the focus moves. A combination the focus window refuses (its own
// program grabbed it there) is grabbed on the root window instead, for as long as the focus stays;
// one the root refuses too is observed only, and asked for again a while (GrabRetries). Windows
// may vanish at any moment: a grab on one that is gone is taken anew where the focus went. Called
// on the UI thread, on the key source's connection.
#pragma once

#include <vector>

#include "platform/keyboard/grab_plan.h"
#include "platform/keyboard/grab_retries.h"

struct _XDisplay;
union _XEvent;

class FocusGrabsX11 {
public:
  using Window = unsigned long;  // as X11 has it, without its macros here

  // Starts watching the focus on dpy and holds the grabs where it is.
  void Attach(_XDisplay* dpy, Window root);
  // Lets go of every grab and stops watching (skip both when the connection is lost).
  void Detach(bool connectionAlive);

  // Grabs more combinations where the focus is; logs those another program holds.
  void Take(const std::vector<KeyGrab>& planned);
  // Lets go of every grab and takes these instead (the keyboard's tables changed).
  void TakeAllAnew(const std::vector<KeyGrab>& planned);
  // An event read on the connection: answers whether the focus may have moved (FollowFocus due).
  bool Notice(const _XEvent& event) const;
  // Moves the grabs to the window that has the focus now, if it changed or vanished.
  void FollowFocus();
  // Asks for the refused grabs again, where the focus is.
  void RetryRefused();

  GrabRetries& retries() { return m_retries; }
  // The window the grabs are held on (the root when the focus is None or PointerRoot).
  Window window() const { return m_window; }

  // For the connection's error handler, with an error's code: a BadWindow of a call on a window
  // that may have gone is taken note of here instead of being logged.
  static bool AbsorbError(int errorCode);

private:
  struct Held {
    Window window = 0;
    int keycode = 0;
    std::vector<unsigned> modifiers;
  };

  Window FocusWindow() const;
  // Lets go of every grab and holds them on target; false when a window vanished meanwhile.
  bool MoveTo(Window target);
  // Grabs keycode with the sets where the focus is, refusals on the root; answers the sets
  // neither took.
  std::vector<unsigned> Ask(int keycode, const std::vector<unsigned>& sets);
  // Grabs keycode with the sets on window; answers the refused sets (all of them if it failed).
  std::vector<unsigned> GrabOn(Window window, int keycode, const std::vector<unsigned>& sets);
  void LetGoOfAll();

  _XDisplay* m_dpy = nullptr;
  Window m_root = 0;
  Window m_window = 0;  // where the grabs are held (watched for focus changes unless the root)
  std::vector<KeyGrab> m_planned;
  std::vector<Held> m_held;
  GrabRetries m_retries;
};
