// The program's command line: options from one table, songs and playlist files in order.
// Pure; runs before any window or toolkit exists, so --help and --version need no display.
#pragma once

#include <QString>
#include <QStringList>

enum class CommandLineAction {
  Play,        // start the player with files (none, one or several)
  Help,        // print the usage to stdout, exit 0
  Version,     // print the version to stdout, exit 0
  UsageError,  // print the error and the usage to stderr, exit 2
  // One job without a player (command_line_tools.h):
  RunAction,             // value: the action name, for the running copy
  ListActions,           // the action names with their default keys and descriptions
  BindGnomeShortcuts,    // the actions as GNOME custom keyboard shortcuts
  UnbindGnomeShortcuts,  // removes exactly those again
};

struct CommandLine {
  CommandLineAction action = CommandLineAction::Play;
  QString value;      // the value of an option that takes one
  QStringList files;  // songs and playlist files as given, in order
  bool resume = true;  // without files: bring back the last session (false: --no-resume)
  QString error;      // for UsageError: what was wrong
};

// arguments: the command line without the program's name. An argument starting with '-' (other
// than "-" alone) is an option until "--", after which everything is a file. "--name=value" and
// "--name value" give an option its value. An unknown option, a missing value or a value given to
// an option that takes none is a UsageError; otherwise the first option found decides the action.
// --no-resume only turns off the last session's return and decides nothing.
CommandLine ParseCommandLine(const QStringList& arguments);

// The usage text for --help and usage errors; lists every option of the table.
QString UsageText();

// "xqplayer <version>".
QString VersionText();
