// The one table of every settings key the filter knows: its type, default, scripting code
// and the range the dialog pages offer. The store's defaults, the scripting descriptor,
// the terminology resource and the command line all read it; each of those keeps its own
// order as a list of keys beside it.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

enum class SettingType { Integer, Real };

struct SettingDef {
    const char* key;
    SettingType type;
    double defaultValue;      // integers hold whole numbers
    std::uint32_t scriptCode;  // four-character descriptor key
    double pageMin;
    double pageMax;
    bool inDefaults;          // appended to every fresh settings text
};

// Every key, in the order a fresh settings text lists them; keys outside the defaults
// (inDefaults false) come last.
std::span<const SettingDef> settingsTable();

// nullptr when the key is unknown.
const SettingDef* findSetting(std::string_view key);
const SettingDef* findSettingByCode(std::uint32_t code);

// The order of the scripting descriptor: read, written and offered as the key array.
std::span<const char* const> scriptingOrder();
// The order of the parameters named by the terminology resource.
std::span<const char* const> terminologyOrder();
