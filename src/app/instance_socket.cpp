#include "app/instance_socket.h"

#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

bool IsFolder(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// True when path is a folder of this user's own that no one else can enter, making it so when
// it does not exist. A folder another user made, or a link, is never used.
bool IsPrivateFolder(const std::string& path) {
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid()) return false;
  if ((st.st_mode & 077) != 0 && chmod(path.c_str(), 0700) != 0) return false;
  return true;
}

// The folder path without a trailing slash (the root stays "/").
std::string Trimmed(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string TempFolder() {
  const char* tmp = std::getenv("TMPDIR");
  return Trimmed(tmp && *tmp ? tmp : "/tmp");
}

std::string HomeFolder() {
  if (const char* home = std::getenv("HOME"); home && *home) return Trimmed(home);
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return Trimmed(pw->pw_dir);
  return "/";
}

}  // namespace

std::string InstanceSocketPath(bool* inHome) {
  if (inHome) *inHome = false;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime && IsFolder(runtime))
    return Trimmed(runtime) + "/xqplayer.sock";
  // The shared temporary folder: only inside a folder of our own, which another user cannot have
  // planted a socket or lock in.
  const std::string temp = TempFolder() + "/xqplayer-" + std::to_string(getuid());
  if (IsPrivateFolder(temp)) return temp + "/xqplayer.sock";
  if (inHome) *inHome = true;
  const std::string cache = HomeFolder() + "/.cache";
  mkdir(cache.c_str(), 0700);
  const std::string home = cache + "/xqplayer";
  if (IsPrivateFolder(home) && IsPrivateFolder(home + "/runtime")) return home + "/runtime/xqplayer.sock";
  return {};
}

int ConnectInstanceSocket(const std::string& path, int timeoutMs) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof(address.sun_path)) return -1;
  std::memcpy(address.sun_path, path.data(), path.size());
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const timeval timeout{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}
