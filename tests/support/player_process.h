// Helpers for tests that run the real program: starting and stopping it, its environment,
// xdotool, the stored settings.
#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace xqtest {

// The real program as an end-to-end test runs it: XQ_BINARY_DIR/xqplayer with the test's
// environment. A copy still running when the test lets go of it is killed; when the test has
// failed, what the copy wrote and the test did not read is printed.
class PlayerProcess : public QProcess {
public:
  ~PlayerProcess() override;

  // Starts the program; false when it did not start within 5 s. Output is merged unless mode
  // says otherwise.
  bool Start(const QProcessEnvironment& env, const QStringList& arguments = {},
             ProcessChannelMode mode = MergedChannels);
  // Kills a copy still running and waits for it to end (at most 5 s).
  void Stop();
  // Waits until the copy listens for the requests of later copies (its socket in the
  // environment's XDG_RUNTIME_DIR); false after timeoutMs.
  bool WaitUntilListening(int timeoutMs = 30000);
  // Waits until a window titled "Plumtone" is visible on the environment's DISPLAY; false after
  // timeoutMs. On X11 the window shows once initialisation is over (hotkeys taken) and the loop runs.
  bool WaitForWindow(int timeoutMs = 30000);

private:
  QProcessEnvironment m_env;
};

// A run of the program to its end: its exit code (-1 when it crashed or did not end in time) and
// what it wrote.
struct PlayerRun {
  int exitCode = -1;
  QString out, err;
};
PlayerRun RunPlayer(const QProcessEnvironment& env, const QStringList& arguments,
                    int timeoutMs = 15000);

// The current environment with HOME, XDG_CONFIG_HOME, XDG_STATE_HOME and XDG_RUNTIME_DIR (mode
// 0700) under home (the folders are created), and no desktop named.
QProcessEnvironment PlayerEnvironment(const QString& home);

// env as a program on the X server display sees it: DISPLAY, Qt's X11 platform, and no Wayland
// session named (a test run from a Wayland desktop would otherwise leak it).
void UseXServer(QProcessEnvironment* env, const QString& display);

// Runs xdotool with env (its DISPLAY); answers its standard output, trimmed.
QString RunXdotool(const QProcessEnvironment& env, const QStringList& args, int* exitCode = nullptr);

// A DWORD the program stored in the settings hive under home, or -1 when there is none.
int StoredDword(const QString& home, const QString& name);
// The same in the hive file at hivePath.
int HiveDword(const QString& hivePath, const QString& name);

// Presses a volume hotkey (xdotool on env's DISPLAY) and waits until the volume it sets is stored
// in the hive under home: the ms from the press to then (xdotool's start included), or -1 when
// it did not come within 10 s.
qint64 VolumeKeyAnswerMs(const QProcessEnvironment& env, const QString& home, const QString& combination);

// Has the program append every sound it plays to capture in real time, as 16-bit mono at 8 kHz
// (XQPLAYER_AUDIO_SINK), for a test to tell by ear what played.
void CaptureMusic(QProcessEnvironment* env, const QString& capture);

}  // namespace xqtest
