// xqplayer: a music player run by keyboard and by ear.
#include <QApplication>
#include <QStringList>

#include <cstdio>

#include "app/command_line.h"
#include "app/command_line_tools.h"
#include "app/xqplayer_app.h"

int main(int argc, char** argv) {
  // The command line as given: the toolkit removes options it knows from argv, but a song
  // path is used unchanged.
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);

  // Options that only print, and the one-job options, are answered before any window exists.
  const CommandLine line = ParseCommandLine(arguments.mid(1));
  switch (line.action) {
    case CommandLineAction::Help:
      std::fputs(UsageText().toLocal8Bit().constData(), stdout);
      return 0;
    case CommandLineAction::Version:
      std::fputs(VersionText().toLocal8Bit().constData(), stdout);
      return 0;
    case CommandLineAction::UsageError:
      std::fprintf(stderr, "xqplayer: %s\n%s", line.error.toLocal8Bit().constData(),
                   UsageText().toLocal8Bit().constData());
      return 2;
    case CommandLineAction::Play:
      break;
    default: {
      // One job without a player (an action for the running copy, the action list, GNOME
      // shortcuts): no window and no display needed.
      QCoreApplication core(argc, argv);
      return RunToolCommand(line, LauncherPath()).value_or(2);
    }
  }

  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("xqplayer"));
  // No application display name: Qt would append it to every window title on X11, and each
  // window carries its own exact title ("Plumtone", "关于 XQPlayer", "打开").
  QGuiApplication::setDesktopFileName(QStringLiteral("xqplayer"));
  CXQPlayerApp theApp;
  theApp.InitInstance(arguments);
  return 0;
}
