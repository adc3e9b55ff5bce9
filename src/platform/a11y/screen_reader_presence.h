// The rule that says whether a screen reader runs, from what can be seen of it: the desktop's
// accessibility status (org.a11y.Status ScreenReaderEnabled) and the screen reader's own
// presence (its process of this user, or its name on the session bus).
//
// Neither alone tells. A screen reader started by itself leaves the status false while it runs;
// the desktop's screen-reader switch sets it true, and it stays true after the screen reader has
// ended. So: a screen reader that is present runs. A status that is true counts only while it is
// fresh, that is, until a screen reader seen under it goes away; a status found true at the first
// reading with no screen reader present is taken as left over. Turning the status on again makes
// it fresh. Pure logic, UI thread.
#pragma once

class ScreenReaderPresence {
public:
  // Each answers whether Runs() changed.
  bool SetStatus(bool enabled);    // the status as read, or as its change announced
  bool SetReaderSeen(bool seen);   // whether the screen reader's process or bus name is there

  bool Runs() const { return m_seen || (m_status && !m_statusStale); }

private:
  bool m_statusKnown = false;
  bool m_status = false;
  bool m_statusStale = false;
  bool m_seen = false;
};
