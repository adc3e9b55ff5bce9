/*
 * Writes a bus configuration into a temporary folder, runs dbus-daemon on it as a child process
 * and reads the address it prints. Each early return in the constructor leaves that address empty,
 * which is how a failure shows. The function at the end builds on this: it acts only when an
 * environment variable asks, exports the address and hands the bus to the caller, whose copy ends
 * the daemon when destroyed.
 */
#include "support/private_bus.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <sys/prctl.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace xqtest {

PrivateBus::PrivateBus(const QString& serviceDir, const QProcessEnvironment& env,
                       const QStringList& services) {
  if (!m_dir.isValid()) return;
  QByteArray dirs;
  if (!serviceDir.isEmpty()) dirs += "<servicedir>" + serviceDir.toUtf8() + "</servicedir>";
  if (!services.isEmpty()) {
    const QString own = m_dir.filePath(QStringLiteral("services"));
    if (!QDir().mkpath(own)) return;
    for (const QString& entry : services) {
      const qsizetype split = entry.indexOf(QLatin1Char('='));
      // Only the first '=' splits, so "a.b=/bin/x --k=v" gives the name a.b and the program
      // "/bin/x --k=v". An entry without '=' or with an empty name ends the construction below.
      const QString name = entry.left(split), program = entry.mid(split + 1);
      QFile file(own + "/" + name + ".service");
      if (split <= 0 || !file.open(QIODevice::WriteOnly)) return;
      file.write(QStringLiteral("[D-BUS Service]\nName=%1\nExec=%2\n").arg(name, program).toUtf8());
    }
    dirs += "<servicedir>" + own.toUtf8() + "</servicedir>";
  }
  QFile config(m_dir.filePath(QStringLiteral("bus.conf")));
  if (!config.open(QIODevice::WriteOnly)) return;
  // Without <standard_session_servicedirs/>: nothing installed is started on demand.
  config.write("<busconfig><type>session</type><keep_umask/><listen>unix:tmpdir=/tmp</listen>"
               "<auth>EXTERNAL</auth>" + dirs + "<policy context=\"default\">"
               "<allow send_destination=\"*\" eavesdrop=\"true\"/>"
               "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>");
  // Closing flushes the buffered text, so the daemon started below reads a complete file.
  config.close();
  m_daemon.setProcessEnvironment(env);
  // The daemon ends with the test process, also when that one crashes.
  m_daemon.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
  m_daemon.start(QStringLiteral("dbus-daemon"),
                 {"--config-file=" + config.fileName(), QStringLiteral("--nofork"),
                  QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")});
  if (!m_daemon.waitForStarted(5000)) return;
  QElapsedTimer t;
  t.start();
  while (!m_daemon.canReadLine() && t.elapsed() < 10000) m_daemon.waitForReadyRead(100);
  // If nothing was printed in time, this reads nothing and the address stays empty.
  m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
}

PrivateBus::~PrivateBus() {
  if (m_daemon.state() == QProcess::NotRunning) return;
  m_daemon.terminate();
  if (!m_daemon.waitForFinished(5000)) m_daemon.kill();
}

std::unique_ptr<PrivateBus> UsePrivateSessionBusIfAsked() {
  if (qgetenv("XQ_TEST_SESSION_BUS") != "private") return nullptr;
  const QStringList services =
      QString::fromLocal8Bit(qgetenv("XQ_TEST_BUS_SERVICES")).split(u',', Qt::SkipEmptyParts);
  auto bus = std::make_unique<PrivateBus>(QString(), QProcessEnvironment::systemEnvironment(),
                                          services);
  // A failed start ends the process here, so null tells the caller only that no private bus was
  // asked for.
  if (bus->address().isEmpty()) {
    std::fprintf(stderr, "the private session bus did not start\n");
    std::exit(1);
  }
  qputenv("DBUS_SESSION_BUS_ADDRESS", bus->address().toUtf8());
  return bus;
}

}  // namespace xqtest
