// xqplayer: a music player run by keyboard and by ear.
#include <QApplication>
#include <QStringList>

#include "app/xqplayer_app.h"

int main(int argc, char** argv) {
  // The command line as given: the toolkit removes options it knows from argv, but a song
  // path is used unchanged.
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);

  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("xqplayer"));
  QApplication::setApplicationDisplayName(QStringLiteral("Plumtone"));
  QGuiApplication::setDesktopFileName(QStringLiteral("xqplayer"));
  CXQPlayerApp theApp;
  theApp.InitInstance(arguments);
  return 0;
}
