// Where the hotkeys' key grabs are held and when to look again. An activated grab sends the
// window it takes the keyboard from a FocusOut and a FocusIn: on the root window GTK reports the
// focused window deactivated and activated again, and a screen reader says it again; on the
// window that has the input focus the pair comes as NotifyNonlinear to that window itself, which
// the toolkits ignore. So the grabs follow the input focus. Pure rules over X's answers.
#pragma once

union _XEvent;

// The window to hold the grabs on for what XGetInputFocus answered: the focus window, or the root
// when the focus is None or PointerRoot (key events then go to the root or nowhere).
unsigned long GrabWindowForFocus(unsigned long focus, unsigned long root);

// Whether an event read on the key source's connection may mean that the input focus moved away
// from watched (the window holding the grabs): a focus change other than a grab's own coming and
// going (modes Grab and Ungrab leave the focus where it is), or watched was unmapped or destroyed.
bool MayHaveMovedFocus(const _XEvent& event, unsigned long watched);
