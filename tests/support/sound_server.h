// Private sound servers for tests, set up as desktops have them, each in a folder of the test's
// own (runtime folder, home, state), so nothing of the machine's own sound server is touched:
// PulseAudio with its stream-restore module and a null sink, or PipeWire with WirePlumber and
// pipewire-pulse under a session bus of its own. pactl inspects either.
#pragma once

#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace xqtest {

// One playback stream as pactl lists it.
struct SinkInput {
  int index = -1;
  QString sink;            // the sink's name
  int volumePercent = -1;  // of the first channel
  QMap<QString, QString> props;
};

class SoundServer;

// What the server's default sink plays, captured from its monitor from construction until Stop():
// 44.1 kHz stereo 16-bit samples, as a listener at the speakers would hear them.
class MonitorRecording {
public:
  explicit MonitorRecording(const SoundServer& server);
  ~MonitorRecording();
  MonitorRecording(const MonitorRecording&) = delete;
  MonitorRecording& operator=(const MonitorRecording&) = delete;
  bool IsRecording() const { return m_process.state() == QProcess::Running; }
  // Ends the capture; the samples.
  QByteArray Stop();
  // How many ms of samples hold sound (10 ms steps, each sounding when any sample is not 0).
  static int SoundingMs(const QByteArray& samples);
  // How many ms the samples last: the time the server played meanwhile, which falls behind the
  // clock on the wall when the machine is too busy to let it keep pace.
  static int DurationMs(const QByteArray& samples) { return static_cast<int>(samples.size() / 176.4); }
  // The allowance for a start: how long a song told to play may take to be heard.
  static constexpr int kStartAllowanceMs = 1000;

private:
  QString m_path;  // the samples go to a file: a pipe nobody reads while the test waits would fill
  QProcess m_process;
};

class SoundServer {
public:
  enum class Kind { PulseAudio, PipeWire };
  // Starts the server in dir; IsRunning() says whether it answers, Error() why not.
  SoundServer(Kind kind, const QString& dir);
  ~SoundServer();
  SoundServer(const SoundServer&) = delete;
  SoundServer& operator=(const SoundServer&) = delete;

  // Null if the server's programs are all installed, else the first one missing.
  static QString MissingProgram(Kind kind);

  bool IsRunning() const { return m_running; }
  QString Error() const { return m_error; }

  // What a client of this server runs with (PULSE_SERVER, its runtime folder for PipeWire).
  void AddClientEnvironment(QProcessEnvironment* env) const;
  // Runs pactl against the server; its standard output. exitCode when asked.
  QString Pactl(const QStringList& args, int* exitCode = nullptr) const;
  std::vector<SinkInput> SinkInputs() const;
  // What the server wrote to its log so far (PulseAudio: one line per stream made).
  QString Log() const;

private:
  friend class MonitorRecording;
  QProcessEnvironment ClientEnvironment() const;

  Kind m_kind;
  QString m_dir;
  QProcess m_process;
  bool m_running = false;
  QString m_error;
};

}  // namespace xqtest
