// Gives each test process its own HOME, config and runtime folders, so tests never touch the
// user's settings and can run side by side.
#pragma once

#include <QString>

#include <functional>

#include "platform/registry/registry_store.h"

namespace xqtest {

// Creates the folders once per process and points HOME, XDG_CONFIG_HOME, XDG_STATE_HOME and
// XDG_RUNTIME_DIR at them.
void UseTempEnvironment();

// The temporary HOME of this process (valid after UseTempEnvironment).
QString TempHome();

// The settings hive path the program uses under the temporary environment.
QString HivePath();
// The settings store over that hive, once what this process's stores wrote is on disk.
RegistryStore Settings();
// Waits until what this process's stores (the window's settings and session) wrote is on disk.
void SettleWrites();

// Polls fn (processing Qt events in between) until it answers true or the deadline passes.
bool WaitFor(const std::function<bool()>& fn, int timeoutMs = 5000);
// The same for what other processes do (files they write, sockets): a short pause between looks
// keeps the poll from spinning.
bool PollFor(const std::function<bool()>& fn, int timeoutMs, int pauseMs = 20);

}  // namespace xqtest
