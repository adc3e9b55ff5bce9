/*
 * Carries out the one-job command lines and turns their outcomes into exit codes. RunToolCommand
 * picks the handler by the parsed action. Listing and the check of a name work from this program's
 * own PlayerActions table, while running an action goes over the socket to the other process. The
 * two GNOME handlers share one order: change the settings, wait for them to be written, then
 * record whether the player may add shortcuts by itself.
 */
#include "app/command_line_tools.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStringList>

#include <cstdio>

#include "app/action_keys.h"
#include "app/action_request.h"
#include "app/instance_socket.h"
#include "app/global_keys_gnome.h"
#include "app/player_actions.h"

namespace {

QString NameOf(const PlayerAction& action) {
  return QString::fromLatin1(action.name.data(), qsizetype(action.name.size()));
}

// The converted bytes are a temporary that lives until fputs has returned.
void Print(FILE* to, const QString& text) { std::fputs(text.toLocal8Bit().constData(), to); }

int ListActions(FILE* to) {
  for (const PlayerAction& action : PlayerActions()) {
    // The description is filled in last, so a percent sign in it is not taken for a place marker.
    Print(to, QStringLiteral("%1\t%2\t%3\n")
                  .arg(NameOf(action), -20)
                  .arg(ReadableKeys(action.keys), -22)
                  .arg(QString::fromStdU16String(std::u16string(action.description))));
  }
  return 0;
}

int RunAction(const QString& name) {
  // Checked before the socket is tried, so a misspelt name gives exit code 2 whether or not a
  // player is running.
  if (!FindPlayerAction(name.toStdString())) {
    Print(stderr, name.isEmpty() ? QStringLiteral("xqplayer: --action needs an action name\n")
                                 : QStringLiteral("xqplayer: no action named '%1'\n").arg(name));
    Print(stderr, QStringLiteral("Valid action names:\n"));
    for (const PlayerAction& action : PlayerActions())
      Print(stderr, QStringLiteral("  %1\n").arg(NameOf(action)));
    return 2;
  }
  switch (SendActionRequest(InstanceSocketPath(), name.toStdString())) {
    case ActionRequestResult::Done:
      return 0;
    case ActionRequestResult::NoRunningCopy:
      Print(stderr, QStringLiteral("xqplayer: no player is running\n"));
      return 1;
    // The name passed the check above, so Unknown means the running copy answered that it lacks an
    // action this program has. It ends like a missing answer, with exit code 1.
    case ActionRequestResult::Unknown:
    case ActionRequestResult::NotConfirmed:
      break;
  }
  std::fputs(kActionNotConfirmedMessage, stderr);
  return 1;
}

int SayNoSchema() {
  Print(stderr, QStringLiteral("xqplayer: GNOME's keyboard shortcut settings "
                               "(org.gnome.settings-daemon.plugins.media-keys) are not "
                               "installed\n"));
  return 1;
}

int BindGnome(const QString& program) {
  const GnomeBindOutcome outcome = BindGnomeShortcuts(program);
  if (outcome.result == GnomeShortcutsResult::NoSchema) return SayNoSchema();
  // GSettings writes are asynchronous; without this wait the process could end before they are
  // stored.
  SyncGnomeSettings();
  // Clears the mark UnbindGnome leaves, so that asking for the shortcuts also lifts the earlier
  // refusal.
  SetGnomeAutoBindDeclined(false);
  Print(stdout, QStringLiteral("%1 of the player's %2 actions are bound in GNOME's custom "
                               "keyboard shortcuts.\n")
                    .arg(outcome.bound)
                    .arg(PlayerActions().size()));
  if (!outcome.leftOut.isEmpty())
    Print(stdout, QStringLiteral("Left out, as shortcuts of your own use their keys: %1\n")
                      .arg(outcome.leftOut.join(QStringLiteral(", "))));
  return 0;
}

int UnbindGnome() {
  if (UnbindGnomeShortcuts() == GnomeShortcutsResult::NoSchema) return SayNoSchema();
  SyncGnomeSettings();
  // Without this mark the player could add its shortcuts again at its next start. It is not set
  // when the schemas are missing.
  SetGnomeAutoBindDeclined(true);
  Print(stdout, QStringLiteral("The player's shortcuts are gone from GNOME's custom keyboard "
                               "shortcuts; it will not add them again at start.\n"));
  return 0;
}

}  // namespace

std::optional<int> RunToolCommand(const CommandLine& line, const QString& program) {
  switch (line.action) {
    case CommandLineAction::ListActions:
      return ListActions(stdout);
    case CommandLineAction::RunAction:
      return RunAction(line.value);
    case CommandLineAction::BindGnomeShortcuts:
      return BindGnome(program);
    case CommandLineAction::UnbindGnomeShortcuts:
      return UnbindGnome();
    default:
      return std::nullopt;
  }
}

QString LauncherPath() {
  const QStringList arguments = QCoreApplication::arguments();
  // A bare name such as "xqplayer" is not accepted, as a desktop shortcut may run with another
  // working directory or search path.
  if (!arguments.isEmpty() && arguments.first().startsWith(QLatin1Char('/')) &&
      QFileInfo(arguments.first()).isExecutable())
    return arguments.first();
  return QCoreApplication::applicationFilePath();
}
