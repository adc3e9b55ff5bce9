// A session bus daemon of a test's own. It activates only the services the test names, never a
// portal or another service installed on the machine.
#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace xqtest {

class PrivateBus {
public:
  // Starts the daemon and waits (at most 10 s) for its address. It may start on demand what
  // serviceDir describes and the services "<bus name>=<program>"; env is the environment of the
  // daemon and of what it starts.
  explicit PrivateBus(const QString& serviceDir = {},
                      const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment(),
                      const QStringList& services = {});
  ~PrivateBus();
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  // The address to connect to; empty when the daemon did not start.
  QString address() const { return m_address; }

private:
  QTemporaryDir m_dir;
  QProcess m_daemon;
  QString m_address;
};

// For test processes whose environment sets XQ_TEST_SESSION_BUS=private: a private bus for the
// whole process, with DBUS_SESSION_BUS_ADDRESS pointed at it, which starts the services of
// XQ_TEST_BUS_SERVICES ("<bus name>=<program>", comma-separated); call before anything connects
// and keep the answer until the end. Otherwise null: the process keeps the address its
// environment gives (ctest's leads nowhere). Exits the process when the bus did not start.
std::unique_ptr<PrivateBus> UsePrivateSessionBusIfAsked();

}  // namespace xqtest
