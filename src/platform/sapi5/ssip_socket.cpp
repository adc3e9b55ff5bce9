/*
 * Exchanges command lines and replies over a non-blocking socket; whenever it cannot go on, it
 * waits in poll for what is left of the call's one deadline. Connect has to succeed before
 * Command, which feeds the incoming bytes to an SsipReplyReader and keeps those past the reply in
 * m_pending for the next command.
 */
#include "platform/sapi5/ssip_socket.h"

#include "platform/sapi5/ssip_reply.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace sapi5 {
namespace {

using Clock = std::chrono::steady_clock;

// Never negative, because poll takes a negative timeout as no limit; with 0 it still looks at the
// socket once.
int RemainingMs(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// True also when poll reports an error or hang-up, which the caller's next socket call then finds.
// An interrupted poll starts again with only the time left.
bool WaitFor(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    const int ready = poll(&p, 1, RemainingMs(deadline));
    if (ready > 0) return true;
    if (ready == 0) return false;
    if (errno != EINTR) return false;
  }
}

}  // namespace

SsipSocket::~SsipSocket() {
  if (m_fd >= 0) close(m_fd);
}

bool SsipSocket::Connect(const std::string& path, const std::string& host, int port, int timeoutMs) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  sockaddr_storage address{};
  socklen_t length = 0;
  if (!path.empty()) {
    auto* un = reinterpret_cast<sockaddr_un*>(&address);
    // The terminating null byte is copied too, so a path that exactly fills sun_path is already
    // too long.
    if (path.size() >= sizeof(un->sun_path)) return false;
    un->sun_family = AF_UNIX;
    std::memcpy(un->sun_path, path.c_str(), path.size() + 1);
    length = sizeof(sockaddr_un);
  } else {
    auto* in = reinterpret_cast<sockaddr_in*>(&address);
    in->sin_family = AF_INET;
    in->sin_port = htons(static_cast<uint16_t>(port));
    // Only numeric or local addresses: a name lookup could block past the deadline.
    if (inet_pton(AF_INET, host == "localhost" ? "127.0.0.1" : host.c_str(), &in->sin_addr) != 1)
      return false;
    length = sizeof(sockaddr_in);
  }
  m_fd = socket(address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (m_fd < 0) return false;
  if (connect(m_fd, reinterpret_cast<sockaddr*>(&address), length) == 0) return true;
  if (errno != EINPROGRESS && errno != EAGAIN) return false;
  if (!WaitFor(m_fd, POLLOUT, deadline)) return false;
  int error = 0;
  socklen_t size = sizeof(error);
  // A connection attempt that fails makes the socket writable as well, so SO_ERROR has to tell the
  // outcome.
  return getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
}

bool SsipSocket::Command(const std::string& command, int timeoutMs, std::string* reply,
                         size_t maxBytes) {
  if (m_fd < 0) return false;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  const std::string line = command + "\r\n";
  size_t sent = 0;
  while (sent < line.size()) {
    const ssize_t n = send(m_fd, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      if (!WaitFor(m_fd, POLLOUT, deadline)) return false;
    } else {
      return false;
    }
  }
  SsipReplyReader reader(maxBytes);
  // Bytes left from the last reply come first; if they already complete this one, the loop below
  // never reads the socket.
  reader.Feed(m_pending);
  m_pending.clear();
  char chunk[65536];
  while (reader.GetState() == SsipReplyReader::State::kIncomplete) {
    if (!WaitFor(m_fd, POLLIN, deadline)) return false;
    const ssize_t n = recv(m_fd, chunk, sizeof(chunk), 0);
    if (n > 0)
      reader.Feed(std::string_view(chunk, static_cast<size_t>(n)));
    else if (n == 0 || (errno != EAGAIN && errno != EINTR))
      return false;
  }
  if (reader.GetState() != SsipReplyReader::State::kComplete) return false;
  m_pending = reader.Rest();
  const std::string& buffer = reader.Reply();
  // The first digit decides: 249 passes, 300 fails. m_pending is set before this, so a refused
  // command does not lose the bytes after its reply.
  if (buffer.size() < 3 || buffer[0] < '1' || buffer[0] > '2') return false;
  *reply = buffer;
  return true;
}

// The shutdown ends the other thread's wait, and its next read or send fails. The descriptor stays
// open until the destructor, so its number cannot be reused meanwhile.
void SsipSocket::Abort() {
  if (m_fd >= 0) shutdown(m_fd, SHUT_RDWR);
}

}  // namespace sapi5
