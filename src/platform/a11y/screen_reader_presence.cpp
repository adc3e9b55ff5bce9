/*
 * Each setter compares Runs() before and after updating its own input and the staleness mark.
 */
#include "platform/a11y/screen_reader_presence.h"

bool ScreenReaderPresence::SetStatus(bool enabled) {
  const bool before = Runs();
  if (!m_statusKnown) {
    m_statusStale = enabled && !m_seen;
  } else if (enabled && !m_status) {
    m_statusStale = false;
  }
  m_statusKnown = true;
  m_status = enabled;
  return Runs() != before;
}

bool ScreenReaderPresence::SetReaderSeen(bool seen) {
  const bool before = Runs();
  // Needs the old m_seen, so it comes before the assignment; only a seen-to-gone change counts.
  if (m_seen && !seen && m_status) m_statusStale = true;
  m_seen = seen;
  return Runs() != before;
}
