// The settings of one run inside GIMP, as settings text (the preset format): a text given to
// the procedure is laid over the defaults, as `lumadrift apply --preset` does, so the same
// text gives the same pixels in both hosts.
#pragma once

#include <string>

#include "hostsettings/SettingsAssembly.h"

namespace lumagimp {

// Every key of the defaults, in the table's order, each taken from `text` where it has an
// entry there (the value as written, a trailing line break dropped).
std::string completeText(const std::string& text);

// The entries of a settings text in the scripting order, as the module replays them.
hostsettings::DescriptorValues descriptorOf(const std::string& text);

// One key's value as a number (the default when absent or not a number).
double numberOf(const std::string& text, const char* key);

// `text` with `key` set to `value`, written the way the settings store writes numbers.
std::string withNumber(const std::string& text, const char* key, double value);

}  // namespace lumagimp
