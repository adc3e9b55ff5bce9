// One running copy per user: a new copy asks the running one, over a per-user local socket, to
// close, waits a bounded time for it to end (so its global keys are free), and takes the socket
// over. A copy started with --action instead asks it to run one named action. Only the same
// user's copy is obeyed.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QThread>

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "app/player_actions.h"

class QSocketNotifier;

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
  // A later copy's connection: what it sent that is not yet a whole line.
  struct Peer {
    int fd = -1;
    QByteArray pending;
    std::unique_ptr<QSocketNotifier> readable;
  };

  // The server's thread: each connection and request is read and answered there; the signals
  // are emitted on the thread the object lives on.
  void OnNewConnection();
  void OnPeerReadable(uint64_t peer);
  void ClosePeer(uint64_t peer);
  void HandleRequest(uint64_t peer, const QByteArray& line);
  void AnswerActionRequest(int fd, const QByteArray& line);
  // Closes the server: its socket file is removed unless a newer copy has taken it over.
  void StopListening();

  QThread m_thread;
  QObject* m_context = nullptr;  // lives on m_thread: the notifiers' parent
  QByteArray m_path;             // the socket file, in the file system's encoding
  // The server's thread from Start on:
  int m_listenFd = -1;
  QSocketNotifier* m_listening = nullptr;
  // A newer copy asked this one to close: the socket file is its, and its connection stays open
  // until this process ends (its end is what the newer copy waits for).
  bool m_handedOver = false;
  bool m_serving = false;
  uint64_t m_lastPeer = 0;
  std::map<uint64_t, Peer> m_peers;
  // Requests read before Serve, in their order, with the connection they came on.
  std::vector<std::pair<uint64_t, QByteArray>> m_held;
};
