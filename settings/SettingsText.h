// The one writer of settings text: how an entry and a number look in it. The store and the
// command line's settings both write through here, so a preset made by either reads the
// same in the other. Numbers are written without the C locale: the decimal point is always
// '.', whatever the host process set, and every build gives the same characters.
#pragma once

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "settings/SettingsTable.h"

// "%ld" of a 32-bit value.
struct IntText {
    char chars[16];
    explicit IntText(std::int32_t value) { *std::to_chars(chars, chars + sizeof chars - 1, value).ptr = '\0'; }
};

// "%0.*lf": fixed notation with the given decimals. The largest double takes 309 digits.
struct RealText {
    char chars[400];
    RealText(double value, int decimals) {
#ifdef __cpp_lib_to_chars
        *std::to_chars(chars, chars + sizeof chars - 1, value, std::chars_format::fixed, decimals).ptr = '\0';
#else
        // A C++ library without floating-point to_chars (the WebAssembly build's): its C
        // library's printf is exact as well and has no other decimal point than '.', so the
        // characters are the same (checked against the native build by web/'s tests).
        std::snprintf(chars, sizeof chars, "%.*f", decimals, value);
#endif
    }
};

// Decimals of a real written into the text; a missing real's default is stored with six.
constexpr int realDecimals = 8;
constexpr int defaultRealDecimals = 6;

// One entry: "key=value;" and its line feed.
inline std::string settingsEntry(std::string_view key, std::string_view value) {
    std::string entry;
    entry.reserve(key.size() + value.size() + 3);
    entry.append(key).append(1, '=').append(value).append(";\n");
    return entry;
}

// A key's default as a fresh settings text holds it.
inline std::string defaultValueText(const SettingDef& def) {
    if (def.type == SettingType::Real) return RealText(def.defaultValue, realDecimals).chars;
    return IntText(std::int32_t(def.defaultValue)).chars;
}
