// The command-line forms that do one job and end without starting a player: --action NAME,
// --list-actions, --bind-gnome-shortcuts, --unbind-gnome-shortcuts (parsed by command_line.h).
#pragma once

#include <QString>

#include <optional>

#include "app/command_line.h"

// Carries out a one-job command line, writing to stdout and stderr, and answers the exit code:
// 0 done, 1 the thing it needs is missing (no running copy, no GNOME settings), 2 an unknown
// action name (the valid names follow on stderr). Empty for every other command line.
// program: this program's absolute path.
std::optional<int> RunToolCommand(const CommandLine& line, const QString& program);

// The program desktop shortcuts are to run: the launcher that started this process names itself
// first on the command line (an absolute path); run by itself, this program. Needs the
// application object.
QString LauncherPath();
