// One running copy per user: a new copy asks the running one, over a per-user local socket, to
// close, waits a bounded time for it to end (so its global keys are free), and takes the socket
// over. A copy started with --action instead asks it to run one named action. Only the same
// user's copy is obeyed.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThread>

#include <utility>
#include <vector>

#include "app/player_actions.h"

class QLocalServer;
class QLocalSocket;

class SingleInstance : public QObject {
  Q_OBJECT

public:
  explicit SingleInstance(QObject* parent = nullptr);
  ~SingleInstance() override;

  // Asks a running copy to close, then listens for later copies. Answers false when the socket
  // could not be taken (the program then runs without being closable by a newer copy).
  bool Start();
  // From now on requests are read and answered, on the socket's own thread, however busy this
  // thread is; until then they wait (so none comes before its receivers are connected). This
  // thread.
  void Serve();

  // The socket path (instance_socket.h); empty when none can be had.
  static QString SocketPath();

signals:
  // A newer copy of the same user asked this one to close.
  void closeRequested();
  // A copy of the same user started with --action asked for one action; it is told "done" as
  // this is queued. Connect queued: the action may open a modal dialog.
  void actionRequested(PlayerActionId id);

private:
  // The server's thread: each connection and request is read and answered there; the signals
  // are emitted on the thread the object lives on.
  void OnNewConnection();
  void HandleRequest(QLocalSocket* peer, const QByteArray& line);
  void AnswerActionRequest(QLocalSocket* peer, const QByteArray& line);

  QThread m_thread;
  QObject* m_context = nullptr;  // lives on m_thread: the server's parent
  QLocalServer* m_server = nullptr;
  bool m_serving = false;  // the server's thread
  // Requests read before Serve, in their order, with the connection they came on.
  std::vector<std::pair<QPointer<QLocalSocket>, QByteArray>> m_held;  // the server's thread
};
