// The command-line forms that do one job and end without starting a player: --action NAME,
// --list-actions, --bind-gnome-shortcuts, --unbind-gnome-shortcuts.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

enum class ToolCommand { ListActions, RunAction, BindGnome, UnbindGnome };

struct ToolRequest {
  ToolCommand command;
  QString value;  // the action name for RunAction; empty when none was given
};

// The tool request among the arguments (without the program's name), or none when they ask for
// the player. "--action NAME" and "--action=NAME" both give the name.
std::optional<ToolRequest> FindToolRequest(const QStringList& arguments);

// Carries out a request, writing to stdout and stderr; answers the exit code: 0 done, 1 the
// thing it needs is missing (no running copy, no GNOME settings), 2 an unknown or missing
// action name (the valid names follow on stderr). program: this program's absolute path.
int RunToolRequest(const ToolRequest& request, const QString& program);
