#include "app/action_request.h"

#include <QDeadlineTimer>
#include <QLocalSocket>

#include "app/single_instance.h"

namespace {
constexpr int kConnectMs = 1000;
// A copy that is starting reads its socket once its loop runs; give it that time.
constexpr int kAnswerMs = 10000;
}  // namespace

ActionRequestResult SendActionRequest(const QString& name) {
  QLocalSocket socket;
  socket.connectToServer(SingleInstance::SocketPath());
  if (!socket.waitForConnected(kConnectMs)) return ActionRequestResult::NoRunningCopy;
  socket.write(kActionRequestPrefix + name.toUtf8() + '\n');
  if (!socket.waitForBytesWritten(kConnectMs)) return ActionRequestResult::NotConfirmed;
  const QDeadlineTimer deadline(kAnswerMs);
  while (!socket.canReadLine()) {
    if (deadline.hasExpired() || !socket.waitForReadyRead(int(deadline.remainingTime())))
      return ActionRequestResult::NotConfirmed;
  }
  return socket.readLine() == kActionDone ? ActionRequestResult::Done
                                          : ActionRequestResult::NotConfirmed;
}
