// Follows whether a screen reader runs for this user, live. The real watch reads the session
// bus (asynchronously) and this user's processes; the fake is set by hand. UI thread.
#pragma once

#include <functional>
#include <memory>

class ScreenReaderWatch {
public:
  virtual ~ScreenReaderWatch() = default;
  // Whether a screen reader runs, as last seen; never waits (the real watch looks at the
  // processes on a thread of its own).
  virtual bool Runs() const = 0;
  // Called on the UI thread each time Runs() changes.
  virtual void SetListener(std::function<void(bool runs)> listener) = 0;
  // While closely is true (the player speaks), a screen reader that starts is seen within a
  // twentieth of a second; otherwise the processes are looked at only when Runs() is asked, at
  // most once a second, so a player at rest never wakes for it.
  virtual void SetWatchingClosely(bool closely) = 0;
};

// The watch over the session bus and /proc (or the folder XQPLAYER_PROC_ROOT names in its place);
// it starts watching at once. Without a session bus it follows the processes alone.
std::shared_ptr<ScreenReaderWatch> CreateScreenReaderWatch();
