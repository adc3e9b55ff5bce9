// A session bus daemon of a test's own. It activates no services on demand: only what the test
// itself starts answers on it, never a portal or another service installed on the machine.
#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace xqtest {

class PrivateBus {
public:
  // Starts the daemon and waits (at most 10 s) for its address.
  PrivateBus();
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

// For test programs whose environment sets XQ_TEST_SESSION_BUS=private: a private bus for the
// whole process, with DBUS_SESSION_BUS_ADDRESS pointed at it; call before anything connects and
// keep the answer until the end. Otherwise null: the process keeps the address its environment
// gives (ctest's leads nowhere). Exits the process when the bus was asked for and did not start.
std::unique_ptr<PrivateBus> UsePrivateSessionBusIfAsked();

}  // namespace xqtest
