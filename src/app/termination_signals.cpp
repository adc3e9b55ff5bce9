#include "app/termination_signals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The handler only writes a byte; the loop reads it on the UI thread.
int s_signalFds[2] = {-1, -1};
// The first termination signal taken, 0 before any.
volatile sig_atomic_t s_received = 0;

// Ends the process by sig with its default action, as if no handler had been installed.
[[noreturn]] void EndBySignal(int sig) {
  std::signal(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
  _exit(128 + sig);
}

// The loop did not act on the first signal in time (it is stuck): the settings are on disk
// already, so ending here loses no more than the last seconds of the session's place.
void OnGraceOver(int) { EndBySignal(s_received ? s_received : SIGTERM); }

void OnSignal(int sig) {
  const int savedErrno = errno;
  if (s_received) EndBySignal(sig);  // asked a second time: the user means it
  s_received = sig;
  alarm(TerminationSignals::kGraceSeconds);
  const char byte = 1;
  [[maybe_unused]] ssize_t n = ::write(s_signalFds[0], &byte, 1);
  errno = savedErrno;
}

}  // namespace

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent) {
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, s_signalFds) != 0) return;
  m_notifier = new QSocketNotifier(s_signalFds[1], QSocketNotifier::Read, this);
  connect(m_notifier, &QSocketNotifier::activated, this, [this] {
    char buf[16];
    while (::read(s_signalFds[1], buf, sizeof(buf)) > 0) {
    }
    alarm(0);  // the loop acts on it; a second signal still ends the process at once
    emit terminationRequested();
  });
  s_received = 0;
  struct sigaction sa {};
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sa.sa_handler = OnGraceOver;
  sigaction(SIGALRM, &sa, nullptr);
  sa.sa_handler = OnSignal;
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaction(sig, &sa, nullptr);
}

// From here on a termination signal ends the process at once.
TerminationSignals::~TerminationSignals() {
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) std::signal(sig, SIG_DFL);
  delete m_notifier;
  m_notifier = nullptr;
  for (int& fd : s_signalFds) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}
