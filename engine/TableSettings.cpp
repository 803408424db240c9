/*
 * Reads settings through the store, handing it the default found by key name in the settings
 * table.
 */
#include "engine/TableSettings.h"

#include "settings/SettingsTable.h"

namespace tablesettings {

double tableDefault(SettingKey key) {
    const SettingDef* def = findSetting(key.name());
    // A name without a row yields 0.0, not an error.
    return def ? def->defaultValue : 0.0;
}

std::int32_t tableInt(SettingsStore& settings, SettingKey key) {
    std::int32_t value = 0;
    // The cast truncates toward zero: a default of 2.7 would go in as 2.
    settings.getInt(key, value, static_cast<std::int32_t>(tableDefault(key)));
    return value;
}

double tableDouble(SettingsStore& settings, SettingKey key) {
    double value = 0.0;
    settings.getDouble(key, value, tableDefault(key));
    return value;
}

}  // namespace tablesettings
