/*
 * Keeps the refusals without duplicates beside a countdown that only PassDone refills, so retry
 * rounds cannot prolong themselves.
 */
#include "platform/keyboard/grab_retries.h"

#include <algorithm>

void GrabRetries::Forget() {
  m_refused.clear();
  m_triesLeft = 0;
}

void GrabRetries::Record(int keycode, const std::vector<unsigned>& asked,
                         const std::vector<unsigned>& refused) {
  // Removing the asked sets first lets those granted this time drop out; the refused ones are
  // added back below.
  for (unsigned m : asked) std::erase(m_refused, Refusal{keycode, m});
  for (unsigned m : refused)
    if (std::find(m_refused.begin(), m_refused.end(), Refusal{keycode, m}) == m_refused.end())
      m_refused.push_back(Refusal{keycode, m});
}

void GrabRetries::PassDone() { m_triesLeft = m_refused.empty() ? 0 : kTries; }

bool GrabRetries::RoundDone() {
  if (m_triesLeft > 0) --m_triesLeft;
  if (m_refused.empty()) m_triesLeft = 0;
  return IsRetrying();
}
