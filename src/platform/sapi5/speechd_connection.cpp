/*
 * Opens the speech session that the voices share, either before returning (OpenNow) or through the
 * opener (Connect). Both end in Take, which stores the session, or in Failed, which schedules
 * another Connect while retries are wanted. Only Connect tells the listeners the outcome.
 */
#include "platform/sapi5/speechd_connection.h"

#include <QLoggingCategory>
#include <QTimer>

#include <algorithm>

Q_DECLARE_LOGGING_CATEGORY(lcSpeechd)

namespace sapi5 {

SpeechdConnection::SpeechdConnection(int deadlineMs, bool withVoices)
    : m_deadlineMs(deadlineMs), m_withVoices(withVoices) {}

SpeechdConnection::~SpeechdConnection() {
  m_opener.reset();
  // Retry timers are bound to this context, so none fires into a destroyed connection.
  m_context.reset();
}

int SpeechdConnection::AddListener(Listener listener) {
  const int key = m_nextKey++;
  m_listeners[key] = std::move(listener);
  return key;
}

void SpeechdConnection::RemoveListener(int key) { m_listeners.erase(key); }

bool SpeechdConnection::OpenNow() {
  std::unique_ptr<SpeechdSession> session = SpeechdSession::Open(m_deadlineMs, m_withVoices && !m_listing);
  if (!session) {
    Failed();
    return false;
  }
  Take(std::move(session));
  return true;
}

bool SpeechdConnection::Connect() {
  return m_opener->Start(m_deadlineMs, m_withVoices && !m_listing, [this](std::unique_ptr<SpeechdSession> session) {
    const bool opened = session != nullptr;
    if (opened) Take(std::move(session));
    else Failed();
    // A copy: a listener may add or remove listeners.
    const std::map<int, Listener> listeners = m_listeners;
    // A listener removed by an earlier one in this round is skipped.
    for (const auto& [key, listener] : listeners)
      if (m_listeners.count(key)) listener(opened ? m_session : nullptr);
  });
}

void SpeechdConnection::Take(std::unique_ptr<SpeechdSession> session) {
  m_session = std::move(session);
  // While a listing session is kept, later sessions are opened without voices.
  if (m_withVoices && !m_listing) m_listing = m_session;
  m_retryMs = kFirstRetryMs;
}

void SpeechdConnection::Failed() {
  if (!m_wanted || !m_wanted()) return;
  QTimer::singleShot(m_retryMs, m_context.get(), [this] {
    // Checked again on firing, since another attempt may have connected meanwhile.
    if (m_wanted && m_wanted() && !(m_session && m_session->Connected())) Connect();
  });
  // The wait doubles up to kLastRetryMs; Take resets it.
  m_retryMs = std::min(2 * m_retryMs, kLastRetryMs);
}

}  // namespace sapi5
