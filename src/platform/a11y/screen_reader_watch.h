// Follows whether a screen reader runs for this user, live. The real watch reads the session
// bus (asynchronously) and this user's processes; the fake is set by hand. UI thread.
#pragma once

#include <functional>
#include <memory>

class ScreenReaderWatch {
public:
  virtual ~ScreenReaderWatch() = default;
  // Whether a screen reader runs, as last seen (the real watch looks at the processes again when
  // its last look is a second old).
  virtual bool Runs() const = 0;
  // Called on the UI thread each time Runs() changes.
  virtual void SetListener(std::function<void(bool runs)> listener) = 0;
};

// The watch over the session bus and /proc; it starts watching at once. Without a session bus
// it follows the processes alone.
std::shared_ptr<ScreenReaderWatch> CreateScreenReaderWatch();
