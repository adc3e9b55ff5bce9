// A plain connection to the speech service for the two exchanges that must not block without
// limit: the probe that tells whether the service answers at all, and the voice list (a reply of
// some 13,000 lines, read here in large chunks). Every wait has a deadline.
#pragma once

#include <cstddef>
#include <string>

namespace sapi5 {

class SsipSocket {
public:
  SsipSocket() = default;
  SsipSocket(const SsipSocket&) = delete;
  SsipSocket& operator=(const SsipSocket&) = delete;
  ~SsipSocket();

  // Connects to a unix socket path, or to host:port when path is empty. False on failure or
  // when the deadline passes.
  bool Connect(const std::string& path, const std::string& host, int port, int timeoutMs);
  // Sends one command line and reads its whole reply (up to the line whose code is followed by a
  // space; see ssip_reply.h). False on failure, on a reply code of 300 or above, on a reply of
  // more than maxBytes, or when the deadline passes.
  bool Command(const std::string& command, int timeoutMs, std::string* reply,
               size_t maxBytes = kMaxReplyBytes);

  // Ordinary replies are a few lines.
  static constexpr size_t kMaxReplyBytes = 64 * 1024;
  // Wakes a Command blocked on another thread; it then fails.
  void Abort();

private:
  int m_fd = -1;
  std::string m_pending;  // bytes read past the end of the last reply
};

}  // namespace sapi5
