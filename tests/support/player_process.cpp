/*
 * Runs the real player as a child process and observes it from outside, through its socket file,
 * its window and its settings file. PlayerEnvironment builds the private folders and variables
 * that keep a run apart from the user's own session, and UseXServer then points that environment
 * at one display. The waiting helpers poll with WaitFor, so a start is followed by a wait before
 * the test acts on the program.
 */
#include "support/player_process.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <cstdio>

#include "support/temp_env.h"

namespace xqtest {

const QString kPlayerProgram = QStringLiteral(XQ_BINARY_DIR "/xqplayer");

PlayerProcess::~PlayerProcess() { Stop(); }

bool PlayerProcess::Start(const QProcessEnvironment& env, const QStringList& arguments,
                          ProcessChannelMode mode) {
  // Kept because both wait methods look up the socket folder or the display in the same
  // environment the child received.
  m_env = env;
  setProcessEnvironment(env);
  setProcessChannelMode(mode);
  start(kPlayerProgram, arguments);
  return waitForStarted(5000);
}

void PlayerProcess::Stop() {
  if (state() != NotRunning) {
    kill();
    waitForFinished(5000);
  }
  if (::testing::Test::HasFailure()) {
    const ProcessChannelMode mode = processChannelMode();
    QByteArray unread;
    // Only channels that were not forwarded can be read here. Merged output arrives wholly through
    // standard output, so standard error is read separately just for the two modes that keep it
    // apart.
    if (mode != ForwardedChannels && mode != ForwardedOutputChannel) unread += readAllStandardOutput();
    if (mode == SeparateChannels || mode == ForwardedOutputChannel) unread += readAllStandardError();
    if (!unread.isEmpty()) std::fprintf(stderr, "--- program output ---\n%s\n", unread.constData());
  }
}

bool PlayerProcess::WaitUntilListening(int timeoutMs) {
  const QString socket = m_env.value(QStringLiteral("XDG_RUNTIME_DIR")) + "/xqplayer.sock";
  return WaitFor([&] { return QFile::exists(socket); }, timeoutMs);
}

bool PlayerProcess::WaitForWindow(int timeoutMs) {
  return WaitFor(
      [&] {
        // xdotool prints one window id per match, so empty output means no visible window has
        // exactly this title yet.
        return !RunXdotool(m_env, {"search", "--onlyvisible", "--name", "^Plumtone$"}).isEmpty();
      },
      timeoutMs);
}

PlayerRun RunPlayer(const QProcessEnvironment& env, const QStringList& arguments, int timeoutMs) {
  QProcess p;
  p.setProcessEnvironment(env);
  p.start(kPlayerProgram, arguments);
  PlayerRun run;
  // A program that fails to start also ends up here, and the caller gets exit code -1 with empty
  // texts.
  if (!p.waitForFinished(timeoutMs)) {
    p.kill();
    p.waitForFinished(5000);
    return run;
  }
  run.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  run.out = QString::fromLocal8Bit(p.readAllStandardOutput());
  run.err = QString::fromLocal8Bit(p.readAllStandardError());
  return run;
}

QProcessEnvironment PlayerEnvironment(const QString& home) {
  QDir().mkpath(home + "/.config");
  QDir().mkpath(home + "/runtime");
  QFile::setPermissions(home + "/runtime", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("HOME", home);
  env.insert("XDG_CONFIG_HOME", home + "/.config");
  env.insert("XDG_STATE_HOME", home + "/.local/state");
  env.insert("XDG_RUNTIME_DIR", home + "/runtime");
  // The desktop the tests run on is not the program's: a test that wants one names it.
  env.remove("XDG_CURRENT_DESKTOP");
  env.remove("XQPLAYER_NO_GNOME_SHORTCUTS");
  return env;
}

void UseXServer(QProcessEnvironment* env, const QString& display) {
  env->insert("DISPLAY", display);
  env->insert("QT_QPA_PLATFORM", "xcb");
  env->remove("WAYLAND_DISPLAY");
  env->remove("XDG_SESSION_TYPE");
}

QString RunXdotool(const QProcessEnvironment& env, const QStringList& args, int* exitCode) {
  QProcess p;
  p.setProcessEnvironment(env);
  p.start(QStringLiteral("xdotool"), args);
  p.waitForFinished(10000);
  if (exitCode) *exitCode = p.exitCode();
  return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

int StoredDword(const QString& home, const QString& name) {
  return HiveDword(home + "/.config/xqplayer/registry.reg", name);
}

int HiveDword(const QString& hivePath, const QString& name) {
  QFile hive(hivePath);
  if (!hive.open(QIODevice::ReadOnly)) return -1;
  // Multiline mode lets ^ and $ match at each line of the hive. For Volume, the line
  // "Volume"=dword:00000032 yields 50.
  const QRegularExpression line(QStringLiteral("^\"%1\"=dword:([0-9a-f]{8})$").arg(name),
                                QRegularExpression::MultilineOption);
  const auto m = line.match(QString::fromUtf8(hive.readAll()));
  return m.hasMatch() ? static_cast<int>(m.captured(1).toUInt(nullptr, 16)) : -1;
}

qint64 VolumeKeyAnswerMs(const QProcessEnvironment& env, const QString& home, const QString& combination) {
  // Read before the key press, as the answer is recognised by a change from this value. A press
  // that leaves the stored number as it was ends in -1.
  const int volume = StoredDword(home, "Volume");
  QElapsedTimer answered;
  answered.start();
  int rc = -1;
  RunXdotool(env, {"key", combination}, &rc);
  if (rc != 0 || !WaitFor([&] { return StoredDword(home, "Volume") != volume; }, 10000)) return -1;
  return answered.elapsed();
}

void CaptureMusic(QProcessEnvironment* env, const QString& capture) {
  // With sync=true the file grows at playing speed, 16000 bytes per second (8000 samples of 2
  // bytes), so 32000 new bytes mean two seconds of sound.
  env->insert("XQPLAYER_AUDIO_SINK",
              "audioconvert ! audioresample ! audio/x-raw,format=S16LE,channels=1,rate=8000 ! "
              "filesink sync=true buffer-mode=unbuffered append=true location=" + capture);
}

}  // namespace xqtest
