// What the keyboard hook needs from the system: delivery of every key event of the desktop to
// KeyboardHookProc, the present state of a key, key releases and posting hotkeys. The X11 key
// source implements it for the program; tests use a fake. All calls on the UI thread.
#pragma once

#include <cstdint>

#include "hotkeys/key_hook_event.h"

class QObject;

class HookPlatform {
public:
  virtual ~HookPlatform() = default;

  // Starts feeding the desktop's key events to KeyboardHookProc. False: no hook is possible.
  virtual bool Install() = 0;
  // Stops feeding events and lets go of grabbed combinations. False when nothing was installed.
  virtual bool Remove() = 0;
  // True when the key with the virtual-key code is down at the moment of the event being handled.
  virtual bool IsKeyDownNow(unsigned vk) = 0;
  // Synthesises a key-up of the key; the hook never sees it as a key event of its own.
  virtual void ReleaseKey(unsigned vk) = 0;

  // Passes an event on to whatever follows the hook; answers what the hook returns then.
  virtual std::intptr_t CallNextHook(int code, unsigned message, const KeyHookEvent& event);
  // Delivers a fired hotkey to its window as a HotkeyEvent; a window already gone loses it.
  virtual void PostHotkey(QObject* window, int id);
  // A combination was registered: keep it from other programs where the system allows that.
  virtual void GrabCombination(const uint16_t keys[6]);
  // The virtual-key code of the system's own key number (the X keycode a window's key event
  // carries), found as for hotkeys: a letter key in a non-Latin layout answers its Latin letter.
  // 0 when unknown.
  virtual unsigned VirtualKeyOfKeycode(unsigned keycode);
};
