/*
 * Serves TagLib's reads with pread at a position kept here, so the descriptor's own offset never
 * moves. The constructor sizes the file once; seeking only moves the position, and reading
 * advances it and charges the budget.
 */
#include "platform/tags/tag_stream.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <utility>

BoundedTagStream::BoundedTagStream(int fd, QByteArray name, int64_t budget)
    : m_fd(fd), m_name(std::move(name)), m_budget(budget) {
  struct stat info {};
  // Positions travel as long through TagLib: a file must fit, with room for its seeks.
  if (::fstat(fd, &info) == 0 && info.st_size >= 0 && info.st_size < LONG_MAX / 4) m_size = info.st_size;
}

TagLib::ByteVector BoundedTagStream::readBlock(unsigned long length) {
  if (m_size < 0 || m_position >= m_size || ++m_readCalls > kReadCallLimit) return {};
  // With 1000 bytes of file, position 900 and 50 bytes of budget left, a request for 200 gets
  // min(100, 50) = 50.
  const int64_t left = std::min(m_size - m_position, m_budget - m_bytesRead);
  const auto want = static_cast<unsigned int>(
      std::max<int64_t>(0, std::min<int64_t>(left, static_cast<int64_t>(std::min<unsigned long>(length, UINT_MAX)))));
  if (want == 0) return {};
  TagLib::ByteVector data(want, '\0');
  unsigned int got = 0;
  while (got < want) {
    const ssize_t n = ::pread(m_fd, data.data() + got, want - got, static_cast<off_t>(m_position + got));
    if (n < 0 && errno == EINTR) continue;
    // An error or early end of file keeps the bytes already got; only those are charged.
    if (n <= 0) break;
    got += static_cast<unsigned int>(n);
  }
  data.resize(got);
  m_position += got;
  m_bytesRead += got;
  return data;
}

void BoundedTagStream::seek(long offset, Position p) {
  int64_t base = 0;
  if (p == Current) base = m_position;
  if (p == End) base = std::max<int64_t>(m_size, 0);
  // Far seeks clamp: past the end reads answer nothing, before the start is the start.
  const int64_t limit = LONG_MAX / 2;
  // Both terms are at most LONG_MAX / 2, so the sum cannot overflow.
  const int64_t target = std::clamp<int64_t>(offset, -limit, limit) + base;
  m_position = std::clamp<int64_t>(target, 0, limit);
}
