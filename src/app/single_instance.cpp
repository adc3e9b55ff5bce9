#include "app/single_instance.h"

#include <QFile>
#include <QLockFile>
#include <QLoggingCategory>
#include <QSocketNotifier>

#include "app/action_request.h"
#include "app/instance_socket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

Q_LOGGING_CATEGORY(lcInstance, "xqplayer.instance")

// The socket is a plain Unix socket served with the toolkit's core alone: the toolkit's network
// library would bring a dozen libraries (Kerberos, proxies, compression) into every start.

namespace {

const QByteArray kCloseRequest = "close\n";

// The user id of the process at the other end of a local socket, or -1.
long PeerUid(int fd) {
  struct ucred cred {};
  socklen_t len = sizeof(cred);
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return -1;
  return static_cast<long>(cred.uid);
}

// How long a newer copy waits for the running one to end (and so let go of its keys).
constexpr int kHandoverWaitMs = 3000;
constexpr int kConnectMs = 500;

// Asks the copy listening at path, if any, to close, and waits a bounded time for it to end: it
// keeps this connection open until then.
void CloseRunningCopy(const QByteArray& path) {
  const int fd = ConnectInstanceSocket(path.toStdString(), kConnectMs);
  if (fd < 0) return;
  if (send(fd, kCloseRequest.constData(), size_t(kCloseRequest.size()), MSG_NOSIGNAL) ==
      kCloseRequest.size()) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(kHandoverWaitMs);
    bool ended = false;
    while (!ended) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      pollfd p{fd, POLLIN, 0};
      if (left <= 0 || poll(&p, 1, int(left)) <= 0) break;
      char buf[64];
      const ssize_t n = read(fd, buf, sizeof buf);
      ended = n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN);
    }
    if (!ended) qCWarning(lcInstance) << "the running copy did not end in time";
  }
  close(fd);
}

// A listening socket at path that only this user may connect to, or -1 (errno says why).
int Listen(const QByteArray& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= qsizetype(sizeof(address.sun_path))) {
    errno = ENAMETOOLONG;
    return -1;
  }
  std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      chmod(path.constData(), S_IRUSR | S_IWUSR) != 0 || listen(fd, SOMAXCONN) != 0) {
    const int error = errno;
    close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

}  // namespace

SingleInstance::SingleInstance(QObject* parent) : QObject(parent) {}

SingleInstance::~SingleInstance() {
  if (!m_thread.isRunning()) return;
  // The server goes with its thread's objects (and removes its socket file), unless a newer copy
  // has it.
  QMetaObject::invokeMethod(
      m_context,
      [this] {
        StopListening();
        delete m_context;
      },
      Qt::BlockingQueuedConnection);
  m_thread.quit();
  m_thread.wait();
}

QString SingleInstance::SocketPath() {
  bool inHome = false;
  const QString path = QFile::decodeName(InstanceSocketPath(&inHome).c_str());
  if (inHome)
    qCWarning(lcInstance) << "the temporary folder's socket folder belongs to another user; using"
                             " a folder in the home folder";
  return path;
}

bool SingleInstance::Start() {
  const QString path = SocketPath();
  if (path.isEmpty()) {
    qCWarning(lcInstance) << "no private folder for the instance socket";
    return false;
  }
  m_path = QFile::encodeName(path);
  // Two copies starting at the same moment take turns here.
  QLockFile lock(path + QStringLiteral(".lock"));
  lock.setStaleLockTime(5000);
  lock.tryLock(3000);

  CloseRunningCopy(m_path);

  // The running copy is closing (or the name is stale): take the name over. The server answers
  // on a thread of its own, so a request is confirmed however busy the window is.
  unlink(m_path.constData());
  m_listenFd = Listen(m_path);
  if (m_listenFd < 0) {
    qCWarning(lcInstance) << "cannot listen on" << path << std::strerror(errno);
    return false;
  }
  m_context = new QObject;
  m_context->moveToThread(&m_thread);
  m_thread.setObjectName(QStringLiteral("instance socket"));
  m_thread.start();
  QMetaObject::invokeMethod(
      m_context,
      [this] {
        m_listening = new QSocketNotifier(m_listenFd, QSocketNotifier::Read, m_context);
        connect(m_listening, &QSocketNotifier::activated, m_context, [this] { OnNewConnection(); });
        // A connection made before the notifier watched.
        OnNewConnection();
      },
      Qt::BlockingQueuedConnection);
  return true;
}

