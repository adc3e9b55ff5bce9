// A speech-dispatcher of a test's (or a benchmark's) own, in its own process group, with a silent
// output (libao's null driver, which takes speech as fast as it comes, or a PulseAudio server's,
// which plays it in real time) and a log (by default of everything its clients send, LogLevel 5),
// killed with its modules at the end.
#pragma once

#include <QDir>
#include <QFile>
#include <QString>

#include <signal.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "support/temp_env.h"

extern char** environ;

namespace xqtest {

class SpeechdDaemon {
public:
  // root: the folder whose .libao the service reads (its HOME). pulseServer: the PulseAudio
  // server to play to ("unix:/path"), or empty for libao's null driver.
  bool Start(const QString& root, const QString& pulseServer = QString(), int logLevel = 5) {
    m_dir = root + "/speechd";
    QDir().mkpath(m_dir + "/conf");
    QDir().mkpath(m_dir + "/log");
    m_socket = m_dir + "/speechd.sock";
    // The stock audio output hangs without a sound card; libao's null driver plays nothing.
    if (!WriteFile(root + "/.libao", "default_driver=null\n")) return false;
    const QString output = pulseServer.isEmpty()
                               ? QString("AudioOutputMethod \"libao\"\n")
                               : "AudioOutputMethod \"pulse\"\nAudioPulseServer \"" + pulseServer + "\"\n";
    if (!WriteFile(m_dir + "/conf/speechd.conf",
                   output +
                   "LogLevel " + QString::number(logLevel) + "\n"  // 5: what its clients send
                   "LogDir \"" + m_dir + "/log\"\n"
                   "AddModule \"espeak-ng\" \"sd_espeak-ng\" \"espeak-ng.conf\"\n"
                   "DefaultModule espeak-ng\n"))
      return false;
    const std::string conf = (m_dir + "/conf").toStdString();
    const std::string socket = m_socket.toStdString();
    // -t: should the test die without killing it, the service ends once it has no clients.
    const char* argv[] = {"speech-dispatcher", "-s", "-C", conf.c_str(), "-c", "unix_socket",
                          "-S", socket.c_str(), "-t", "20", nullptr};
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    // The server's audio output takes its server from the environment.
    if (!pulseServer.isEmpty()) setenv("PULSE_SERVER", qPrintable(pulseServer), 1);
    const int rc = posix_spawnp(&m_pid, "speech-dispatcher", nullptr, &attr,
                                const_cast<char* const*>(argv), environ);
    if (!pulseServer.isEmpty()) unsetenv("PULSE_SERVER");
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
      m_pid = 0;
      return false;
    }
    // Its socket takes connections before the service reads them (it loads its modules first,
    // seconds on a busy machine): it has started once it answers.
    return WaitFor([&] { return Answers(); }, 60000);
  }

  void Stop() {
    if (m_pid <= 0) return;
    kill(-m_pid, SIGTERM);
    const bool ended = WaitFor([&] { return waitpid(m_pid, nullptr, WNOHANG) == m_pid; }, 3000);
    if (!ended) {
      kill(-m_pid, SIGKILL);
      waitpid(m_pid, nullptr, 0);
    }
    kill(-m_pid, SIGKILL);  // modules that outlived the service
    m_pid = 0;
  }

  ~SpeechdDaemon() { Stop(); }

  QString Socket() const { return m_socket; }
  QString Log() const {
    QFile file(m_dir + "/log/speech-dispatcher.log");
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
  }

private:
  static bool WriteFile(const QString& path, const QString& text) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text.toUtf8()) >= 0;
  }

  bool Answers() const {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, qPrintable(m_socket), sizeof(address.sun_path) - 1);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    static const char kName[] = "SET SELF CLIENT_NAME \"xqtest:probe:main\"\r\n";
    ok = ok && send(fd, kName, sizeof kName - 1, MSG_NOSIGNAL) == ssize_t(sizeof kName - 1);
    // "208 OK CLIENT NAME SET".
    pollfd readable{fd, POLLIN, 0};
    char reply[64] = {};
    ok = ok && poll(&readable, 1, 5000) == 1 && recv(fd, reply, sizeof reply - 1, 0) > 0 &&
         std::strncmp(reply, "208", 3) == 0;
    close(fd);
    return ok;
  }

  pid_t m_pid = 0;
  QString m_dir;
  QString m_socket;
};

}  // namespace xqtest
