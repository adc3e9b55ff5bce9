// The program's command line: options, files in order, "--" and usage errors.
#include <gtest/gtest.h>

#include <QRegularExpression>

#include "app/command_line.h"

namespace {

using Action = CommandLineAction;

// The first option that decides the action keeps it, so "--version --help" gives Version, yet
// reading goes on: files on both sides of "--version" are collected, and an unknown option after
// "--help" still turns the whole line into a usage error. The first "--" ends the options and is
// dropped; a second one is a file, so "a.mp3 -- --" gives "a.mp3" and "--". A lone "-" and an
// empty argument count as files too.
TEST(CommandLine, ArgumentsAndTheirMeaning) {
  struct Case {
    QStringList arguments;
    Action action;
    QStringList files;
  } cases[] = {
      {{}, Action::Play, {}},
      {{"/m/Song.mp3"}, Action::Play, {"/m/Song.mp3"}},
      {{"a.flac", "list.m3u8", "b.mp3"}, Action::Play, {"a.flac", "list.m3u8", "b.mp3"}},
      {{"-"}, Action::Play, {"-"}},
      {{"song with spaces.mp3", ""}, Action::Play, {"song with spaces.mp3", ""}},
      {{"--help"}, Action::Help, {}},
      {{"-h"}, Action::Help, {}},
      {{"--version"}, Action::Version, {}},
      {{"a.mp3", "--version", "b.mp3"}, Action::Version, {"a.mp3", "b.mp3"}},
      {{"--version", "--help"}, Action::Version, {}},
      {{"--", "--help", "-x.mp3"}, Action::Play, {"--help", "-x.mp3"}},
      {{"a.mp3", "--", "--"}, Action::Play, {"a.mp3", "--"}},
      {{"--bogus"}, Action::UsageError, {}},
      {{"a.mp3", "-x"}, Action::UsageError, {}},
      {{"--help", "--bogus"}, Action::UsageError, {}},
      {{"--help=yes"}, Action::UsageError, {}},
      {{"--helpx"}, Action::UsageError, {}},
      {{"--action", "quit"}, Action::RunAction, {}},
      {{"--action=next-song"}, Action::RunAction, {}},
      {{"--action"}, Action::UsageError, {}},
      {{"--list-actions"}, Action::ListActions, {}},
      {{"--bind-gnome-shortcuts"}, Action::BindGnomeShortcuts, {}},
      {{"--unbind-gnome-shortcuts"}, Action::UnbindGnomeShortcuts, {}},
      {{"--", "--action", "quit"}, Action::Play, {"--action", "quit"}},
  };
  for (const Case& c : cases) {
    const CommandLine line = ParseCommandLine(c.arguments);
    const std::string trace = c.arguments.join(' ').toStdString();
    EXPECT_EQ(line.action, c.action) << trace;
    // After a usage error the file list is left open here: "a.mp3 -x" may or may not report a.mp3,
    // and the row's empty list is not compared.
    if (c.action != Action::UsageError) {
      EXPECT_EQ(line.files, c.files) << trace;
    }
    // Checked in both directions: a usage error must carry a message, and any other action must
    // leave it empty.
    EXPECT_EQ(line.error.isEmpty(), c.action != Action::UsageError) << trace;
  }
}

// --no-resume only turns the last session off: the files and the option deciding stay as they were.
TEST(CommandLine, NoResumeDecidesNothing) {
  // After "--" the option is only a file name, so resume stays true; given a value it is refused,
  // and resume stays true as well.
  const struct {
    QStringList arguments;
    Action action;
    QStringList files;
    bool resume;
  } cases[] = {
      {{}, Action::Play, {}, true},
      {{"a.mp3"}, Action::Play, {"a.mp3"}, true},
      {{"--no-resume"}, Action::Play, {}, false},
      {{"a.mp3", "--no-resume"}, Action::Play, {"a.mp3"}, false},
      {{"--no-resume", "--help"}, Action::Help, {}, false},
      {{"--", "--no-resume"}, Action::Play, {"--no-resume"}, true},
      {{"--no-resume=yes"}, Action::UsageError, {}, true},
  };
  for (const auto& c : cases) {
    const CommandLine line = ParseCommandLine(c.arguments);
    const std::string trace = c.arguments.join(' ').toStdString();
    EXPECT_EQ(line.action, c.action) << trace;
    EXPECT_EQ(line.files, c.files) << trace;
    EXPECT_EQ(line.resume, c.resume) << trace;
  }
}

// The value may be the next argument or follow "=", and either way arrives without the "=".
TEST(CommandLine, ActionNameIsTheValue) {
  EXPECT_EQ(ParseCommandLine({"--action", "quit"}).value, "quit");
  EXPECT_EQ(ParseCommandLine({"--action=next-song"}).value, "next-song");
}

TEST(CommandLine, UsageNamesTheError) {
  // The message names the option alone, with "=1" cut off.
  EXPECT_EQ(ParseCommandLine({"--bogus=1"}).error, "unknown option '--bogus'");
  EXPECT_EQ(ParseCommandLine({"--version=2"}).error, "option '--version' takes no value");
}

TEST(CommandLine, UsageAndVersionTexts) {
  const QString usage = UsageText();
  EXPECT_TRUE(usage.startsWith("Usage: xqplayer [OPTION]... [FILE]...\n"));
  for (const char* option : {"-h, --help", "--version", "--action NAME", "--list-actions", "--bind-gnome-shortcuts", "--no-resume", "--"}) EXPECT_TRUE(usage.contains(option)) << option;
  // Pins the form, three dotted numbers and a line end, and not the number itself, so a new
  // version needs no change here.
  EXPECT_TRUE(QRegularExpression("^xqplayer \\d+\\.\\d+\\.\\d+\n$").match(VersionText()).hasMatch())
      << VersionText().toStdString();
}

}  // namespace
