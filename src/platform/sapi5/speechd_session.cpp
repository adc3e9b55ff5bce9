#include "platform/sapi5/speechd_session.h"

#include <libspeechd.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QMetaObject>
#include <QThread>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>

#include "platform/sapi5/ssip_socket.h"

Q_LOGGING_CATEGORY(lcSpeechd, "xqplayer.speechd")

namespace sapi5 {
namespace {

// Sessions by the client id the service gave them: libspeechd's callbacks carry no user data.
std::mutex g_sessionsMutex;
std::map<size_t, SpeechdSession*> g_sessions;

constexpr int kVoiceListTimeoutMs = 60000;
// How long teardown waits for the service thread once its connection is cut.
constexpr int kTeardownWaitMs = 2000;

// libspeechd writes to its socket with write(): a service that goes away must not end the player
// with SIGPIPE. Every connection (the service voice's and the relay's) is opened here, so it is
// done here. Only a default disposition is changed.
void IgnoreBrokenPipes() {
  struct sigaction current {};
  if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL)
    std::signal(SIGPIPE, SIG_IGN);
}

void EndCallback(size_t messageId, size_t clientId, SPDNotificationType state) {
  // spd_close cancels the reader thread; a cancellation inside Qt's event posting would unwind
  // through code that cannot take it, so it waits until the callback has returned.
  int oldState = 0;
  pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &oldState);
  SpeechdSession::DispatchEnd(clientId, messageId, state == SPD_EVENT_CANCEL);
  pthread_setcancelstate(oldState, nullptr);
}

// One value the service reports ("GET OUTPUT_MODULE", "HISTORY GET CLIENT_ID", ...): the text of
// its reply's first line after the code; empty when the service refused the question; nothing
// when no reply came at all (the connection broke, or the teardown cut it while the service was
// slow). libspeechd's own spd_get_* read a reply without looking whether there is one, and call
// strlen on a null pointer then.
std::optional<std::string> AskValue(SPDConnection* connection, const char* command) {
  char* reply = nullptr;
  spd_execute_command_with_reply(connection, command, &reply);
  if (!reply) return std::nullopt;
  std::string value;
  if (std::strlen(reply) >= 4 && reply[3] == '-') {
    if (const char* end = std::strstr(reply + 4, "\r\n"))
      value.assign(reply + 4, static_cast<size_t>(end - (reply + 4)));
  }
  free(reply);
  return value;
}

// A number the service reports, or fallback when it refused the question; nothing when no reply
// came at all.
std::optional<int> AskNumber(SPDConnection* connection, const char* command, int fallback) {
  const std::optional<std::string> value = AskValue(connection, command);
  if (!value) return std::nullopt;
  char* end = nullptr;
  const long number = std::strtol(value->c_str(), &end, 10);
  return value->empty() || *end != '\0' ? fallback : static_cast<int>(number);
}

struct AddressDeleter {
  void operator()(SPDConnectionAddress* address) const { SPDConnectionAddress__free(address); }
};

}  // namespace

int SpeechdSession::AddEndListener(EndListener listener) {
  const int key = m_nextListenerKey++;
  m_endListeners[key] = std::move(listener);
  return key;
}

void SpeechdSession::RemoveEndListener(int key) { m_endListeners.erase(key); }

void SpeechdSession::DispatchEnd(size_t clientId, size_t messageId, bool cancelled) {
  std::lock_guard<std::mutex> lock(g_sessionsMutex);
  auto it = g_sessions.find(clientId);
  if (it == g_sessions.end()) return;
  SpeechdSession* session = it->second;
  // The receiver is deleted (dropping this call) before the session goes away.
  QMetaObject::invokeMethod(
      session->m_receiver.get(),
      [session, messageId, cancelled] {
        // A copy: a listener may add or remove listeners.
        const std::map<int, EndListener> listeners = session->m_endListeners;
        for (const auto& [key, listener] : listeners)
          if (session->m_endListeners.count(key)) listener(messageId, cancelled);
      },
      Qt::QueuedConnection);
}

