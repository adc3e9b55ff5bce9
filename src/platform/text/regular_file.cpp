#include "platform/text/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

#include <algorithm>
#include <cerrno>

bool ReadRegularFile(const QString& path, size_t limit, std::string* bytes, bool* truncated) {
  const QByteArray native = QFile::encodeName(path);
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
  const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return false;
  }
  bytes->clear();
  char chunk[65536];
  bool ok = true;
  // One byte past the limit tells whether the file goes on.
  while (bytes->size() <= limit) {
    const size_t want = std::min(sizeof chunk, limit + 1 - bytes->size());
    const ssize_t got = ::read(fd, chunk, want);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      ok = false;
      break;
    }
    if (got == 0) break;
    bytes->append(chunk, static_cast<size_t>(got));
  }
  ::close(fd);
  const bool more = bytes->size() > limit;
  if (more) bytes->resize(limit);
  if (truncated) *truncated = more;
  return ok;
}
