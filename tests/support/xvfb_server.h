// A private Xvfb for a test: the server picks a free display number itself (-displayfd), listens
// on no TCP port, and is stopped with SIGTERM when the object goes, so that it removes its lock
// file and sockets (a killed server leaves them behind for the next one to trip over).
#pragma once

#include <QDeadlineTimer>
#include <QString>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace xqtest {

class XvfbServer {
public:
  explicit XvfbServer(int startTimeoutMs = 10000, const char* screen = "640x480x24") {
    // A server that does not name its display in time, or takes no connection on the one it
    // names, is stopped and replaced by a new one.
    for (int attempt = 0; attempt < 3; ++attempt) {
      Start(startTimeoutMs, screen);
      if (IsRunning() && AcceptsConnection()) return;
      fprintf(stderr, "Xvfb did not start or took no connection on '%s'\n", qPrintable(display_));
      Stop();
      display_.clear();
    }
  }

  ~XvfbServer() { Stop(); }

  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;

  bool IsRunning() const { return pid_ > 0 && !display_.isEmpty(); }
  QString Display() const { return display_; }

  void Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    QDeadlineTimer deadline(5000);
    while (waitpid(pid_, nullptr, WNOHANG) == 0) {
      if (deadline.hasExpired()) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        break;
      }
      usleep(5000);
    }
    pid_ = -1;
  }

private:
  void Start(int startTimeoutMs, const char* screen) {
    display_.clear();
    int fds[2];
    if (pipe(fds) != 0) return;
    const std::string fdText = std::to_string(fds[1]);
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);  // no server left behind by a test that died
      close(fds[0]);
      const int devNull = open("/dev/null", O_WRONLY);
      if (devNull >= 0) {
        dup2(devNull, STDOUT_FILENO);
        dup2(devNull, STDERR_FILENO);
      }
      execlp("Xvfb", "Xvfb", "-displayfd", fdText.c_str(), "-nolisten", "tcp", "-noreset",
             "-screen", "0", screen, static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    if (pid_ < 0) {
      close(fds[0]);
      return;
    }
    // The server writes its display number and a newline once it accepts connections.
    std::string number;
    QDeadlineTimer deadline(startTimeoutMs);
    while (!deadline.hasExpired()) {
      pollfd p{fds[0], POLLIN, 0};
      const int ready = poll(&p, 1, static_cast<int>(std::max<qint64>(1, deadline.remainingTime())));
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) break;
      char c;
      if (read(fds[0], &c, 1) != 1) break;
      if (c == '\n') {
        display_ = QStringLiteral(":") + QString::fromStdString(number);
        break;
      }
      number += c;
    }
    close(fds[0]);
  }

  // True when the server is alive and its local socket takes a connection.
  bool AcceptsConnection() const {
    if (waitpid(pid_, nullptr, WNOHANG) != 0) return false;
    const std::string path = "/tmp/.X11-unix/X" + display_.mid(1).toStdString();
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), std::min(path.size(), sizeof address.sun_path - 1));
    const bool connected = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return connected;
  }

  pid_t pid_ = -1;
  QString display_;
};

}  // namespace xqtest