std::unique_ptr<SpeechdSession> SpeechdSession::Open(int deadlineMs, bool withVoices) {
  IgnoreBrokenPipes();
  const auto started = std::chrono::steady_clock::now();
  char* error = nullptr;
  std::unique_ptr<SPDConnectionAddress, AddressDeleter> address(spd_get_default_address(&error));
  if (!address) {
    qCWarning(lcSpeechd) << "no service address:" << (error ? error : "");
    free(error);
    return nullptr;
  }

  // The probe: connect and ask once, within the deadline. libspeechd itself would wait for an
  // answer without limit.
  auto probe = std::make_unique<SsipSocket>();
  const bool unixSocket = address->method == SPD_METHOD_UNIX_SOCKET;
  std::string reply;
  if (!probe->Connect(unixSocket && address->unix_socket_name ? address->unix_socket_name : "",
                      !unixSocket && address->inet_socket_host ? address->inet_socket_host : "",
                      address->inet_socket_port, deadlineMs))
    return nullptr;
  const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::steady_clock::now() - started).count();
  if (!probe->Command("SET SELF CLIENT_NAME \"xqplayer:xqplayer:voices\"",
                      std::max<int>(1, deadlineMs - static_cast<int>(spent)), &reply)) {
    qCWarning(lcSpeechd) << "the speech service does not answer";
    return nullptr;
  }

  std::unique_ptr<SpeechdSession> session(new SpeechdSession);
  session->m_serviceThread = std::thread(&SpeechdSession::RunServiceThread, session->m_service);

  // Never started by us (autospawn 0): a service started here with its stock configuration
  // could hang on a machine without sound. The address is copied for the service thread, which
  // may still hold it after this returns.
  auto connect = [address = std::shared_ptr<SPDConnectionAddress>(address.release(), AddressDeleter()),
                  service = session->m_service.get()](SPDConnection*) {
    char* error = nullptr;
    SPDConnection* connection =
        spd_open2("xqplayer", "main", nullptr, SPD_MODE_THREADED, address.get(), 0, &error);
    if (!connection) {
      qCWarning(lcSpeechd) << "cannot connect:" << (error ? error : "");
      free(error);
      return -1;
    }
    service->connection = connection;
    service->socketFd.store(connection->socket);
    // Texts are data: plain-text mode, whatever the service's client rules say.
    spd_set_data_mode(connection, SPD_DATA_TEXT);
    const std::optional<std::string> module = AskValue(connection, "GET OUTPUT_MODULE");
    const std::optional<int> clientId = AskNumber(connection, "HISTORY GET CLIENT_ID", 0);
    // A client starts on the service's configured rate and volume.
    const std::optional<int> rate = AskNumber(connection, "GET RATE", 0);
    const std::optional<int> volume = AskNumber(connection, "GET VOLUME", 0);
    // A question without any reply: the connection is gone; the teardown closes it.
    if (!module || !clientId || !rate || !volume) return -1;
    service->outputModule = *module;
    service->clientId = *clientId;
    service->rate = *rate;
    service->volume = *volume;
    connection->callback_end = EndCallback;
    // Cancel notices come only to a voice that turns them on; a text the service drops ends too.
    connection->callback_cancel = EndCallback;
    return 0;
  };
  const auto spentMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now() - started).count();
  if (session->Call(connect, std::max<int>(1, deadlineMs - static_cast<int>(spentMs))) != 0)
    return nullptr;

  session->m_receiver = std::make_unique<QObject>();
  // Opened on a worker thread: the end notices still land on the UI thread.
  if (QCoreApplication* app = QCoreApplication::instance(); app && QThread::currentThread() != app->thread())
    session->m_receiver->moveToThread(app->thread());
  session->m_mailbox->receiver = session->m_receiver.get();
  session->m_outputModule = session->m_service->outputModule;
  session->m_initialRate = session->m_service->rate;
  session->m_initialVolume = session->m_service->volume;
  const int clientId = session->m_service->clientId;
  session->m_clientId = clientId > 0 ? static_cast<size_t>(clientId) : 0;
  {
    std::lock_guard<std::mutex> lock(g_sessionsMutex);
    g_sessions[session->m_clientId] = session.get();
  }
  if (!withVoices) return session;
  session->m_userLanguage = UserLanguage();
  session->m_voices = ReadVoiceCache(VoiceCachePath());
  if (!session->m_voices.empty()) {
    OrderForLanguage(&session->m_voices, session->m_userLanguage);  // the language may have changed
    session->m_voicesVersion.store(1);
  }

  // The service answers one request at a time and the voice list keeps it busy for seconds:
  // asked now, it would hold up the rest of start-up. It is asked once the UI thread is back in
  // its event loop.
  session->m_listSocket = std::move(probe);
  QMetaObject::invokeMethod(
      session->m_receiver.get(),
      [s = session.get()] { s->m_listThread = std::thread([s] { s->FetchVoices(); }); },
      Qt::QueuedConnection);
  return session;
}

