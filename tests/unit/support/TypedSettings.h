// Settings as the tests write them, (key, number) pairs, stored in a real settings text with
// each key's type from the table: what the filters read back is then what a host would have.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "settings/SettingsTable.h"
#include "settings/TextSettings.h"

namespace support {

using TypedSettings = std::vector<std::pair<const char*, double>>;

inline void storeTyped(TextSettings& store, const TypedSettings& settings) {
    for (const auto& [key, value] : settings) {
        const SettingDef* def = findSetting(key);
        if (def && def->type == SettingType::Real)
            store.setDouble(key, value);
        else
            store.setInt(key, static_cast<std::int32_t>(value));
    }
}

}  // namespace support
