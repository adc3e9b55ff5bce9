// SIGTERM, SIGINT and SIGHUP (a session ending, Ctrl+C) end the player like a close request,
// so it leaves the way it always does instead of dying mid-step. A second such signal, or a
// first one the player has not finished acting on within kGraceSeconds, ends the process by
// that signal once the writes still waiting are on disk (NewestStateWriter::FlushAll, at most
// kLastWritesMs): every setting is kept, and the last session's place is at most 10 s old.
#pragma once

#include <QObject>

#include <thread>

class QSocketNotifier;

class TerminationSignals : public QObject {
  Q_OBJECT

public:
  explicit TerminationSignals(QObject* parent = nullptr);
  ~TerminationSignals() override;

  static constexpr unsigned kGraceSeconds = 3;

signals:
  void terminationRequested();

private:
  QSocketNotifier* m_notifier = nullptr;
  std::thread m_lastWrites;  // flushes the writers and ends the process when a handler asks
};
