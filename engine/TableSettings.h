// Reading a key of the settings table (settings/SettingsTable.h) with the default the table
// gives it, so that the filters name their keys but never repeat a default.
#pragma once

#include <cstdint>

#include "settings/SettingKeys.h"
#include "settings/SettingsStore.h"

namespace tablesettings {

// getInt / getDouble with the key's table default. Keys are the constants of
// settings/SettingKeys.h, so each has its row in the table.
std::int32_t tableInt(SettingsStore& settings, SettingKey key);
double tableDouble(SettingsStore& settings, SettingKey key);
// The table default itself.
double tableDefault(SettingKey key);

}  // namespace tablesettings
