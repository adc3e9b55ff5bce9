#include "support/player_process.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

namespace xqtest {

QProcessEnvironment PlayerEnvironment(const QString& home) {
  QDir().mkpath(home + "/.config");
  QDir().mkpath(home + "/runtime");
  QFile::setPermissions(home + "/runtime", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("HOME", home);
  env.insert("XDG_CONFIG_HOME", home + "/.config");
  env.insert("XDG_RUNTIME_DIR", home + "/runtime");
  return env;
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
  QFile hive(home + "/.config/xqplayer/registry.reg");
  if (!hive.open(QIODevice::ReadOnly)) return -1;
  const QRegularExpression line(QStringLiteral("^\"%1\"=dword:([0-9a-f]{8})$").arg(name),
                                QRegularExpression::MultilineOption);
  const auto m = line.match(QString::fromUtf8(hive.readAll()));
  return m.hasMatch() ? static_cast<int>(m.captured(1).toUInt(nullptr, 16)) : -1;
}

}  // namespace xqtest
