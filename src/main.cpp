// xqplayer: a music player run by keyboard and by ear.
#include <QApplication>
#include <QStringList>

#include <cstdio>

#include "app/command_line.h"
#include "app/xqplayer_app.h"

int main(int argc, char** argv) {
  // The command line as given: the toolkit removes options it knows from argv, but a song
  // path is used unchanged.
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);

  // Options that only print are answered before any toolkit, window or running copy is touched.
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
