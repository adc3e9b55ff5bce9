/*
 * Runs a PulseAudio or PipeWire server as a child process in a given folder and captures what it
 * plays. The constructor checks the programs, prepares folder and environment, starts the server
 * and asks it with pactl until it answers. That check, the stream listing and the start of a
 * recording all go through Pactl(), whose environment points at this server's socket. A recording
 * runs parec in the same environment, writing to a file beside the server's log; stopping it gives
 * the bytes, whose audible part can then be measured.
 */
#include "support/sound_server.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>

#include <signal.h>

#include <algorithm>

#include "support/temp_env.h"

namespace xqtest {

namespace {

// PulseAudio as a desktop has it, less the hardware: stream-restore keeps every stream's volume.
constexpr char kPulseConfig[] =
    "load-module module-null-sink sink_name=speakers sink_properties=device.description=Speakers\n"
    "load-module module-native-protocol-unix\n"
    "load-module module-stream-restore\n"
    "set-default-sink speakers\n";

// PipeWire, its session manager and its PulseAudio server, under a session bus of their own
// (WirePlumber leaves without one). A TERM ends them all.
constexpr char kPipeWireScript[] =
    "dbus-daemon --session --nofork --address=\"unix:path=$XQ_DIR/bus\" & pids=$!\n"
    "export DBUS_SESSION_BUS_ADDRESS=\"unix:path=$XQ_DIR/bus\"\n"
    "trap 'kill $pids 2>/dev/null; wait; exit 0' TERM INT\n"
    "for i in $(seq 100); do [ -S \"$XQ_DIR/bus\" ] && break; sleep 0.05; done\n"
    "pipewire & pids=\"$pids $!\"\n"
    "for i in $(seq 100); do [ -S \"$XDG_RUNTIME_DIR/pipewire-0\" ] && break; sleep 0.05; done\n"
    "wireplumber & pids=\"$pids $!\"\n"
    "pipewire-pulse & pids=\"$pids $!\"\n"
    "wait\n";

QStringList Programs(SoundServer::Kind kind) {
  // pactl is in both lists because the readiness check below needs it, whichever server runs.
  if (kind == SoundServer::Kind::PulseAudio) return {"pulseaudio", "pactl"};
  return {"pipewire", "wireplumber", "pipewire-pulse", "dbus-daemon", "pactl"};
}

}  // namespace

QString SoundServer::MissingProgram(Kind kind) {
  for (const QString& program : Programs(kind))
    if (QStandardPaths::findExecutable(program).isEmpty()) return program;
  return {};
}

SoundServer::SoundServer(Kind kind, const QString& dir) : m_kind(kind), m_dir(dir) {
  // With a program missing, no folder is made and no process started; m_running stays false and
  // the destructor has nothing to end.
  if (const QString missing = MissingProgram(kind); !missing.isEmpty()) {
    m_error = missing + " is not installed";
    return;
  }
  for (const char* sub : {"run", "home", "state", "config"}) QDir().mkpath(dir + "/" + sub);
  // The runtime folder holds the sockets and is open to its owner alone, as XDG_RUNTIME_DIR is
  // required to be.
  QFile::setPermissions(dir + "/run", QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                          QFileDevice::ExeOwner);
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("XQ_DIR", dir);
  env.insert("HOME", dir + "/home");
  env.insert("XDG_RUNTIME_DIR", dir + "/run");
  env.insert("XDG_STATE_HOME", dir + "/state");
  env.insert("XDG_CONFIG_HOME", dir + "/config");
  // No session bus: without an address libdbus would find the user's through the X display, where
  // the user's own sound server holds the server's bus name and this one would give up.
  env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/xqplayer-sound-server-bus");
  // Inherited addresses of another server must not reach the processes started here.
  env.remove("PULSE_SERVER");
  env.remove("PIPEWIRE_REMOTE");
  m_process.setProcessEnvironment(env);
  m_process.setProcessChannelMode(QProcess::MergedChannels);
  // A file, unlike a pipe, needs no reader to keep the server from blocking, and Log() can read it
  // while the server still writes.
  m_process.setStandardOutputFile(dir + "/server.log");
  if (kind == Kind::PulseAudio) {
    QFile config(dir + "/server.pa");
    config.open(QIODevice::WriteOnly);
    config.write(kPulseConfig);
    config.close();
    // -n skips the default startup script, so only the modules of server.pa load. The idle time of
    // -1 keeps the server alive while no client is connected.
    m_process.start("pulseaudio", {"--daemonize=no", "-n", "-F", dir + "/server.pa",
                                   "--exit-idle-time=-1", "--use-pid-file=no",
                                   "--disable-shm=yes", "--log-target=stderr",
                                   "--log-level=info"});
  } else {
    m_process.start("sh", {"-c", kPipeWireScript});
  }
  if (!m_process.waitForStarted(5000)) {
    m_error = "the server did not start";
    return;
  }
  // A started process is not yet a usable server: for PipeWire it is only the shell, which still
  // has to bring up the others. Exit code 0 from "pactl info" shows that the PulseAudio socket
  // answers.
  m_running = WaitFor(
      [&] {
        if (m_process.state() != QProcess::Running) return false;
        int code = -1;
        Pactl({"info"}, &code);
        if (code == 0) return true;
        QThread::msleep(50);
        return false;
      },
      15000);
  if (!m_running) m_error = "the server does not answer: " + Log().right(2000);
}

SoundServer::~SoundServer() {
  if (m_process.state() == QProcess::NotRunning) return;
  // TERM comes first because for PipeWire it fires the shell's trap, which ends the programs the
  // script started and waits for them.
  m_process.terminate();
  if (!m_process.waitForFinished(5000)) {
    m_process.kill();
    m_process.waitForFinished(2000);
  }
}

QProcessEnvironment SoundServer::ClientEnvironment() const {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  AddClientEnvironment(&env);
  return env;
}

// Both kinds are reached through the PulseAudio socket. For a PulseAudio server, PIPEWIRE_REMOTE
// names a socket in this folder that nothing here creates, so PipeWire clients do not find the
// user's own server instead.
void SoundServer::AddClientEnvironment(QProcessEnvironment* env) const {
  env->insert("PULSE_SERVER", "unix:" + m_dir + "/run/pulse/native");
  // PipeWire's own clients (GStreamer's PipeWire provider and sink) find it by its socket.
  if (m_kind == Kind::PipeWire) env->insert("PIPEWIRE_RUNTIME_DIR", m_dir + "/run");
  else env->insert("PIPEWIRE_REMOTE", m_dir + "/run/no-pipewire");
}

QString SoundServer::Pactl(const QStringList& args, int* exitCode) const {
  QProcess p;
  QProcessEnvironment env = ClientEnvironment();
  env.insert("LC_ALL", "C");  // the listings are read by their English words, whatever the user's locale
  p.setProcessEnvironment(env);
  p.start("pactl", args);
  p.waitForFinished(10000);
  // A pactl that crashed is reported as -1, so it cannot pass for a success.
  if (exitCode) *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  return QString::fromUtf8(p.readAllStandardOutput());
}

// Joins two listings: the short one maps each sink's index to its name, the long one gives the
// streams, which refer to their sink by index. The long one is read line by line, each line after
// a header filling the latest entry.
std::vector<SinkInput> SoundServer::SinkInputs() const {
  QMap<QString, QString> sinkNames;  // index -> name
  for (const QString& line : Pactl({"list", "short", "sinks"}).split('\n')) {
    const QStringList f = line.split('\t');
    if (f.size() >= 2) sinkNames[f[0]] = f[1];
  }
  static const QRegularExpression prop(R"re(^\s+([\w.-]+) = "(.*)"$)re");
  // Takes the first channel's percentage: "Volume: front-left: 32768 / 50% / ..." gives 50. The
  // leading whitespace is required.
  static const QRegularExpression volume(R"(^\s+Volume: [^:]+:\s*\d+ /\s*(\d+)%)");
  std::vector<SinkInput> inputs;
  for (const QString& line : Pactl({"list", "sink-inputs"}).split('\n')) {
    if (line.startsWith("Sink Input #")) {
      inputs.emplace_back();
      // The header's prefix is 12 characters long, so "Sink Input #42" gives 42.
      inputs.back().index = line.mid(12).toInt();
    } else if (inputs.empty()) {
      // Text before the first header belongs to no stream, and inputs.back() needs a non-empty
      // vector.
      continue;
    } else if (line.startsWith("\tSink: ")) {
      // Skips the 7 characters of the tab and "Sink: ". An index missing from the short listing
      // gives an empty name.
      inputs.back().sink = sinkNames.value(line.mid(7).trimmed());
    } else if (const auto v = volume.match(line); v.hasMatch()) {
      inputs.back().volumePercent = v.captured(1).toInt();
    } else if (const auto p = prop.match(line); p.hasMatch()) {
      inputs.back().props[p.captured(1)] = p.captured(2);
    }
  }
  return inputs;
}

MonitorRecording::MonitorRecording(const SoundServer& server) {
  static int s_count = 0;
  // The counter runs across the whole process, so recordings of the same server get files of their
  // own.
  m_path = QStringLiteral("%1/monitor-%2.raw").arg(server.m_dir).arg(++s_count);
  m_process.setProcessEnvironment(server.ClientEnvironment());
  m_process.setStandardOutputFile(m_path);
  m_process.start("parec", {"--device=@DEFAULT_MONITOR@", "--raw", "--format=s16le", "--rate=44100",
                            "--channels=2", "--latency-msec=20"});
  // The capture counts from the moment the server has made its stream.
  if (m_process.waitForStarted(5000)) {
    // Waits until the server lists a source output. Any one counts, not just this recording's.
    // After 5 s the constructor returns anyway.
    WaitFor(
        [&] {
          for (const QString& line : server.Pactl({"list", "short", "source-outputs"}).split('\n'))
            if (!line.trimmed().isEmpty()) return true;
          QThread::msleep(20);
          return false;
        },
        5000);
  }
}

MonitorRecording::~MonitorRecording() { Stop(); }

QByteArray MonitorRecording::Stop() {
  // A second call, such as the destructor's after an explicit Stop(), ends here with no samples;
  // the first has already removed the file.
  if (m_process.state() == QProcess::NotRunning) return {};
  m_process.terminate();
  if (!m_process.waitForFinished(5000)) {
    m_process.kill();
    m_process.waitForFinished(2000);
  }
  // Read only after parec has ended, so nothing more is being written to it.
  QFile file(m_path);
  const QByteArray samples = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  file.remove();
  return samples;
}

int MonitorRecording::SoundingMs(const QByteArray& samples) {
  constexpr qsizetype kBlock = 441 * 4;  // 10 ms of 44.1 kHz stereo 16-bit
  int sounding = 0;
  // A block is 1764 bytes, and a shorter rest at the end is ignored: 4000 bytes hold two blocks,
  // so the result is at most 20. Testing bytes is enough, since a 16-bit sample is 0 exactly when
  // both its bytes are.
  for (qsizetype at = 0; at + kBlock <= samples.size(); at += kBlock) {
    const char* block = samples.constData() + at;
    if (std::any_of(block, block + kBlock, [](char c) { return c != 0; })) sounding += 10;
  }
  return sounding;
}

QString SoundServer::Log() const {
  QFile f(m_dir + "/server.log");
  return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

}  // namespace xqtest
