/*
 * Stateless rules that choose the grab window and pick out the events after which the focus is
 * worth reading again.
 */
#include "platform/keyboard/grab_target.h"

#include <X11/Xlib.h>

unsigned long GrabWindowForFocus(unsigned long focus, unsigned long root) {
  return focus == None || focus == PointerRoot ? root : focus;
}

bool MayHaveMovedFocus(const XEvent& event, unsigned long watched) {
  switch (event.type) {
    case FocusIn:
    case FocusOut:
      // NotifyWhileGrabbed is a real focus move made during a keyboard grab, so it counts too.
      return event.xfocus.mode == NotifyNormal || event.xfocus.mode == NotifyWhileGrabbed;
    case UnmapNotify:
      return event.xunmap.window == watched;
    case DestroyNotify:
      return event.xdestroywindow.window == watched;
    default:
      return false;
  }
}
