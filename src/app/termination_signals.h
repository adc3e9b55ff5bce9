// SIGTERM, SIGINT and SIGHUP (a session ending, Ctrl+C) end the player like a close request,
// so it leaves the way it always does instead of dying mid-step.
#pragma once

#include <QObject>

class QSocketNotifier;

class TerminationSignals : public QObject {
  Q_OBJECT

public:
  explicit TerminationSignals(QObject* parent = nullptr);
  ~TerminationSignals() override;

signals:
  void terminationRequested();

private:
  QSocketNotifier* m_notifier = nullptr;
};
