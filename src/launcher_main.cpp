// xqplayer: the program users and desktops start. "--action NAME", which a desktop's shortcut
// starts for every hotkey, is sent to the running player from here, before anything but the C++
// runtime is loaded; everything else, and an action the running player cannot take, is handed to
// the player program itself (which gives the messages and exit codes), in this same process.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "app/action_request.h"
#include "app/instance_socket.h"

namespace {

// The action name of "--action NAME" or "--action=NAME" alone; null for any other command line.
const char* ActionName(int argc, char** argv) {
  constexpr std::string_view kOption = "--action";
  if (argc == 3 && argv[1] == kOption && argv[2][0] != '\0' && argv[2][0] != '-') return argv[2];
  if (argc == 2 && std::string_view(argv[1]).starts_with("--action=") && argv[1][kOption.size() + 1] != '\0')
    return argv[1] + kOption.size() + 1;
  return nullptr;
}

std::string SelfPath() {
  char buf[4096];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, size_t(n)) : std::string();
}

// The player program beside this one: in the build folder, or where it is installed.
std::string PlayerProgram(const std::string& self) {
  const std::string dir = self.substr(0, self.rfind('/') + 1);
  for (const char* relative : {XQ_PROGRAM_IN_BUILD, XQ_PROGRAM_INSTALLED}) {
    const std::string path = dir + relative;
    if (access(path.c_str(), X_OK) == 0) return path;
  }
  return dir + XQ_PROGRAM_INSTALLED;
}

}  // namespace

int main(int argc, char** argv) {
  if (const char* name = ActionName(argc, argv)) {
    switch (SendActionRequest(InstanceSocketPath(), name)) {
      case ActionRequestResult::Done:
        return 0;
      case ActionRequestResult::NotConfirmed:
        std::fputs(kActionNotConfirmedMessage, stderr);
        return 1;
      case ActionRequestResult::NoRunningCopy:
      case ActionRequestResult::Unknown:
        break;  // the player program says which, and lists the names
    }
  }
  const std::string self = SelfPath();
  const std::string program = PlayerProgram(self);
  // The player learns from its first argument where this program is (its desktop shortcuts run
  // this one).
  if (!self.empty()) argv[0] = const_cast<char*>(self.c_str());
  execv(program.c_str(), argv);
  std::fprintf(stderr, "xqplayer: cannot start %s: %s\n", program.c_str(), std::strerror(errno));
  return 1;
}
