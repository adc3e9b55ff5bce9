#include "app/single_instance.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QLoggingCategory>

#include "app/action_request.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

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

// True when path is a folder of this user's own that no one else can enter, making it so when
// it does not exist. A folder another user made, or a link, is never used.
bool IsPrivateFolder(const QString& path) {
  const QByteArray native = QFile::encodeName(path);
  if (mkdir(native.constData(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  if (lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid())
    return false;
  if ((st.st_mode & 077) != 0 && chmod(native.constData(), 0700) != 0) return false;
  return true;
}

}  // namespace

SingleInstance::SingleInstance(QObject* parent) : QObject(parent) {}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::SocketPath() {
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (!runtime.isEmpty() && QDir(runtime).exists()) return runtime + QStringLiteral("/xqplayer.sock");
  // The shared temporary folder: only inside a folder of our own, which another user cannot
  // have planted a socket or lock in.
  const QString temp = QDir::tempPath() + QStringLiteral("/xqplayer-%1").arg(getuid());
  if (IsPrivateFolder(temp)) return temp + QStringLiteral("/xqplayer.sock");
  qCWarning(lcInstance) << temp << "belongs to another user; using a folder in the home folder";
  const QString home = QDir::homePath() + QStringLiteral("/.cache/xqplayer");
  QDir().mkpath(QDir::homePath() + QStringLiteral("/.cache"));
  if (IsPrivateFolder(home) && IsPrivateFolder(home + QStringLiteral("/runtime")))
    return home + QStringLiteral("/runtime/xqplayer.sock");
  return QString();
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

  // The running copy is closing (or the name is stale): take the name over.
  QLocalServer::removeServer(path);
  m_server = new QLocalServer(this);
  m_server->setSocketOptions(QLocalServer::UserAccessOption);
  connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::OnNewConnection);
  if (!m_server->listen(path)) {
    qCWarning(lcInstance) << "cannot listen on" << path << m_server->errorString();
    return false;
  }
  return true;
}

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
    connect(peer, &QLocalSocket::readyRead, this, readRequest);
    // The request may have arrived before this copy's loop took the connection.
    readRequest();
  }
}

void SingleInstance::HandleRequest(QLocalSocket* peer, const QByteArray& line) {
  if (line.startsWith(kActionRequestPrefix)) return AnswerActionRequest(peer, line);
  if (line != kCloseRequest) return;
  if (!s_abandonedServer) {
    s_abandonedServer = m_server;
    m_server->setParent(nullptr);
    disconnect(m_server, nullptr, this, nullptr);
  }
  emit closeRequested();
}

void SingleInstance::AnswerActionRequest(QLocalSocket* peer, const QByteArray& line) {
  const QByteArray name = line.mid(kActionRequestPrefix.size()).trimmed();
  const PlayerAction* action = FindPlayerAction(std::string_view(name.constData(), name.size()));
  peer->write(action ? kActionDone : kActionUnknown);
  peer->flush();
  if (action) emit actionRequested(action->id);
}