void SingleInstance::Serve() {
  if (!m_context) return;
  QMetaObject::invokeMethod(m_context, [this] {
    m_serving = true;
    std::vector<std::pair<uint64_t, QByteArray>> held;
    held.swap(m_held);
    for (const auto& [peer, line] : held) HandleRequest(peer, line);
  });
}

// Connections are taken and read at once, also before Serve: the caller's user is known only
// while it is connected, and a newer copy that gave up waiting must still have its close request
// carried out.
void SingleInstance::OnNewConnection() {
  for (;;) {
    const int fd = accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;  // EAGAIN: none left
    }
    if (PeerUid(fd) != static_cast<long>(getuid())) {
      qCWarning(lcInstance) << "ignoring a request from another user";
      close(fd);
      continue;
    }
    const uint64_t id = ++m_lastPeer;
    Peer& peer = m_peers[id];
    peer.fd = fd;
    peer.readable = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    connect(peer.readable.get(), &QSocketNotifier::activated, m_context,
            [this, id] { OnPeerReadable(id); });
    // The request may have arrived before this copy's loop took the connection.
    OnPeerReadable(id);
  }
}

// Every whole line that has arrived is a request: one read may bring several.
void SingleInstance::OnPeerReadable(uint64_t id) {
  auto it = m_peers.find(id);
  if (it == m_peers.end()) return;
  bool ended = false;
  for (;;) {
    char buf[512];
    const ssize_t n = read(it->second.fd, buf, sizeof buf);
    if (n > 0) {
      it->second.pending.append(buf, n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    ended = n == 0 || errno != EAGAIN;
    break;
  }
  for (qsizetype end; (end = it->second.pending.indexOf('\n')) >= 0;) {
    const QByteArray line = it->second.pending.left(end + 1);
    it->second.pending.remove(0, end + 1);
    HandleRequest(id, line);
    // A close request hands the connection over to the end of the process.
    it = m_peers.find(id);
    if (it == m_peers.end()) return;
  }
  if (ended) ClosePeer(id);
}

void SingleInstance::ClosePeer(uint64_t id) {
  auto it = m_peers.find(id);
  if (it == m_peers.end()) return;
  it->second.readable.reset();
  close(it->second.fd);
  m_peers.erase(it);
}

void SingleInstance::HandleRequest(uint64_t peer, const QByteArray& line) {
  if (!m_serving) {
    m_held.emplace_back(peer, line);
    return;
  }
  if (line.startsWith(kActionRequestPrefix)) {
    // A caller that went away meanwhile was told no player answered: its action is not run.
    if (auto it = m_peers.find(peer); it != m_peers.end()) AnswerActionRequest(it->second.fd, line);
    return;
  }
  if (line != kCloseRequest || m_handedOver) return;
  // The socket is the newer copy's now: later connections wait, unanswered, as they would on a
  // copy that has ended, until the newer copy listens.
  m_handedOver = true;
  m_listening->setEnabled(false);
  QMetaObject::invokeMethod(this, [this] { emit closeRequested(); }, Qt::QueuedConnection);
}

void SingleInstance::AnswerActionRequest(int fd, const QByteArray& line) {
  const QByteArray name = line.mid(kActionRequestPrefixSize).trimmed();
  const PlayerAction* action = FindPlayerAction(std::string_view(name.constData(), name.size()));
  // Queued for the window before the answer says so.
  if (action)
    QMetaObject::invokeMethod(this, [this, id = action->id] { emit actionRequested(id); }, Qt::QueuedConnection);
  const char* answer = action ? kActionDone : kActionUnknown;
  send(fd, answer, std::strlen(answer), MSG_NOSIGNAL | MSG_DONTWAIT);
}

void SingleInstance::StopListening() {
  delete m_listening;
  m_listening = nullptr;
  if (m_handedOver) {
    // The socket and the newer copy's connection stay open until this process ends (closed, the
    // socket would refuse a later copy, which would then start a player of its own); only
    // reading them stops.
    for (auto& [id, peer] : m_peers) peer.readable.reset();
    return;
  }
  if (m_listenFd >= 0) close(m_listenFd);
  m_listenFd = -1;
  unlink(m_path.constData());
  while (!m_peers.empty()) ClosePeer(m_peers.begin()->first);
}
