// Termination signals in a child process that takes them without an event loop to act on
// them: the handler keeps errno, a second signal ends the process, and so does a first one left
// unanswered for the grace time.
#include <gtest/gtest.h>

#include <csignal>
#include <cerrno>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTemporaryDir>

#include <string>

#include "app/termination_signals.h"
#include "platform/registry/newest_state_writer.h"

namespace {

struct SignalCase {
  const char* name;
  int raised[2];       // raised in the child one after the other; 0 for none
  int endedBy;         // the signal that ends the child, 0: it exits by itself with status 0
};

const SignalCase kCases[] = {
    {"one_signal_keeps_errno_and_lets_the_program_go_on", {SIGTERM, 0}, 0},
    {"a_second_signal_ends_the_process_at_once", {SIGTERM, SIGTERM}, SIGTERM},
    {"another_kind_of_second_signal_ends_the_process_by_it", {SIGHUP, SIGINT}, SIGINT},
};

// The child: the handlers installed, no loop running.
[[noreturn]] void RunChild(const SignalCase& c, bool waitForGrace) {
  TerminationSignals handlers;
  for (int sig : c.raised) {
    if (!sig) continue;
    errno = EDOM;
    raise(sig);
    if (errno != EDOM) _exit(3);
  }
  if (waitForGrace) {
    for (int i = 0; i < 100; ++i) usleep(100 * 1000);  // ten seconds, far past the grace time
    _exit(4);
  }
  _exit(0);
}

int RunInChild(const SignalCase& c, bool waitForGrace) {
  const pid_t pid = fork();
  if (pid == 0) RunChild(c, waitForGrace);
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

TEST(TerminationSignals, KeepErrnoAndEndOnTheSecondSignal) {
  for (const SignalCase& c : kCases) {
    SCOPED_TRACE(c.name);
    const int status = RunInChild(c, false);
    if (c.endedBy) {
      ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
      EXPECT_EQ(WTERMSIG(status), c.endedBy);
    } else {
      ASSERT_TRUE(WIFEXITED(status));
      EXPECT_EQ(WEXITSTATUS(status), 0) << "3: errno changed";
    }
  }
}

// A signal the loop never acts on ends the process after the grace time, by that signal.
TEST(TerminationSignals, EndTheProcessWhenTheLoopCannotAct) {
  const int status = RunInChild({"unanswered", {SIGTERM, 0}, SIGTERM}, true);
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status) << " (4: never ended)";
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
}

// A setting written just before a second signal (or before the grace time runs out on a stuck
// loop) is on disk when the process ends: the end waits for the writer, which here takes 300 ms.
TEST(TerminationSignals, EndOnlyOnceTheWritesStillWaitingAreDone) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  for (const bool second : {true, false}) {
    SCOPED_TRACE(second ? "second signal" : "grace time over");
    const std::string written = (dir.path() + (second ? "/second" : "/grace")).toStdString();
    const pid_t pid = fork();
    if (pid == 0) {
      TerminationSignals handlers;
      NewestStateWriter writer;
      writer.Write([written] {
        usleep(300 * 1000);
        const int fd = ::open(written.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        if (fd >= 0) ::close(fd);
      });
      raise(SIGTERM);
      if (second) raise(SIGTERM);
      for (int i = 0; i < 100; ++i) usleep(100 * 1000);
      _exit(4);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status) << " (4: never ended)";
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    EXPECT_EQ(access(written.c_str(), F_OK), 0) << "the process ended before the write was done";
  }
}

}  // namespace
