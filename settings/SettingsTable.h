// The one table of every settings key the filter knows: its type, default, scripting code
// and how the dialog pages offer it (range, ticks, position scale, label). The store's
// defaults, the scripting descriptor, the terminology resource, the command line and the
// dialog pages all read it; each of those keeps its own order as a list of keys beside it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

enum class SettingType { Integer, Real };

struct SettingDef {
    const char* key;
    SettingType type;
    double defaultValue;       // integers hold whole numbers
    std::uint32_t scriptCode;  // four-character descriptor key
    double pageMin;
    double pageMax;
    bool inDefaults;  // appended to every fresh settings text
    // How a dialog page shows the key: a slider runs over pageMin x pageScale to pageMax x
    // pageScale (positions per unit: 1 for integers), with a tick every pageTick positions
    // (0: the key is a check box or a choice of buttons), and its label prints the value
    // with labelDecimals digits after the point (0: the position as an integer).
    std::int32_t pageTick;
    std::int32_t pageScale;
    int labelDecimals;
    // One line on what the key does, as the command line lists it.
    const char* description = "";
};

// Every key, in the order a fresh settings text lists them; keys outside the defaults
// (inDefaults false) come last.
std::span<const SettingDef> settingsTable();

// nullptr when the key is unknown.
const SettingDef* findSetting(std::string_view key);

// The order of the scripting descriptor: read, written and offered as the key array.
inline constexpr std::size_t scriptingKeyCount = 30;
std::span<const char* const> scriptingOrder();
// The order of the parameters named by the terminology resource.
std::span<const char* const> terminologyOrder();
