#include "settings/SettingsTable.h"

#include <array>

#include "host/HostApi.h"

namespace {

using ps::fourCC;
constexpr auto I = SettingType::Integer;
constexpr auto R = SettingType::Real;

constexpr std::array<SettingDef, 30> table{{
    {"DynamicEnable", I, 1, fourCC("EnDr"), 0, 1, true},
    {"SharpEnable", I, 1, fourCC("EnSh"), 0, 1, true},
    {"ShadowLevel", I, 0, fourCC("ShLv"), 0, 400, true},
    {"ShadowContrast", I, 150, fourCC("ShCt"), 0, 150, true},
    {"ShadowAmount", I, 0, fourCC("ShDt"), 0, 50, true},
    {"ShadowClip", R, 0.0, fourCC("ShCl"), 0.0, 20.0, true},
    {"HilightLevel", I, 0, fourCC("HiLv"), 0, 400, true},
    {"HilightContrast", I, 150, fourCC("HiCt"), 0, 150, true},
    {"HilightAmount", I, 0, fourCC("HiDt"), 0, 50, true},
    {"HilightClip", R, 0.0, fourCC("HiCl"), 0.0, 20.0, true},
    {"AutoColor", I, 0, fourCC("AtCr"), 0, 1, true},
    {"Gamma", I, 0, fourCC("Gmma"), -128, 128, true},
    {"Density", I, 0, fourCC("Dens"), -30, 30, true},
    {"Saturation", I, 0, fourCC("Satu"), -30, 30, true},
    {"Contrast", I, 0, fourCC("Cont"), 0, 40, true},
    {"Monochromatic", I, 1, fourCC("Mono"), 0, 1, true},
    {"HiSharpAmount", I, 0, fourCC("HSAm"), 0, 600, true},
    {"HiSharpRadius", R, 1.0, fourCC("HSRd"), 0.1, 15.0, true},
    {"HiSharpEdge", I, 20, fourCC("HSEd"), 0, 40, true},
    {"HiSharpThreshold", I, 0, fourCC("HSTs"), 0, 100, true},
    {"HiSharpTonal", I, 170, fourCC("HSTn"), 128, 255, true},
    {"ShSharpAmount", I, 0, fourCC("SSAm"), 0, 600, true},
    {"ShSharpRadius", R, 1.0, fourCC("SSRd"), 0.1, 15.0, true},
    {"ShSharpEdge", I, 20, fourCC("SSEd"), 0, 40, true},
    {"ShSharpThreshold", I, 0, fourCC("SSTs"), 0, 100, true},
    {"ShSharpTonal", I, 85, fourCC("SSTn"), 0, 128, true},
    {"SmoothAmount", I, 0, fourCC("SmAm"), 0, 300, true},
    {"SmoothRadius", R, 1.0, fourCC("SmRd"), 0.0, 30.0, true},
    {"SmoothThreshold", I, 0, fourCC("SmTr"), 0, 100, true},
    // Enters a settings text only when first read or written; recorded like the others so
    // that a replayed action sharpens with the method it was recorded with.
    {"SharpMethod", I, 0, fourCC("SpMt"), 0, 1, false},
}};

constexpr std::array<const char*, 30> scripting{
    "DynamicEnable", "ShadowLevel",   "ShadowAmount",    "ShadowClip",       "ShadowContrast",
    "HilightLevel",  "HilightAmount", "HilightClip",     "HilightContrast",  "AutoColor",
    "Density",       "Saturation",    "Gamma",           "Contrast",         "Monochromatic",
    "SharpEnable",   "HiSharpAmount", "HiSharpRadius",   "HiSharpEdge",      "HiSharpThreshold",
    "HiSharpTonal",  "ShSharpAmount", "ShSharpRadius",   "ShSharpEdge",      "ShSharpThreshold",
    "ShSharpTonal",  "SmoothAmount",  "SmoothRadius",    "SmoothThreshold",  "SharpMethod",
};

// Contrast and SharpMethod are read and recorded but not named in the terminology.
constexpr std::array<const char*, 28> terminology{
    "DynamicEnable",  "SharpEnable",   "ShadowLevel",     "ShadowAmount",     "ShadowClip",
    "ShadowContrast", "HilightLevel",  "HilightAmount",   "HilightClip",      "HilightContrast",
    "AutoColor",      "Density",       "Saturation",      "Gamma",            "Monochromatic",
    "ShSharpAmount",  "ShSharpRadius", "ShSharpEdge",     "ShSharpThreshold", "ShSharpTonal",
    "HiSharpAmount",  "HiSharpRadius", "HiSharpEdge",     "HiSharpThreshold", "HiSharpTonal",
    "SmoothAmount",   "SmoothRadius",  "SmoothThreshold",
};

}  // namespace

std::span<const SettingDef> settingsTable() { return table; }

const SettingDef* findSetting(std::string_view key) {
    for (const auto& d : table)
        if (key == d.key) return &d;
    return nullptr;
}

const SettingDef* findSettingByCode(std::uint32_t code) {
    for (const auto& d : table)
        if (d.scriptCode == code) return &d;
    return nullptr;
}

std::span<const char* const> scriptingOrder() { return scripting; }
std::span<const char* const> terminologyOrder() { return terminology; }
