// --action NAME: asks the running copy of the same user, over its single-instance socket, to run
// one named action as its hotkey would. Never starts a player and never closes one.
#pragma once

#include <QByteArray>
#include <QString>

// The request line is the prefix, the action name and a newline; the running copy answers one
// line: done (the action is queued) or unknown (no action of that name).
inline const QByteArray kActionRequestPrefix = "action ";
inline const QByteArray kActionDone = "done\n";
inline const QByteArray kActionUnknown = "unknown\n";

enum class ActionRequestResult {
  Done,           // the running copy confirmed
  NoRunningCopy,  // nothing listens on the socket
  NotConfirmed,   // a copy listens but did not confirm in time, or refused the name
};

// Sends the request and waits (at most a few seconds) for the answer. Any thread with no event
// loop of its own running; used by the short-lived command-line copy.
ActionRequestResult SendActionRequest(const QString& name);
