// The default keys of a named action written the ways outside programs want them: the desktop
// portal's shortcut triggers, GNOME's key bindings, and a readable form for people.
#pragma once

#include <QString>

#include "app/player_actions.h"

// The XDG shortcut form, e.g. "CTRL+LOGO+Right", "ALT+SHIFT+Page_Down", "CTRL+LOGO+o".
QString XdgTrigger(const HotkeyKeys& keys);
// GNOME's accelerator form, e.g. "<Primary><Super>Right", "<Alt><Shift>Page_Down".
QString GnomeBinding(const HotkeyKeys& keys);
// For people, e.g. "Ctrl+Super+Right", "Alt+Shift+Page_Down".
QString ReadableKeys(const HotkeyKeys& keys);
