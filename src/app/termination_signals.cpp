#include "app/termination_signals.h"

#include <QSocketNotifier>

#include <semaphore.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "platform/registry/newest_state_writer.h"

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

// A handler cannot wait for the writers: it hands the end to the last-writes thread, which waits
// for them and then ends the process by s_endingBy. 0 while nothing asks; -1: the thread stops.
sem_t s_lastWritesAsked;
volatile sig_atomic_t s_endingBy = 0;
volatile sig_atomic_t s_lastWritesRunning = 0;

// From a handler: ends the process by sig once the writes still waiting are on disk; at once when
// none waits.
void EndAfterLastWrites(int sig) {
  if (!s_lastWritesRunning || !NewestStateWriter::AnyWaiting()) EndBySignal(sig);
  s_endingBy = sig;
  sem_post(&s_lastWritesAsked);
}

void RunLastWrites() {
  while (sem_wait(&s_lastWritesAsked) != 0 && errno == EINTR) {
  }
  if (s_endingBy <= 0) return;
  NewestStateWriter::FlushAll(NewestStateWriter::kLastWritesMs);
  EndBySignal(s_endingBy);
}

// The loop did not act on the first signal in time (it is stuck): ending here loses no setting
// and no more than the last seconds of the session's place.
void OnGraceOver(int) { EndAfterLastWrites(s_received ? s_received : SIGTERM); }

void OnSignal(int sig) {
  const int savedErrno = errno;
  if (s_received) EndAfterLastWrites(sig);  // asked a second time: the user means it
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
  s_endingBy = 0;
  if (sem_init(&s_lastWritesAsked, 0, 0) == 0) {
    m_lastWrites = std::thread(RunLastWrites);
    s_lastWritesRunning = 1;
  }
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
  if (m_lastWrites.joinable()) {
    s_lastWritesRunning = 0;
    s_endingBy = -1;
    sem_post(&s_lastWritesAsked);
    m_lastWrites.join();
    sem_destroy(&s_lastWritesAsked);
  }
  delete m_notifier;
  m_notifier = nullptr;
  for (int& fd : s_signalFds) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}
