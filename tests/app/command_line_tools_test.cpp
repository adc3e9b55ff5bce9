// Which arguments ask for a one-job run instead of the player.
#include <gtest/gtest.h>

#include "app/command_line_tools.h"

namespace {

// Files before an option don't end the search, but "--" does. "--action" with nothing after it is
// still found, with an empty value, though ParseCommandLine calls the same line a usage error.
// Names must match whole: "--actions" is not "--action".
TEST(FindToolRequest, FindsTheOptionAndItsValue) {
  struct Case {
    QStringList args;
    bool found;
    ToolCommand command;
    const char* value;
  };
  const Case cases[] = {
      {{}, false, {}, ""},
      {{"song.mp3"}, false, {}, ""},
      {{"--list-actions"}, true, ToolCommand::ListActions, ""},
      {{"--action", "quit"}, true, ToolCommand::RunAction, "quit"},
      {{"--action=next-song"}, true, ToolCommand::RunAction, "next-song"},
      {{"--action"}, true, ToolCommand::RunAction, ""},
      {{"song.mp3", "--action", "stop"}, true, ToolCommand::RunAction, "stop"},
      {{"--bind-gnome-shortcuts"}, true, ToolCommand::BindGnome, ""},
      {{"--unbind-gnome-shortcuts"}, true, ToolCommand::UnbindGnome, ""},
      // After "--" everything is a song, also a file named like an option.
      {{"--", "--action", "quit"}, false, {}, ""},
      {{"--actions"}, false, {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(qPrintable(c.args.join(' ')));
    const auto request = FindToolRequest(c.args);
    // Must hold before request is read below; rows that expect nothing stop at the next line, so
    // their command and value are only fillers.
    ASSERT_EQ(c.found, request.has_value());
    if (!request) continue;
    EXPECT_EQ(c.command, request->command);
    EXPECT_EQ(QLatin1String(c.value), request->value);
  }
}

}  // namespace
