// GNOME before the desktop portal had global shortcuts: the player's 22 actions as custom
// keyboard shortcuts of GNOME's media-keys settings, each running "xqplayer --action NAME".
// Entries of ours live under paths ending in "xqplayer-<action name>/"; the user's own custom
// shortcuts are never touched. Through the GSettings library, so the user's settings back end
// (dconf, or GSETTINGS_BACKEND) is honoured and a missing schema is found without aborting.
#pragma once

#include <QString>

enum class GnomeShortcutsResult {
  Done,
  NoSchema,  // GNOME's media-keys settings are not installed
};

// Adds (or rewrites) one custom shortcut per action, command = program --action NAME, keeping
// every other entry in the list; running it twice leaves the same settings.
GnomeShortcutsResult BindGnomeShortcuts(const QString& program);
// Removes exactly the entries of ours from the list and resets their values.
GnomeShortcutsResult UnbindGnomeShortcuts();
// True when the custom shortcut list holds an entry of ours.
bool HasGnomeShortcutsOfOurs();
