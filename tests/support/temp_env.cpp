/*
 * Points the process's home and XDG folders at one temporary folder and provides the waiting
 * loops. UseTempEnvironment must come first: without g_root, TempHome is empty and HivePath would
 * start at the file system's root.
 */
#include "support/temp_env.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <cstdlib>

#include "platform/registry/newest_state_writer.h"

namespace xqtest {
namespace {
QTemporaryDir* g_root = nullptr;
}

void UseTempEnvironment() {
  if (g_root) return;
  g_root = new QTemporaryDir(QDir::tempPath() + "/xqtest-XXXXXX");
  // Each test runs in a process of its own: the folder goes with the process, not with the run.
  std::atexit([] {
    delete g_root;
    g_root = nullptr;
  });
  const QString root = g_root->path();
  QDir().mkpath(root + "/home/.config");
  QDir().mkpath(root + "/runtime");
  // The XDG convention asks for a runtime folder that only its owner can enter.
  QFile::setPermissions(root + "/runtime", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  setenv("HOME", qPrintable(root + "/home"), 1);
  setenv("XDG_CONFIG_HOME", qPrintable(root + "/home/.config"), 1);
  setenv("XDG_STATE_HOME", qPrintable(root + "/home/.local/state"), 1);
  setenv("XDG_RUNTIME_DIR", qPrintable(root + "/runtime"), 1);
}

QString TempHome() { return g_root ? g_root->path() + "/home" : QString(); }

QString HivePath() { return TempHome() + "/.config/xqplayer/registry.reg"; }

RegistryStore Settings() {
  // Pending writes must reach the disk first, or the new store could read an older hive.
  SettleWrites();
  return RegistryStore(HivePath());
}

void SettleWrites() { NewestStateWriter::FlushAll(10000); }

bool WaitFor(const std::function<bool()>& fn, int timeoutMs) {
  QDeadlineTimer deadline(timeoutMs);
  // The condition is tried before the deadline is checked, so even a timeout of 0 gives it one
  // look.
  while (!fn()) {
    if (deadline.hasExpired()) return false;
    // Without an application object there are no events to process, and the loop only sleeps.
    if (QCoreApplication::instance())
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(2);
  }
  return true;
}

bool PollFor(const std::function<bool()>& fn, int timeoutMs, int pauseMs) {
  return WaitFor(
      [&] {
        // Success returns without the pause; otherwise it adds to WaitFor's own 2 ms, so looks are
        // at least 22 ms apart by default.
        if (fn()) return true;
        QThread::msleep(pauseMs);
        return false;
      },
      timeoutMs);
}

}  // namespace xqtest
