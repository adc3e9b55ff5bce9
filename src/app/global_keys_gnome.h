// GNOME before the desktop portal had global shortcuts: the player's actions as custom keyboard
// shortcuts of GNOME's media-keys settings, each running "xqplayer --action NAME". Entries of
// ours live under paths ending in "xqplayer-<action name>/" (bound on request) or
// "xqplayer-auto-<action name>/" (added by the player itself at start, and removed by it once
// the portal carries the keys); the user's own custom shortcuts are never touched, and an action
// whose keys a shortcut of the user's own already uses is left out. Through the GSettings
// library, so the user's settings back end (dconf, or GSETTINGS_BACKEND) is honoured and a
// missing schema is found without aborting. Changes are handed to the back end without waiting for
// it; SyncGnomeSettings waits until they are with it.
#pragma once

#include <QString>
#include <QStringList>

enum class GnomeShortcutsResult {
  Done,
  NoSchema,  // GNOME's media-keys settings are not installed
};

enum class GnomeShortcutsOrigin {
  Requested,  // --bind-gnome-shortcuts
  Automatic,  // the player at start, with no other route for its hotkeys
};

struct GnomeBindOutcome {
  GnomeShortcutsResult result = GnomeShortcutsResult::NoSchema;
  int bound = 0;         // entries of ours in the list afterwards
  QStringList leftOut;   // action names whose keys a shortcut of the user's own uses
};

// Adds (or rewrites) one custom shortcut per action, command = program --action NAME, keeping
// every other entry in the list; running it twice leaves the same settings. Requested entries
// take the place of automatic ones.
GnomeBindOutcome BindGnomeShortcuts(const QString& program,
                                    GnomeShortcutsOrigin origin = GnomeShortcutsOrigin::Requested);
// Removes exactly the entries of ours from the list and resets their values.
GnomeShortcutsResult UnbindGnomeShortcuts();
// Removes the automatic entries of the given actions; answers how many went.
int RemoveAutomaticGnomeShortcuts(const QStringList& actionNames);
// Points the entries of ours in the list at program (--action NAME) where they run another
// path, such as a build folder or a removed prefix; nothing else in them or the list changes.
// Answers how many were rewritten.
int RefreshGnomeShortcutCommands(const QString& program);
// Waits until every change made is with the settings back end (dconf: written by its service),
// which can take long on a busy desktop: the command-line tools before they exit, the player on a
// thread of its own (GlobalKeyRoutes).
void SyncGnomeSettings();
// True when the custom shortcut list holds an entry of ours.
bool HasGnomeShortcutsOfOurs();

// A GNOME session: XDG_CURRENT_DESKTOP names GNOME.
bool IsGnomeSession();
// Whether the player may add its shortcuts by itself: not when XQPLAYER_NO_GNOME_SHORTCUTS is
// set (to anything but "0" or empty), nor after the user removed them with
// --unbind-gnome-shortcuts (until --bind-gnome-shortcuts).
bool GnomeAutoBindAllowed();
// Records the user's removal (declined) or request (not declined) of the shortcuts.
void SetGnomeAutoBindDeclined(bool declined);
