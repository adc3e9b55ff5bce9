// The event a fired hotkey posts to its window; the window acts on it in the loop's turn,
// never inside the keyboard hook.
#pragma once

#include <QEvent>

class HotkeyEvent : public QEvent {
public:
  explicit HotkeyEvent(unsigned id) : QEvent(EventType()), m_id(id) {}

  // The identifier the combination was registered with.
  unsigned id() const { return m_id; }

  // The event type, registered with Qt once per process.
  static QEvent::Type EventType() {
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
  }

private:
  unsigned m_id;
};
