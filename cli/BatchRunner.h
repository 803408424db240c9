// apply INPUT... --out-dir DIR: every file in a process of its own (the module keeps
// per-call globals), N at a time, going on past failures.
#pragma once

#include "cli/Options.h"
#include "hostsettings/SettingsAssembly.h"

namespace cli {

// Exit status: 0 when every file was written, 1 when any failed, 130 when interrupted.
int runBatch(const Options& options, const std::string& modulePath);

}  // namespace cli
