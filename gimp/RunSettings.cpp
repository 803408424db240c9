/*
 * Reads and rewrites settings texts, looking up one key at a time through entryOf. Whatever is
 * written follows the settings table or the scripting order, not the order of the incoming text,
 * so entries with unknown keys drop out.
 */
#include "gimp/RunSettings.h"

#include <cstdlib>

#include "settings/SettingsTable.h"
#include "settings/SettingsText.h"

namespace lumagimp {

namespace {

// No value means the key is absent, while an empty string means it is there without a value;
// callers treat the two differently.
std::optional<std::string> entryOf(const std::string& text, const char* key) {
    auto v = hostsettings::findEntry(text, key);
    // A last entry without its ';' runs to the end of the text, line feed included.
    while (v && !v->empty() && (v->back() == '\n' || v->back() == '\r')) v->pop_back();
    return v;
}

}  // namespace

// A key outside the defaults appears only when the text has it.
std::string completeText(const std::string& text) {
    std::string out;
    for (const auto& d : settingsTable()) {
        auto v = entryOf(text, d.key);
        if (v)
            out += settingsEntry(d.key, *v);
        else if (d.inDefaults)
            out += settingsEntry(d.key, defaultValueText(d));
    }
    return out;
}

// Absent keys are left out. Each key in the scripting order must be in the table, as the lookup
// result is used directly.
hostsettings::DescriptorValues descriptorOf(const std::string& text) {
    hostsettings::DescriptorValues out;
    for (const char* key : scriptingOrder())
        if (auto v = entryOf(text, key)) out.emplace_back(findSetting(key)->scriptCode, *v);
    return out;
}

double numberOf(const std::string& text, const char* key) {
    const SettingDef* d = findSetting(key);
    const double fallback = d ? d->defaultValue : 0.0;
    auto v = entryOf(text, key);
    if (!v || v->empty()) return fallback;
    char* end = nullptr;
    const double n = std::strtod(v->c_str(), &end);
    // The whole value must be a number: "12" gives 12, but "12x" gives the default.
    return end && *end == '\0' ? n : fallback;
}

// An unknown key returns the text unchanged. Absent keys are not filled in, and a setting that is
// not Real loses its fraction, so 3.9 is written as 3.
std::string withNumber(const std::string& text, const char* key, double value) {
    const SettingDef* d = findSetting(key);
    std::string out;
    bool done = false;
    for (const auto& def : settingsTable()) {
        std::optional<std::string> v;
        if (&def == d) {
            v = def.type == SettingType::Real ? std::string(RealText(value, realDecimals).chars)
                                              : std::string(IntText(std::int32_t(value)).chars);
            done = true;
        } else {
            v = entryOf(text, def.key);
        }
        if (v) out += settingsEntry(def.key, *v);
    }
    return done ? out : text;
}

}  // namespace lumagimp
