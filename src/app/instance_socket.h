// Where the running copy listens for a later copy's requests. Plain C++, no toolkit: the small
// launcher that desktop shortcuts start for every hotkey finds the socket with it too.
#pragma once

#include <string>

// The socket path: in XDG_RUNTIME_DIR when set (a folder only the user can enter), otherwise in a
// folder of the user's own (mode 0700, owner checked) in the temporary folder, named with the
// user id, or in the home folder when another user holds that name (*inHome then says so).
// Empty when neither can be had.
std::string InstanceSocketPath(bool* inHome = nullptr);

// A connection to the socket at path (close-on-exec), or -1 when none answers: a listener whose
// queue is full keeps the connect waiting no longer than timeoutMs.
int ConnectInstanceSocket(const std::string& path, int timeoutMs);
