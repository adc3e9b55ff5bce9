#include "app/single_instance.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QLoggingCategory>

#include "app/action_request.h"
#include "app/instance_socket.h"

#include <sys/socket.h>
#include <unistd.h>


Q_LOGGING_CATEGORY(lcInstance, "xqplayer.instance")

namespace {

const QByteArray kCloseRequest = "close\n";

// A server given up to a newer copy. The toolkit removes the socket file when a server closes,
// and that file is the newer copy's by now, so the old server is kept, unclosed, to the end.
QLocalServer* s_abandonedServer = nullptr;

// The user id of the process at the other end of a local socket, or -1.
long PeerUid(qintptr fd) {
  struct ucred cred {};
  socklen_t len = sizeof(cred);
  if (getsockopt(static_cast<int>(fd), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return -1;
  return static_cast<long>(cred.uid);
}

// How long a newer copy waits for the running one to end (and so let go of its keys).
constexpr int kHandoverWaitMs = 3000;

}  // namespace

SingleInstance::SingleInstance(QObject* parent) : QObject(parent) {}

SingleInstance::~SingleInstance() {
  if (!m_thread.isRunning()) return;
  // The server goes with its thread's objects (and removes its socket file), unless a newer copy
  // has it.
  QMetaObject::invokeMethod(m_context, [context = m_context] { delete context; }, Qt::BlockingQueuedConnection);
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
  // Two copies starting at the same moment take turns here.
  QLockFile lock(path + QStringLiteral(".lock"));
  lock.setStaleLockTime(5000);
  lock.tryLock(3000);

  {
    QLocalSocket running;
    running.connectToServer(path);
    if (running.waitForConnected(500)) {
      running.write(kCloseRequest);
      running.waitForBytesWritten(500);
      // The running copy keeps this connection until it ends; its end also lets go of the
      // global keys, which this copy is about to take. Wait for it, but not for ever.
      if (!running.waitForDisconnected(kHandoverWaitMs))
        qCWarning(lcInstance) << "the running copy did not end in time";
      running.abort();
    }
  }

  // The running copy is closing (or the name is stale): take the name over. The server answers
  // on a thread of its own, so a request is confirmed however busy the window is.
  QLocalServer::removeServer(path);
  m_context = new QObject;
  m_context->moveToThread(&m_thread);
  m_thread.setObjectName(QStringLiteral("instance socket"));
  m_thread.start();
  bool listening = false;
  QMetaObject::invokeMethod(
      m_context,
      [&] {
        m_server = new QLocalServer(m_context);
        m_server->setSocketOptions(QLocalServer::UserAccessOption);
        connect(m_server, &QLocalServer::newConnection, m_context, [this] { OnNewConnection(); });
        listening = m_server->listen(path);
        if (!listening)
          qCWarning(lcInstance) << "cannot listen on" << path << m_server->errorString();
      },
      Qt::BlockingQueuedConnection);
  return listening;
}

void SingleInstance::Serve() {
  if (!m_context) return;
  QMetaObject::invokeMethod(m_context, [this] {
    m_serving = true;
    std::vector<std::pair<QPointer<QLocalSocket>, QByteArray>> held;
    held.swap(m_held);
    for (const auto& [peer, line] : held) HandleRequest(peer, line);
  });
}

// Connections are taken and read at once, also before Serve: the caller's user is known only
// while it is connected, and a newer copy that gave up waiting must still have its close request
// carried out.
void SingleInstance::OnNewConnection() {
  while (QLocalSocket* peer = m_server->nextPendingConnection()) {
    connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
    if (PeerUid(peer->socketDescriptor()) != static_cast<long>(getuid())) {
      qCWarning(lcInstance) << "ignoring a request from another user";
      peer->abort();
      continue;
    }
    // Every whole line that has arrived is a request: one read may bring several, and no
    // further readyRead comes for those already buffered.
    auto readRequest = [this, peer] {
      while (peer->canReadLine()) HandleRequest(peer, peer->readLine());
    };
    connect(peer, &QLocalSocket::readyRead, m_context, readRequest);
    // The request may have arrived before this copy's loop took the connection.
    readRequest();
  }
}

void SingleInstance::HandleRequest(QLocalSocket* peer, const QByteArray& line) {
  if (!m_serving) {
    m_held.emplace_back(peer, line);
    return;
  }
  if (line.startsWith(kActionRequestPrefix)) {
    // A caller that went away meanwhile was told no player answered: its action is not run.
    if (peer && peer->state() == QLocalSocket::ConnectedState) AnswerActionRequest(peer, line);
    return;
  }
  if (line != kCloseRequest) return;
  if (!s_abandonedServer) {
    s_abandonedServer = m_server;
    m_server->setParent(nullptr);
    disconnect(m_server, nullptr, m_context, nullptr);
  }
  QMetaObject::invokeMethod(this, [this] { emit closeRequested(); }, Qt::QueuedConnection);
}

void SingleInstance::AnswerActionRequest(QLocalSocket* peer, const QByteArray& line) {
  const QByteArray name = line.mid(kActionRequestPrefixSize).trimmed();
  const PlayerAction* action = FindPlayerAction(std::string_view(name.constData(), name.size()));
  // Queued for the window before the answer says so.
  if (action)
    QMetaObject::invokeMethod(this, [this, id = action->id] { emit actionRequested(id); }, Qt::QueuedConnection);
  peer->write(action ? kActionDone : kActionUnknown);
  peer->flush();
}
