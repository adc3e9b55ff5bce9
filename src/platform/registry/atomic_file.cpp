/*
 * Replaces a file's content through a temporary file beside it: write, sync, close, rename over
 * the target, then sync the folder, so a reader opening the path finds the old bytes or the new
 * ones, not a mixture. Leftover temporaries of ended processes are cleared first. Stamps of
 * device, inode, size and modification time identify a file's state.
 */
#include "platform/registry/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

#include <cerrno>
#include <cstring>
#include <string>

namespace {

QString Reason(const char* step) {
  return QStringLiteral("%1: %2").arg(QLatin1String(step), QString::fromLocal8Bit(strerror(errno)));
}

// Removes "<name>.tmp-<pid>-*" in dir whose writer no longer runs.
void RemoveDeadWritersTemporaries(const std::string& dir, const std::string& name) {
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  const std::string prefix = name + ".tmp-";
  while (const dirent* e = readdir(d)) {
    const std::string entry = e->d_name;
    if (entry.compare(0, prefix.size(), prefix) != 0) continue;
    char* end = nullptr;
    const long pid = strtol(entry.c_str() + prefix.size(), &end, 10);
    // For "a.tmp-123-Xy" the number ends at the second dash, giving 123. Zero or negative values
    // must not reach kill, where they mean process groups.
    if (pid <= 0 || !end || *end != '-') continue;
    // Signal 0 only probes: ESRCH alone proves the writer gone, while EPERM means it runs under
    // another user.
    if (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    unlinkat(dirfd(d), entry.c_str(), 0);
  }
  closedir(d);
}

FileStamp StampOf(const struct stat& info) {
  return FileStamp{static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino),
                   static_cast<int64_t>(info.st_size),
                   int64_t{info.st_mtim.tv_sec} * 1000000000 + info.st_mtim.tv_nsec};
}

bool WriteAll(int fd, const QByteArray& data) {
  const char* p = data.constData();
  size_t left = static_cast<size_t>(data.size());
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    // A signal before any byte was written is no failure; short writes just loop with the rest.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

FileSyncCalls SystemFileSyncCalls() { return FileSyncCalls{::fsync, ::rename}; }

std::optional<FileStamp> StampOf(const QString& path) {
  struct stat info {};
  if (::stat(QFile::encodeName(path).constData(), &info) != 0) return std::nullopt;
  return StampOf(info);
}

bool ReplaceFileAtomically(const QString& path, const QByteArray& data, QString* error,
                           FileStamp* written, const FileSyncCalls& calls) {
  const std::string target = QFile::encodeName(path).toStdString();
  const size_t slash = target.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : target.substr(0, slash));
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  RemoveDeadWritersTemporaries(dir, name);

  std::string temp = target + ".tmp-" + std::to_string(getpid()) + "-XXXXXX";
  const int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) {
    *error = Reason("create temporary file");
    return false;
  }
  struct stat old {};
  // mkostemp creates the file with mode 0600, so an existing target's permissions are copied over;
  // a new file stays 0600.
  if (::stat(target.c_str(), &old) == 0) fchmod(fd, old.st_mode & 07777);
  const char* failed = nullptr;
  if (!WriteAll(fd, data)) failed = "write";
  else if (calls.sync(fd) != 0) failed = "sync";
  struct stat info {};
  // Taken from the temporary because rename keeps inode, size and modification time; it is filled
  // in even if close or rename then fails.
  if (!failed && written && ::fstat(fd, &info) == 0) *written = StampOf(info);
  if (::close(fd) != 0 && !failed) failed = "close";
  if (!failed && calls.rename(temp.c_str(), target.c_str()) != 0) failed = "rename";
  if (failed) {
    *error = Reason(failed);
    ::unlink(temp.c_str());
    return false;
  }
  // The rename is a change to the folder, so it needs its own sync to survive a power loss. False
  // here still leaves the new content in place.
  const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const bool dirSynced = dirFd >= 0 && calls.sync(dirFd) == 0;
  if (!dirSynced) *error = Reason("sync folder");
  if (dirFd >= 0) ::close(dirFd);
  return dirSynced;
}
