#include "support/private_bus.h"

#include <QElapsedTimer>
#include <QFile>

#include <sys/prctl.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace xqtest {

PrivateBus::PrivateBus() {
  QFile config(m_dir.filePath(QStringLiteral("bus.conf")));
  if (!m_dir.isValid() || !config.open(QIODevice::WriteOnly)) return;
  // No <servicedir>: nothing is started on demand.
  config.write("<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen>"
               "<auth>EXTERNAL</auth><policy context=\"default\">"
               "<allow send_destination=\"*\" eavesdrop=\"true\"/>"
               "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>");
  config.close();
  // The daemon ends with the test process, also when that one crashes.
  m_daemon.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
  m_daemon.start(QStringLiteral("dbus-daemon"),
                 {"--config-file=" + config.fileName(), QStringLiteral("--nofork"),
                  QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")});
  if (!m_daemon.waitForStarted(5000)) return;
  QElapsedTimer t;
  t.start();
  while (!m_daemon.canReadLine() && t.elapsed() < 10000) m_daemon.waitForReadyRead(100);
  m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
}

PrivateBus::~PrivateBus() {
  if (m_daemon.state() == QProcess::NotRunning) return;
  m_daemon.terminate();
  if (!m_daemon.waitForFinished(5000)) m_daemon.kill();
}

std::unique_ptr<PrivateBus> UsePrivateSessionBusIfAsked() {
  if (qgetenv("XQ_TEST_SESSION_BUS") != "private") return nullptr;
  auto bus = std::make_unique<PrivateBus>();
  if (bus->address().isEmpty()) {
    std::fprintf(stderr, "the private session bus did not start\n");
    std::exit(1);
  }
  qputenv("DBUS_SESSION_BUS_ADDRESS", bus->address().toUtf8());
  return bus;
}

}  // namespace xqtest
