// The desktop's key events for the keyboard hook, from the X server: XInput2 raw key events of
// the root window (every key, whichever program has the focus), read on the UI thread through
// the program's own X connection, translated into virtual-key codes and flags and fed to
// KeyboardHookProc. Registered combinations are grabbed so that a fired hotkey does not also
// reach the focused program, on the window that has the input focus (focus_grabs_x11.h); XTest
// synthesises key releases; the server's key map answers whether a key is down. Without an X
// display nothing can be installed.
#pragma once

#include <QObject>

#include <memory>

#include "hotkeys/hook_platform.h"

class KeySourceX11 : public QObject, public HookPlatform {
  Q_OBJECT

public:
  KeySourceX11();
  ~KeySourceX11() override;

  // Connects to $DISPLAY and starts reading key events. False without a display or XInput 2.2.
  bool Install() override;
  // Lets go of the grabs and closes the connection. False when nothing was installed.
  bool Remove() override;
  // Down at the moment of the event being fed (judged from the server's key map and the events
  // that follow in the same read); outside a feed, down now.
  bool IsKeyDownNow(unsigned vk) override;
  // Synthesises a release of every key with that code that is down; it never feeds the hook.
  void ReleaseKey(unsigned vk) override;
  // Grabs the combination (one key with Win, Shift, Ctrl or Alt) for every lock-key state.
  // Where another program holds it, the combination is only observed.
  void GrabCombination(const uint16_t keys[6]) override;
  // The code the key source gives that keycode (a Latin letter found in any layout group).
  unsigned VirtualKeyOfKeycode(unsigned keycode) override;

  bool IsInstalled() const;
  // Key-and-modifier grabs that another program holds (they are observed only).
  int RefusedGrabCount() const;
  // Refused grabs are being asked for again (for a while after each grab pass).
  bool IsRetryingGrabs() const;
  // The window the grabs are held on: the one with the input focus, or the root when the focus
  // is None or PointerRoot; 0 when nothing is installed.
  unsigned long GrabWindow() const;

private:
  void ReadEvents();

  struct Impl;
  std::unique_ptr<Impl> d;
};

// The program's key source, made on first use and kept for the whole run.
KeySourceX11* X11KeySource();