SpeechdSession::~SpeechdSession() {
  {
    std::lock_guard<std::mutex> lock(g_sessionsMutex);
    auto it = g_sessions.find(m_clientId);
    if (it != g_sessions.end() && it->second == this) g_sessions.erase(it);
  }
  {
    std::lock_guard<std::mutex> lock(m_mailbox->mutex);
    m_mailbox->receiver = nullptr;
  }
  m_receiver.reset();  // drops end events and late results not yet delivered
  if (m_listSocket) m_listSocket->Abort();
  if (m_listThread.joinable()) m_listThread.join();

  // Cutting the connection makes a call stuck in the service return at once; libspeechd's own
  // reader thread ends with it.
  {
    std::lock_guard<std::mutex> lock(m_service->mutex);
    m_service->quit = true;
    m_service->calls.clear();
  }
  m_service->wake.notify_all();
  if (const int fd = m_service->socketFd.load(); fd >= 0) shutdown(fd, SHUT_RDWR);
  bool ended;
  {
    std::unique_lock<std::mutex> lock(m_service->mutex);
    ended = m_service->endedCv.wait_for(lock, std::chrono::milliseconds(kTeardownWaitMs),
                                        [&] { return m_service->ended; });
  }
  if (!ended) {
    // Still inside libspeechd, before it had a socket to cut: the thread keeps the shared state
    // and the connection, and the process ends around it.
    qCWarning(lcSpeechd) << "the speech service thread did not end; leaving it";
    m_serviceThread.detach();
    return;
  }
  m_serviceThread.join();
  if (m_service->connection) spd_close(m_service->connection);
  m_service->connection = nullptr;
}

bool SpeechdSession::Connected() const {
  const int fd = m_service->socketFd.load();
  if (fd < 0) return false;
  pollfd p{fd, POLLRDHUP, 0};
  return poll(&p, 1, 0) == 0 || (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) == 0;
}

SpeechdOpener::SpeechdOpener() : m_context(std::make_unique<QObject>()) {}

SpeechdOpener::~SpeechdOpener() {
  if (m_thread.joinable()) m_thread.join();
  m_context.reset();  // drops a session not yet handed over
}

bool SpeechdOpener::Start(int deadlineMs, bool withVoices, Done done) {
  if (m_busy) return false;
  if (m_thread.joinable()) m_thread.join();  // the last attempt has handed its answer over
  m_busy = true;
  m_thread = std::thread([this, deadlineMs, withVoices, done = std::move(done)] {
    auto session = std::make_shared<std::unique_ptr<SpeechdSession>>(SpeechdSession::Open(deadlineMs, withVoices));
    QMetaObject::invokeMethod(
        m_context.get(),
        [this, session, done] {
          m_busy = false;
          done(std::move(*session));
        },
        Qt::QueuedConnection);
  });
  return true;
}

std::optional<int> SpeechdSession::Call(std::function<int(SPDConnection*)> call, int deadlineMs) {
  if (m_service->silent.load()) return std::nullopt;
  std::packaged_task<int()> task([service = m_service.get(), call = std::move(call)] {
    return call(service->connection);
  });
  std::future<int> answer = task.get_future();
  {
    std::lock_guard<std::mutex> lock(m_service->mutex);
    if (m_service->quit) return std::nullopt;
    m_service->calls.push_back(std::move(task));
  }
  m_service->wake.notify_one();
  if (answer.wait_for(std::chrono::milliseconds(deadlineMs)) == std::future_status::ready)
    return answer.get();
  const bool wasSilent = m_service->silent.exchange(true);
  // The answer may have come just now, before the service thread could see the flag.
  if (answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
    m_service->silent.store(wasSilent);
    return answer.get();
  }
  if (!wasSilent)
    qCWarning(lcSpeechd) << "the speech service does not answer; its voices are silent until it does";
  return std::nullopt;
}

