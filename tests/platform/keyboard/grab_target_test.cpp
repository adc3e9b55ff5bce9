// Where the key grabs are held for each focus answer, and which events make the key source look
// at the focus again.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include "platform/keyboard/grab_target.h"

namespace {

// Made-up ids with no server behind them; they only have to differ from each other and from None
// (0) and PointerRoot (1), the two focus answers that are not windows.
constexpr Window kRoot = 0x50d, kFocused = 0x800004, kOther = 0x600001;

TEST(GrabTargetTest, GrabsGoOnTheFocusWindowOrTheRoot) {
  EXPECT_EQ(kFocused, GrabWindowForFocus(kFocused, kRoot));
  EXPECT_EQ(kRoot, GrabWindowForFocus(kRoot, kRoot));
  // PointerRoot and None name no window a grab could be held on, so both fall back to the root.
  EXPECT_EQ(kRoot, GrabWindowForFocus(PointerRoot, kRoot));
  EXPECT_EQ(kRoot, GrabWindowForFocus(None, kRoot));
}

XEvent Focus(int type, int mode, int detail = NotifyNonlinear, Window window = kFocused) {
  XEvent e{};
  e.xfocus.type = type;
  e.xfocus.window = window;
  e.xfocus.mode = mode;
  e.xfocus.detail = detail;
  return e;
}

// These events keep the affected window in a member after the reporting window, which stays zero
// here, so the window must be read from the event type's own struct.
XEvent Structure(int type, Window window) {
  XEvent e{};
  e.type = type;
  if (type == UnmapNotify) e.xunmap.window = window;
  if (type == DestroyNotify) e.xdestroywindow.window = window;
  if (type == ConfigureNotify) e.xconfigure.window = window;
  return e;
}

// A grab starting or ending sends focus events with NotifyGrab or NotifyUngrab although the focus
// stays put; NotifyWhileGrabbed marks a real move.
TEST(GrabTargetTest, FocusMovesAndVanishingWindowsAreNoticedButAGrabsOwnFocusEventsAreNot) {
  const struct {
    const char* what;
    XEvent event;
    bool noticed;
  } cases[] = {
      {"focus left the window", Focus(FocusOut, NotifyNormal), true},
      {"focus moved to a child", Focus(FocusOut, NotifyNormal, NotifyInferior), true},
      {"focus came to the root from PointerRoot",
       Focus(FocusIn, NotifyNormal, NotifyPointerRoot, kRoot), true},
      {"focus moved during a grab", Focus(FocusOut, NotifyWhileGrabbed), true},
      {"a grab began", Focus(FocusOut, NotifyGrab), false},
      {"a grab began (in)", Focus(FocusIn, NotifyGrab), false},
      {"a grab ended", Focus(FocusIn, NotifyUngrab), false},
      {"the watched window was unmapped", Structure(UnmapNotify, kFocused), true},
      {"the watched window was destroyed", Structure(DestroyNotify, kFocused), true},
      {"another window was destroyed", Structure(DestroyNotify, kOther), false},
      {"the watched window was moved", Structure(ConfigureNotify, kFocused), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The watched window is kFocused in every case, so the root's FocusIn counts although it names
    // another window, while kOther's destruction does not.
    EXPECT_EQ(c.noticed, MayHaveMovedFocus(c.event, kFocused));
  }
}

}  // namespace
