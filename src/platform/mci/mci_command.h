// The command vocabulary of the audio channel: the twelve forms with the alias "sound", and the
// open's "notify" form, parsed by one pure function over a table. Anything else is refused.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

enum class MciVerb {
  Open,            // open "<path>" alias sound   (or: ... alias sound notify)
  Close,           // close sound
  Play,            // play sound
  Pause,           // pause sound
  Resume,          // resume sound
  Seek,            // seek sound to <n>   ("seek sound to 300" is this form with 300)
  StatusPosition,  // status sound position
  StatusLength,    // status sound length
  StatusMode,      // status sound mode
  StatusVolume,    // status sound volume
  SetVolume,       // setaudio sound volume to <n>
};

struct MciCommand {
  MciVerb verb;
  std::u16string path;  // Open: the text between the head "open \"" and the tail "\" alias sound"
  int64_t number = 0;   // Seek, SetVolume: a signed decimal within the range of int
  bool notify = false;  // Open: answer at once and tell the outcome later (see MciChannel)
};

// Parses one command string exactly as written (case, spaces and all). Empty: not one of the
// forms, another alias, a malformed number, or an open whose path is empty. An open's path may
// hold double quotes and has no length limit.
std::optional<MciCommand> ParseMciCommand(std::u16string_view text);
