#include "app/action_request.h"

#include "app/instance_socket.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace {

constexpr int kConnectMs = 1000;
// A copy that is starting reads its socket once its loop runs; give it that time.
constexpr int kAnswerMs = 10000;

class Fd {
public:
  explicit Fd(int fd) : m_fd(fd) {}
  ~Fd() {
    if (m_fd >= 0) close(m_fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return m_fd; }

private:
  int m_fd;
};

// Reads until a whole line has come, the peer closes or the deadline passes; the line with its
// newline, or what came.
std::string ReadLine(int fd, int timeoutMs) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  std::string line;
  while (line.find('\n') == std::string::npos && line.size() < 256) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd p{fd, POLLIN, 0};
    if (left <= 0 || poll(&p, 1, int(left)) <= 0) break;
    char buf[64];
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    line.append(buf, size_t(n));
  }
  return line.substr(0, line.find('\n') + 1);
}

}  // namespace

ActionRequestResult SendActionRequest(const std::string& socketPath, std::string_view name) {
  Fd socket(ConnectInstanceSocket(socketPath, kConnectMs));
  if (socket.get() < 0) return ActionRequestResult::NoRunningCopy;
  const std::string request = kActionRequestPrefix + std::string(name) + '\n';
  if (send(socket.get(), request.data(), request.size(), MSG_NOSIGNAL) != ssize_t(request.size()))
    return ActionRequestResult::NotConfirmed;
  const std::string answer = ReadLine(socket.get(), kAnswerMs);
  if (answer == kActionDone) return ActionRequestResult::Done;
  if (answer == kActionUnknown) return ActionRequestResult::Unknown;
  return ActionRequestResult::NotConfirmed;
}
