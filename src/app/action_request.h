// --action NAME: asks the running copy of the same user, over its single-instance socket, to run
// one named action as its hotkey would. Never starts a player and never closes one. Plain C++ and
// sockets, no toolkit: the launcher that desktop shortcuts start sends it before anything else
// is loaded.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The request line is the prefix, the action name and a newline; the running copy answers one
// line: done (the action is queued) or unknown (no action of that name).
inline constexpr char kActionRequestPrefix[] = "action ";
inline constexpr size_t kActionRequestPrefixSize = sizeof(kActionRequestPrefix) - 1;
inline constexpr char kActionDone[] = "done\n";
inline constexpr char kActionUnknown[] = "unknown\n";
// What the command line says when a copy listens but does not confirm.
inline constexpr char kActionNotConfirmedMessage[] =
    "xqplayer: the running player did not confirm the action\n";

enum class ActionRequestResult {
  Done,           // the running copy confirmed
  NoRunningCopy,  // nothing listens on the socket
  Unknown,        // the running copy knows no action of that name
  NotConfirmed,   // a copy listens but did not confirm in time
};

// Sends the request to the copy listening on socketPath and waits (at most a few seconds) for
// its answer. Any thread.
ActionRequestResult SendActionRequest(const std::string& socketPath, std::string_view name);