SpeechdSession::Handed SpeechdSession::Hand(std::function<int(SPDConnection*)> call,
                                            std::function<void(int)> late, int deadlineMs) {
  if (m_service->silent.load()) return {};
  // Whether the UI thread still waits for the result, or it goes to late.
  struct Waiter {
    std::mutex mutex;
    bool waits = true;
    std::optional<int> result;
    std::condition_variable done;
  };
  auto waiter = std::make_shared<Waiter>();
  std::packaged_task<int()> task([service = m_service.get(), mailbox = m_mailbox, waiter,
                                  call = std::move(call), late = std::move(late)] {
    const int result = call(service->connection);
    std::lock_guard<std::mutex> lock(waiter->mutex);
    if (waiter->waits) {
      waiter->result = result;
      waiter->done.notify_all();
    } else {
      std::lock_guard<std::mutex> mailboxLock(mailbox->mutex);
      if (mailbox->receiver)
        QMetaObject::invokeMethod(mailbox->receiver, [late, result] { late(result); }, Qt::QueuedConnection);
    }
    return result;
  });
  {
    std::lock_guard<std::mutex> lock(m_service->mutex);
    if (m_service->quit) return {};
    m_service->calls.push_back(std::move(task));
  }
  m_service->wake.notify_one();
  std::unique_lock<std::mutex> lock(waiter->mutex);
  if (waiter->done.wait_for(lock, std::chrono::milliseconds(deadlineMs), [&] { return waiter->result.has_value(); }))
    return {Handed::State::Answered, *waiter->result};
  waiter->waits = false;
  lock.unlock();
  if (!m_service->silent.exchange(true))
    qCWarning(lcSpeechd) << "the speech service does not answer; its voices are silent until it does";
  return {Handed::State::Late, -1};
}

void SpeechdSession::Post(std::function<int(SPDConnection*)> call) {
  if (m_service->silent.load()) return;
  {
    std::lock_guard<std::mutex> lock(m_service->mutex);
    if (m_service->quit) return;
    m_service->calls.emplace_back([service = m_service.get(), call = std::move(call)] {
      return call(service->connection);
    });
  }
  m_service->wake.notify_one();
}

void SpeechdSession::RunServiceThread(std::shared_ptr<ServiceThread> service) {
  for (;;) {
    std::packaged_task<int()> task;
    {
      std::unique_lock<std::mutex> lock(service->mutex);
      service->wake.wait(lock, [&] { return service->quit || !service->calls.empty(); });
      if (service->quit) break;
      task = std::move(service->calls.front());
      service->calls.pop_front();
    }
    task();
    // Nothing is queued while the service is treated as gone: the call it was stuck in has
    // returned, so it answers again.
    if (service->silent.load()) {
      std::lock_guard<std::mutex> lock(service->mutex);
      if (service->calls.empty() && !service->quit && service->silent.exchange(false))
        qCInfo(lcSpeechd) << "the speech service answers again";
    }
  }
  std::lock_guard<std::mutex> lock(service->mutex);
  service->ended = true;
  service->endedCv.notify_all();
}

void SpeechdSession::FetchVoices() {
  std::string reply;
  if (!m_listSocket->Command("LIST SYNTHESIS_VOICES", kVoiceListTimeoutMs, &reply,
                             kMaxVoiceListBytes)) {
    qCWarning(lcSpeechd) << "the voice list did not come";
    return;
  }
  std::vector<ServiceVoice> voices = ParseVoiceList(reply);
  OrderForLanguage(&voices, m_userLanguage);
  bool changed = false;
  {
    std::lock_guard<std::mutex> lock(m_voicesMutex);
    if (voices != m_voices) {
      m_voices = voices;
      m_voicesVersion.fetch_add(1);
      changed = true;
    }
  }
  if (changed && !WriteVoiceCache(VoiceCachePath(), voices))
    qCWarning(lcSpeechd) << "cannot write the voice cache" << VoiceCachePath().c_str();
  std::string ignored;
  m_listSocket->Command("QUIT", 1000, &ignored);
}

std::vector<ServiceVoice> SpeechdSession::Voices(unsigned* version) const {
  std::lock_guard<std::mutex> lock(m_voicesMutex);
  if (version) *version = m_voicesVersion.load();
  return m_voices;
}

}  // namespace sapi5
