/*
 * Builds the settings of a run in layers: the defaults of the table, then the entries found in a
 * preset, then the --set arguments, where a later layer overwrites an earlier one. values_ holds
 * one optional text per table row, at the index of that row, and the output methods skip the unset
 * ones. text() writes them in table order and descriptor() in scripting order. Input that is
 * refused throws SettingsError, so the caller gets no half-built settings.
 */
#include "cli/SettingsAssembly.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "settings/SettingsTable.h"
#include "settings/SettingsText.h"

namespace cli {

namespace {

constexpr std::size_t maxValueLength = 254;  // what the module's descriptor strings carry

bool isInteger(const std::string& v) {
    std::size_t i = (!v.empty() && (v[0] == '+' || v[0] == '-')) ? 1 : 0;
    // Catches both the empty string and a lone sign.
    if (i == v.size()) return false;
    for (; i < v.size(); ++i)
        if (v[i] < '0' || v[i] > '9') return false;
    return true;
}

// Accepts "5.", ".5" and "-0.5" but not "." or "1e3". The strict form also keeps out "nan" and
// "inf", which strtod would take.
bool isReal(const std::string& v) {
    std::size_t i = (!v.empty() && (v[0] == '+' || v[0] == '-')) ? 1 : 0;
    bool digits = false, dot = false;
    for (; i < v.size(); ++i) {
        if (v[i] >= '0' && v[i] <= '9')
            digits = true;
        else if (v[i] == '.' && !dot)
            dot = true;
        else
            return false;
    }
    return digits;
}

std::string rangeText(const SettingDef& d) {
    char buf[96];
    if (d.type == SettingType::Real)
        std::snprintf(buf, sizeof buf, "a number from %g to %g", d.pageMin, d.pageMax);
    else
        std::snprintf(buf, sizeof buf, "an integer from %ld to %ld", long(d.pageMin), long(d.pageMax));
    return buf;
}

void checkValue(const std::string& arg, const SettingDef& d, const std::string& value) {
    const bool ok = d.type == SettingType::Real ? isReal(value) : isInteger(value);
    if (!ok || value.size() > 40) throw SettingsError("--set " + arg + ": " + d.key + " takes " + rangeText(d));
    // The text has been checked as a whole, so strtod needs no end pointer. A double serves
    // integers too, and a long run of digits just lands outside the range, whose two ends are
    // allowed.
    const double v = std::strtod(value.c_str(), nullptr);
    if (v < d.pageMin || v > d.pageMax) throw SettingsError("--set " + arg + ": " + d.key + " takes " + rangeText(d));
}

// A settings text is a few kilobytes; anything past this is not one.
constexpr std::uintmax_t maxPresetBytes = 1 << 20;

std::string readPreset(const std::string& path) {
    // A folder, a device or a pipe is refused before reading: /dev/zero would never end.
    std::error_code ec;
    // Follows symbolic links, so a link to a regular file will do.
    const auto status = std::filesystem::status(path, ec);
    if (ec || !std::filesystem::exists(status))
        throw SettingsError("preset " + path + ": " + (ec ? ec.message() : std::string(std::strerror(ENOENT))));
    if (!std::filesystem::is_regular_file(status)) throw SettingsError("preset " + path + ": not a regular file");
    const auto size = std::filesystem::file_size(path, ec);
    if (ec || size > maxPresetBytes) throw SettingsError("preset " + path + ": larger than 1 MB, not a settings text");
    std::ifstream f(path, std::ios::binary);
    if (!f) throw SettingsError("preset " + path + ": " + std::strerror(errno));
    // One byte more than the limit is asked for, so that a file past it can be told from one that
    // just fits.
    std::string raw(maxPresetBytes + 1, '\0');
    f.read(raw.data(), std::streamsize(raw.size()));
    // A file shorter than the buffer sets the end and fail bits, not the bad bit, so a normal
    // short read passes.
    if (f.bad()) throw SettingsError("preset " + path + ": cannot be read");
    raw.resize(std::size_t(f.gcount()));
    // It may have grown since it was measured.
    if (raw.size() > maxPresetBytes) throw SettingsError("preset " + path + ": larger than 1 MB, not a settings text");
    // Read as the module's text mode does on Windows: a CR LF pair is one line feed.
    std::string text;
    text.reserve(raw.size());
    // Only the CR of a pair is dropped: "a\r\nb\rc" becomes "a\nb\rc".
    for (std::size_t i = 0; i < raw.size(); ++i)
        if (!(raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n')) text.push_back(raw[i]);
    if (text.find('\0') != std::string::npos) throw SettingsError("preset " + path + ": not a settings text");
    return text;
}

}  // namespace

// Returns the first match, which may be an empty value; nullopt means the key is absent.
std::optional<std::string> findEntry(const std::string& text, const std::string& key) {
    const std::string needle = key + "=";
    for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
        // The key must start the text or follow a separator, so "Amount" is not found inside
        // "ShadowAmount=30". A space is not a separator.
        const char before = at == 0 ? ';' : text[at - 1];
        if (before != '\t' && before != '\n' && before != '\r' && before != ';') continue;
        const std::size_t from = at + needle.size();
        const std::size_t end = text.find(';', from);
        return text.substr(from, end == std::string::npos ? std::string::npos : end - from);
    }
    return std::nullopt;
}

RunSettings RunSettings::assemble(const std::optional<std::string>& presetPath, const std::vector<std::string>& sets) {
    const auto table = settingsTable();
    RunSettings s;
    s.sets_ = sets;
    s.values_.resize(table.size());
    // Rows outside the defaults stay unset, and so out of the output, unless a preset or --set
    // gives them a value.
    for (std::size_t i = 0; i < table.size(); ++i)
        if (table[i].inDefaults) s.values_[i] = defaultValueText(table[i]);

    if (presetPath) {
        const std::string text = readPreset(*presetPath);
        // The search goes by the table's keys, so preset entries with unknown keys are passed
        // over, while an unknown key in --set is an error.
        for (std::size_t i = 0; i < table.size(); ++i) {
            auto v = findEntry(text, table[i].key);
            if (!v) continue;
            // A last entry without its ';' runs to the end of the file, line feed included.
            while (!v->empty() && (v->back() == '\n' || v->back() == '\r')) v->pop_back();
            if (v->size() > maxValueLength)
                throw SettingsError("preset " + *presetPath + ": the value of " + table[i].key + " is longer than " +
                                    std::to_string(maxValueLength) + " characters");
            s.values_[i] = *v;
        }
    }
    for (const auto& arg : sets) {
        const auto eq = arg.find('=');
        // The first '=' splits, and an empty key is refused here. An empty value gets through but
        // fails in checkValue.
        if (eq == std::string::npos || eq == 0)
            throw SettingsError("--set " + arg + ": expected Key=Value (for example --set ShadowAmount=30)");
        const std::string key = arg.substr(0, eq), value = arg.substr(eq + 1);
        const SettingDef* d = findSetting(key);
        if (!d)
            throw SettingsError("--set " + arg + ": unknown settings key \"" + key +
                                "\" (lumadrift --help lists them)");
        checkValue(arg, *d, value);
        // The row index comes from pointer distance, so findSetting() must point into the array
        // that table views. When a key is given twice, the last one wins.
        s.values_[std::size_t(d - table.data())] = value;
    }
    return s;
}

std::string RunSettings::text() const {
    const auto table = settingsTable();
    std::string out;
    for (std::size_t i = 0; i < table.size(); ++i)
        if (values_[i]) out += settingsEntry(table[i].key, *values_[i]);
    return out;
}

DescriptorValues RunSettings::descriptor() const {
    const auto table = settingsTable();
    DescriptorValues out;
    for (const char* key : scriptingOrder()) {
        const SettingDef* d = findSetting(key);
        // Each key of scriptingOrder() must be in the table, since d is used without a null test.
        const auto& v = values_[std::size_t(d - table.data())];
        if (v) out.emplace_back(d->scriptCode, *v);
    }
    return out;
}

// The result follows the table's order, not the recorded one. Codes that match no row are dropped,
// and of a code recorded twice the first value counts.
std::string recordedText(const DescriptorValues& recorded) {
    std::string out;
    for (const auto& d : settingsTable()) {
        for (const auto& [code, value] : recorded) {
            if (code == d.scriptCode) {
                out += settingsEntry(d.key, value);
                break;
            }
        }
    }
    return out;
}

}  // namespace cli
