// A screen-reader watch that answers what it is told: for tests, and for the program when it
// must not look (nothing runs).
#pragma once

#include "platform/a11y/screen_reader_watch.h"

class ScreenReaderWatchFake : public ScreenReaderWatch {
public:
  bool Runs() const override { return m_runs; }
  void SetListener(std::function<void(bool)> listener) override { m_listener = std::move(listener); }
  void SetWatchingClosely(bool closely) override { watchingClosely = closely; }
  void Set(bool runs) {
    const bool changed = runs != m_runs;
    m_runs = runs;
    if (changed && m_listener) m_listener(runs);
  }

  bool watchingClosely = false;

private:
  bool m_runs = false;
  std::function<void(bool)> m_listener;
};
