// A private Xvfb for a test: the server picks a free display number itself (-displayfd), listens
// on no TCP port, and is stopped when the object goes.
#pragma once

#include <QDeadlineTimer>
#include <QString>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace xqtest {

class XvfbServer {
public:
  explicit XvfbServer(int startTimeoutMs = 10000) {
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
             "-screen", "0", "640x480x24", static_cast<char*>(nullptr));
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
  pid_t pid_ = -1;
  QString display_;
};

}  // namespace xqtest
