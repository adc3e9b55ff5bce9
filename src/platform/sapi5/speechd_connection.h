// One connection to the speech service for the objects that speak through it (the relay, the
// service voices): opened off the UI thread, held while the service keeps it, opened again after
// the service has gone, and, after an attempt no service answered, tried again while its user
// still wants it, waiting 1 s, then twice as long each time up to 60 s. Dropped on demand. UI
// thread.
#pragma once

#include <QObject>

#include <functional>
#include <map>
#include <memory>

#include "platform/sapi5/speechd_session.h"

namespace sapi5 {

class SpeechdConnection {
public:
  // deadlineMs: how long an attempt waits for the service. withVoices: the first session fetches
  // the service's voice list (see SpeechdSession::Open); the sessions after it do not.
  SpeechdConnection(int deadlineMs, bool withVoices);
  // Waits for an attempt under way (it ends within its deadline); its session is dropped.
  ~SpeechdConnection();
  SpeechdConnection(const SpeechdConnection&) = delete;
  SpeechdConnection& operator=(const SpeechdConnection&) = delete;

  // Called on the UI thread after each attempt: with the new session, or null when no service
  // answered. Each user adds its own and removes only its own (by the key answered).
  using Listener = std::function<void(const std::shared_ptr<SpeechdSession>& session)>;
  int AddListener(Listener listener);
  void RemoveListener(int key);
  // Asked before each retry after a failed attempt: the retries stop while it answers false
  // (and start again with the next Connect). Unset: never retried.
  void RetryWhile(std::function<bool()> wanted) { m_wanted = std::move(wanted); }

  // Opens a session on the calling thread, waiting for the service up to the deadline; the
  // listeners are not called. On failure the retries start as after any attempt. For start-up,
  // where the voices must be known before the stored one is chosen.
  bool OpenNow();
  // Starts an attempt off the UI thread unless one is under way; false when none was started.
  bool Connect();
  bool Connecting() const { return m_opener->Busy(); }
  // The newest session, null before the first and after Drop. It may have been closed by the
  // service since (see SpeechdSession::Connected).
  const std::shared_ptr<SpeechdSession>& Session() const { return m_session; }
  // Forgets the session (a user of it may keep it until it lets go).
  void Drop() { m_session.reset(); }
  // The session that fetched the voice list (the first one), kept after the service has gone:
  // its list stays the best known. Null before it.
  const std::shared_ptr<SpeechdSession>& ListingSession() const { return m_listing; }
  // The wait before the next retry, in ms.
  int RetryWaitMs() const { return m_retryMs; }

  static constexpr int kFirstRetryMs = 1000;
  static constexpr int kLastRetryMs = 60000;

private:
  void Take(std::unique_ptr<SpeechdSession> session);
  void Failed();

  const int m_deadlineMs;
  const bool m_withVoices;
  std::shared_ptr<SpeechdSession> m_session;
  std::shared_ptr<SpeechdSession> m_listing;
  std::map<int, Listener> m_listeners;
  int m_nextKey = 1;
  std::function<bool()> m_wanted;
  int m_retryMs = kFirstRetryMs;
  std::unique_ptr<QObject> m_context = std::make_unique<QObject>();  // its retry timers go with it
  std::unique_ptr<SpeechdOpener> m_opener = std::make_unique<SpeechdOpener>();  // goes first
};

}  // namespace sapi5
