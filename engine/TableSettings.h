// Reading a key of the settings table (settings/SettingsTable.h) with the default the table
// gives it, so that the filters name their keys but never repeat a default.
#pragma once

#include <cstdint>

#include "settings/SettingsStore.h"

namespace settings_read {

// getInt / getDouble with the key's table default (0 for a key the table lacks).
std::int32_t tableInt(SettingsStore& settings, const char* key);
double tableDouble(SettingsStore& settings, const char* key);
// The table default itself.
double tableDefault(const char* key);

}  // namespace settings_read
