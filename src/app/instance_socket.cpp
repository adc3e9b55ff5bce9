#include "app/instance_socket.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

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
