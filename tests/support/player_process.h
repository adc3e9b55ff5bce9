// Helpers for tests that run the real program: its environment, xdotool, the stored settings.
#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace xqtest {

// The current environment with HOME, XDG_CONFIG_HOME and XDG_RUNTIME_DIR (mode 0700) under
// home; the folders are created.
QProcessEnvironment PlayerEnvironment(const QString& home);

// Runs xdotool with env (its DISPLAY); answers its standard output, trimmed.
QString RunXdotool(const QProcessEnvironment& env, const QStringList& args, int* exitCode = nullptr);

// A DWORD the program stored in the settings hive under home, or -1 when there is none.
int StoredDword(const QString& home, const QString& name);

}  // namespace xqtest
