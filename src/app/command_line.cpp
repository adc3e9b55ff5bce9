/*
 * Turns the argument list into one CommandLine. ParseCommandLine walks the arguments once and
 * looks each option up in kOptions, the same table UsageText prints, so a new row is recognised
 * and listed without further code. Files and options may be mixed, and files keep their order. The
 * first usage error ends the walk.
 */
#include "app/command_line.h"

#include <array>

#ifndef XQ_VERSION
// Has to be a string literal, since VersionText joins it to its neighbours at compile time.
#define XQ_VERSION "0"
#endif

namespace {

struct OptionSpec {
  const char* name;   // with its dashes
  const char* alias;  // a short form, or nullptr
  CommandLineAction action;
  const char* valueName;  // nullptr when the option takes no value
  const char* description;
};

// The order here is the order of the usage text. A row with CommandLineAction::Play is taken by
// ParseCommandLine as --no-resume.
constexpr std::array kOptions = {
    OptionSpec{"--help", "-h", CommandLineAction::Help, nullptr, "show this help and exit"},
    OptionSpec{"--version", nullptr, CommandLineAction::Version, nullptr, "show the version and exit"},
    OptionSpec{"--no-resume", nullptr, CommandLineAction::Play, nullptr,
               "start with an empty list instead of the last session's"},
    OptionSpec{"--action", nullptr, CommandLineAction::RunAction, "NAME",
               "run one action in the running player, as its hotkey would, and exit"},
    OptionSpec{"--list-actions", nullptr, CommandLineAction::ListActions, nullptr,
               "list the action names with their default keys and exit"},
    OptionSpec{"--bind-gnome-shortcuts", nullptr, CommandLineAction::BindGnomeShortcuts, nullptr,
               "bind the actions as GNOME custom keyboard shortcuts and exit"},
    OptionSpec{"--unbind-gnome-shortcuts", nullptr, CommandLineAction::UnbindGnomeShortcuts,
               nullptr, "remove the player's GNOME keyboard shortcuts and exit"},
};

const OptionSpec* FindOption(const QString& name) {
  for (const OptionSpec& spec : kOptions) {
    if (name == QLatin1String(spec.name) || (spec.alias && name == QLatin1String(spec.alias)))
      return &spec;
  }
  return nullptr;
}

// Starts from a fresh CommandLine, so files and values gathered before the error are dropped.
CommandLine UsageError(const QString& error) {
  CommandLine line;
  line.action = CommandLineAction::UsageError;
  line.error = error;
  return line;
}

}  // namespace

CommandLine ParseCommandLine(const QStringList& arguments) {
  CommandLine line;
  bool decided = false;
  bool optionsEnded = false;
  for (qsizetype i = 0; i < arguments.size(); ++i) {
    const QString& argument = arguments[i];
    // An empty argument does not start with a dash, so it too ends up among the files.
    if (optionsEnded || !argument.startsWith(u'-') || argument == u"-") {
      line.files << argument;
      continue;
    }
    if (argument == u"--") {
      optionsEnded = true;
      continue;
    }
    // Splits at the first '=' only, so later ones stay in the value. Short forms are not split:
    // "-h=x" is looked up whole and is unknown.
    const qsizetype equals = argument.startsWith(u"--") ? argument.indexOf(u'=') : -1;
    const QString name = equals < 0 ? argument : argument.left(equals);
    const OptionSpec* spec = FindOption(name);
    if (!spec) return UsageError(QStringLiteral("unknown option '%1'").arg(name));
    QString value;
    if (spec->valueName) {
      if (equals >= 0) {
        value = argument.mid(equals + 1);
      } else if (i + 1 < arguments.size()) {
        // The next argument is taken whatever it looks like: "--action --help" gives the value
        // "--help". The increment keeps it from being read again as an option or file.
        value = arguments[++i];
      } else {
        return UsageError(QStringLiteral("option '%1' needs a value").arg(name));
      }
    } else if (equals >= 0) {
      return UsageError(QStringLiteral("option '%1' takes no value").arg(name));
    }
    if (spec->action == CommandLineAction::Play) {  // --no-resume, the one modifier
      line.resume = false;
      continue;
    }
    // Later options are still checked although they no longer decide: "--help --bogus" is a usage
    // error, while "--version --action x" stays Version with an empty value.
    if (!decided) {
      line.action = spec->action;
      line.value = value;
      decided = true;
    }
  }
  return line;
}

QString UsageText() {
  QString text = QStringLiteral(
      "Usage: xqplayer [OPTION]... [FILE]...\n"
      "Plays songs (MP3, WMA, WAV, FLAC, Ogg Vorbis, Opus, AAC) and playlist files (.xq, .m3u,\n"
      ".m3u8, .pls) in the order given; the first song plays. A running copy is closed first.\n"
      "Without files, the song list of the last run comes back, its song paused where it was.\n"
      "\n"
      "Options:\n");
  for (const OptionSpec& spec : kOptions) {
    // Four spaces stand where "-h, " would, so the long names line up.
    QString names = spec.alias ? QStringLiteral("%1, %2").arg(QLatin1String(spec.alias),
                                                              QLatin1String(spec.name))
                               : QStringLiteral("    %1").arg(QLatin1String(spec.name));
    if (spec.valueName) names += u' ' + QLatin1String(spec.valueName);
    // A width of -22 pads on the right. Longer names are not cut: "    --bind-gnome-shortcuts" has
    // 26 characters and pushes its description along.
    text += QStringLiteral("  %1  %2\n").arg(names, -22).arg(QLatin1String(spec.description));
  }
  text += QStringLiteral("  %1  %2\n").arg(QStringLiteral("    --"), -22).arg(
      QStringLiteral("end of options; what follows is a file"));
  text += QStringLiteral("\nSee xqplayer(1) for the hotkeys, files and environment.\n");
  return text;
}

QString VersionText() { return QStringLiteral("xqplayer " XQ_VERSION "\n"); }
