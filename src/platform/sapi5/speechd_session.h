// One client connection to speech-dispatcher, shared by the objects of the real platform.
//
// Open answers only when the service answers a probe within the deadline, so start-up never
// waits long for a service that is missing or hung; it never starts the service itself. The
// synthesis voices are fetched once, on a thread of their own, after the UI thread has returned
// to its event loop: the service's only list names every voice once more per variant (some
// 13,000 lines, seconds to send), and the service answers nothing else meanwhile. Until it
// arrives, the voices are those of the last list fetched, kept in the user's cache (so a stored
// voice can be chosen at start-up); a fresh list that differs replaces them and the cache.
// End-of-speech events come on libspeechd's reader thread and are handed to the UI thread by a
// queued call.
#pragma once

#include <QObject>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <libspeechd.h>

#include "platform/sapi5/voice_catalogue.h"

namespace sapi5 {

class SsipSocket;

class SpeechdSession {
public:
  // Connects with the deadline; null when no service answers in time. UI thread.
  static std::unique_ptr<SpeechdSession> Open(int deadlineMs);
  ~SpeechdSession();

  SPDConnection* Connection() const { return m_connection; }
  // The output module whose default voice speaks until a synthesis voice is chosen.
  const std::string& OutputModule() const { return m_outputModule; }

  // The synthesis voices (user's language first): the cached list, then the fetched one; empty
  // while there is neither. The version starts at 0 and grows each time the list changes. Any
  // thread.
  unsigned VoicesVersion() const { return m_voicesVersion.load(); }
  std::vector<ServiceVoice> Voices(unsigned* version = nullptr) const;

  // Called on the UI thread for every text the service has spoken to its end.
  void SetEndListener(std::function<void()> listener) { m_endListener = std::move(listener); }

  // From libspeechd's reader thread: queues the end listener of client clientId's session.
  static void DispatchEnd(size_t clientId);

private:
  SpeechdSession() = default;
  void FetchVoices();

  SPDConnection* m_connection = nullptr;
  size_t m_clientId = 0;
  std::string m_outputModule;
  std::string m_userLanguage;
  std::unique_ptr<QObject> m_receiver;  // lives on the UI thread; end events are queued to it
  std::function<void()> m_endListener;

  std::unique_ptr<SsipSocket> m_listSocket;
  std::thread m_listThread;
  mutable std::mutex m_voicesMutex;
  std::vector<ServiceVoice> m_voices;
  std::atomic<unsigned> m_voicesVersion{0};
};

}  // namespace sapi5
