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
//
// libspeechd waits for every answer without limit, so it is only ever called on the session's
// own service thread. The UI thread hands it a call and waits a short while for the answer; a
// service that does not answer in time is treated as gone (its calls fail at once) until the
// call it is stuck in returns.
#pragma once

#include <QObject>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <libspeechd.h>

#include "platform/sapi5/voice_catalogue.h"

namespace sapi5 {

class SsipSocket;

class SpeechdSession {
public:
  // Connects with the deadline; null when no service answers in time. withVoices: fetch the
  // service's voice list (and keep the user's cache of it). UI thread.
  static std::unique_ptr<SpeechdSession> Open(int deadlineMs, bool withVoices = true);
  ~SpeechdSession();

  // How long the UI thread waits for the service to answer one call.
  static constexpr int kAnswerDeadlineMs = 100;

  // Runs call(connection) on the service thread; answers its result, or nothing when the service
  // did not answer within deadlineMs or is treated as gone. UI thread.
  std::optional<int> Call(std::function<int(SPDConnection*)> call,
                          int deadlineMs = kAnswerDeadlineMs);
  // Queues call(connection) for the service thread and returns at once; its result is not
  // kept. Calls run in the order given, so a text handed over after it is spoken after it. UI
  // thread.
  void Post(std::function<int(SPDConnection*)> call);
  // Hands call(connection) to the service thread and waits up to deadlineMs for its result, as
  // Call does; but a call that was run is never taken for one that was not: a result that comes
  // too late is handed to late on the UI thread (never after the session has gone). A text is
  // the service's once it is handed over, however slowly the service says so (it may be busy
  // stopping what was cancelled just before), so its end has to be waited for all the same.
  struct Handed {
    enum class State { NotRun, Answered, Late };
    State state = State::NotRun;
    int result = -1;  // when Answered
  };
  Handed Hand(std::function<int(SPDConnection*)> call, std::function<void(int)> late,
              int deadlineMs = kAnswerDeadlineMs);
  // False while the service is treated as gone.
  bool Answers() const { return !m_service->silent.load(); }
  // False once the service has closed the connection (it ended or restarted): the session is
  // then of no more use, and a new one has to be opened. Never waits. Any thread.
  bool Connected() const;

  // The output module whose default voice speaks until a synthesis voice is chosen.
  const std::string& OutputModule() const { return m_outputModule; }
  // The client's rate and volume (-100..100) when the session opened.
  int InitialRate() const { return m_initialRate; }
  int InitialVolume() const { return m_initialVolume; }

  // The synthesis voices (user's language first): the cached list, then the fetched one; empty
  // while there is neither. The version starts at 0 and grows each time the list changes. Any
  // thread.
  unsigned VoicesVersion() const { return m_voicesVersion.load(); }
  std::vector<ServiceVoice> Voices(unsigned* version = nullptr) const;

  // Every listener is called on the UI thread with the service's id of each text it has spoken
  // to its end, or (cancelled, for a voice that asked for the service's cancel notices) that was
  // cut off or dropped. Each voice of the session adds its own and removes only its own (by the
  // key AddEndListener answered), so voices never take one another's notices away.
  using EndListener = std::function<void(size_t messageId, bool cancelled)>;
  int AddEndListener(EndListener listener);
  void RemoveEndListener(int key);

  // From libspeechd's reader thread: queues the end listeners of client clientId's session.
  static void DispatchEnd(size_t clientId, size_t messageId, bool cancelled);

  // The most bytes a voice list may take (some 13,000 lines are about 600 KiB).
  static constexpr size_t kMaxVoiceListBytes = 4 * 1024 * 1024;

private:
  // What the service thread shares with the session; it outlives a session whose thread is
  // stuck in the service at teardown.
  struct ServiceThread {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::packaged_task<int()>> calls;
    bool quit = false;
    bool ended = false;
    std::condition_variable endedCv;
    std::atomic<bool> silent{false};  // a call did not answer in time and has not returned yet
    std::atomic<int> socketFd{-1};    // the connection's socket, to cut a stuck call short
    // Service thread only, and read by others once the call that set them has answered.
    SPDConnection* connection = nullptr;
    std::string outputModule;
    int clientId = 0;
    int rate = 0, volume = 0;
  };

  SpeechdSession() = default;
  static void RunServiceThread(std::shared_ptr<ServiceThread> service);
  void FetchVoices();

  std::shared_ptr<ServiceThread> m_service = std::make_shared<ServiceThread>();
  std::thread m_serviceThread;
  int m_initialRate = 0;
  int m_initialVolume = 0;
  size_t m_clientId = 0;
  std::string m_outputModule;
  std::string m_userLanguage;
  std::unique_ptr<QObject> m_receiver;  // lives on the UI thread; end events are queued to it
  // The receiver as the service thread may reach it, to hand over late results; null once the
  // session goes.
  struct Mailbox {
    std::mutex mutex;
    QObject* receiver = nullptr;
  };
  std::shared_ptr<Mailbox> m_mailbox = std::make_shared<Mailbox>();
  std::map<int, EndListener> m_endListeners;  // UI thread
  int m_nextListenerKey = 1;

  std::unique_ptr<SsipSocket> m_listSocket;
  std::thread m_listThread;
  mutable std::mutex m_voicesMutex;
  std::vector<ServiceVoice> m_voices;
  std::atomic<unsigned> m_voicesVersion{0};
};

// Opens a session on a thread of its own, so that the UI thread never waits for the service;
// the session (null when no service answered) is handed to the UI thread by a queued call.
class SpeechdOpener {
public:
  using Done = std::function<void(std::unique_ptr<SpeechdSession>)>;
  SpeechdOpener();
  // Waits for an attempt under way (it ends within its deadline); its session is dropped.
  ~SpeechdOpener();
  // Starts an attempt; false (and nothing done) while one is under way. done is called on the
  // UI thread, unless the opener is destroyed first. UI thread.
  bool Start(int deadlineMs, bool withVoices, Done done);
  bool Busy() const { return m_busy; }

private:
  std::unique_ptr<QObject> m_context;
  std::thread m_thread;
  bool m_busy = false;
};

}  // namespace sapi5
