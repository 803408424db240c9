/*
 * Builds the settings of a run by laying steps over the table's defaults, and writes them out as
 * settings text or descriptor values. Each table row has one slot in values_, found by its index;
 * assemble fills the slots in step order, so a later step wins, and the output methods skip empty
 * ones. Presets are treated leniently, with warnings for unknown keys and values out of range,
 * while a faulty Key=Value argument throws SettingsError. Recorded descriptor values can also be
 * turned back into settings text.
 */
#include "hostsettings/SettingsAssembly.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "hostsettings/KeySuggestion.h"
#include "hostsettings/Utf8Path.h"
#include "settings/SettingsEntries.h"
#include "settings/SettingsTable.h"
#include "settings/SettingsText.h"

namespace hostsettings {

namespace {

constexpr std::size_t maxValueLength = 254;  // what the module's descriptor strings carry

// An optional sign and then digits only: "+5" passes, while "", "-", "5.0" and " 5" do not.
bool isInteger(const std::string& v) {
    std::size_t i = (!v.empty() && (v[0] == '+' || v[0] == '-')) ? 1 : 0;
    if (i == v.size()) return false;
    for (; i < v.size(); ++i)
        if (v[i] < '0' || v[i] > '9') return false;
    return true;
}

// At most one dot and at least one digit: "5." and ".5" pass, "." and "1e3" do not. Words that
// strtod would accept, such as "inf" and "nan", are refused too.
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

// A phrase that fits after both "is not" in a warning and "takes" in an error, for example "a
// number from 0 to 2.5".
std::string rangeText(const SettingDef& d) {
    char buf[96];
    if (d.type == SettingType::Real)
        std::snprintf(buf, sizeof buf, "a number from %g to %g", d.pageMin, d.pageMax);
    else
        std::snprintf(buf, sizeof buf, "an integer from %ld to %ld", long(d.pageMin), long(d.pageMax));
    return buf;
}

// Readable as the key's type and within the range the dialog offers.
bool valueFits(const SettingDef& d, const std::string& value) {
    // The form is checked first because strtod stops at the first character it cannot read and
    // would take "12abc" as 12.
    const bool ok = d.type == SettingType::Real ? isReal(value) : isInteger(value);
    // The length cap refuses even a number within range, such as one padded with many leading
    // zeros.
    if (!ok || value.size() > 40) return false;
    const double v = std::strtod(value.c_str(), nullptr);
    return v >= d.pageMin && v <= d.pageMax;
}

// The keys of a settings text's entries, by the store's rule of where an entry begins.
std::vector<std::string> presetKeys(const std::string& text) {
    // "A=1; B=2;=3;C" gives A and B: blanks and line breaks before a key are skipped, and entries
    // with no key or no equals sign are passed over. A blank between key and equals sign stays
    // part of the key.
    std::vector<std::string> keys;
    std::size_t from = 0;
    while (from < text.size()) {
        std::size_t end = text.find(';', from);
        if (end == std::string::npos) end = text.size();
        std::string entry = text.substr(from, end - from);
        from = end + 1;
        const auto start = entry.find_first_not_of("\t\r\n ");
        if (start == std::string::npos) continue;
        const auto eq = entry.find('=', start);
        if (eq == std::string::npos || eq == start) continue;
        keys.push_back(entry.substr(start, eq - start));
    }
    return keys;
}

constexpr std::uintmax_t maxPresetBytes = settingstext::maximumPresetBytes;

std::string readPreset(const std::string& path) {
    // A folder, a device or a pipe is refused before reading: /dev/zero would never end.
    std::error_code ec;
    const std::filesystem::path file = utf8Path(path);
    const auto status = std::filesystem::status(file, ec);
    // A missing file need not set ec, so the text of ENOENT stands in and the message still gives
    // a reason.
    if (ec || !std::filesystem::exists(status))
        throw SettingsError("preset " + path + ": " + (ec ? ec.message() : std::string(std::strerror(ENOENT))));
    if (!std::filesystem::is_regular_file(status)) throw SettingsError("preset " + path + ": not a regular file");
    const auto size = std::filesystem::file_size(file, ec);
    if (ec || size > maxPresetBytes) throw SettingsError("preset " + path + ": larger than 1 MB, not a settings text");
    std::ifstream f(file, std::ios::binary);
    if (!f) throw SettingsError("preset " + path + ": " + std::strerror(errno));
    // Read in pieces up to one byte past the limit, so a small preset costs what it holds.
    std::string raw;
    // The last piece is usually short, which makes read report failure although bytes arrived, so
    // the loop goes by gcount and not by the stream's state. It ends at most one piece over the
    // limit, which is enough for the size check after it.
    char piece[16384];
    while (raw.size() <= maxPresetBytes && f.read(piece, sizeof piece).gcount() > 0)
        raw.append(piece, std::size_t(f.gcount()));
    // Reaching the end also sets the fail bit; only bad tells of a real read error.
    if (f.bad()) throw SettingsError("preset " + path + ": cannot be read");
    // It may have grown since it was measured.
    if (raw.size() > maxPresetBytes) throw SettingsError("preset " + path + ": larger than 1 MB, not a settings text");
    // Read as the module's text mode does on Windows: a CR LF pair is one line feed.
    std::string text;
    text.reserve(raw.size());
    // Only the CR of a pair is dropped: "A=1\r\n" becomes "A=1\n", and a lone CR stays.
    for (std::size_t i = 0; i < raw.size(); ++i)
        if (!(raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n')) text.push_back(raw[i]);
    // findEntry passes the text on as a C string, so everything after a zero byte would silently
    // be lost.
    if (text.find('\0') != std::string::npos) throw SettingsError("preset " + path + ": not a settings text");
    return text;
}

}  // namespace

// An empty optional means the key is absent, which differs from an entry whose value is empty. The
// value is copied out, so the answer does not depend on text staying alive.
std::optional<std::string> findEntry(const std::string& text, const std::string& key) {
    const char* value = settingstext::findValue(text.c_str(), key.c_str());
    if (!value) return std::nullopt;
    return std::string(value, settingstext::valueLength(value));
}

// The preset goes in first so that the arguments override it. The warnings are dropped, but the
// other overload writes through its pointer and needs a real vector.
RunSettings RunSettings::assemble(const std::optional<std::string>& presetPath, const std::vector<std::string>& sets) {
    SettingsSteps steps;
    if (presetPath) steps.push_back({true, *presetPath});
    for (const auto& arg : sets) steps.push_back({false, arg});
    std::vector<std::string> ignored;
    return assemble(steps, &ignored);
}

// With a preset holding ShadowAmount=10 and then an argument ShadowAmount=30, the slot ends at 30.
// warnings must not be null. A throw yields no settings at all, though warnings added before it
// remain.
RunSettings RunSettings::assemble(const SettingsSteps& steps, std::vector<std::string>* warnings) {
    const auto table = settingsTable();
    RunSettings s;
    s.values_.resize(table.size());
    // Other rows stay empty until a step names them, and are then missing from text() and
    // descriptor().
    for (std::size_t i = 0; i < table.size(); ++i)
        if (table[i].inDefaults) s.values_[i] = defaultValueText(table[i]);

    for (const auto& step : steps) {
        if (step.preset) {
            const std::string& path = step.text;
            const std::string text = readPreset(path);
            for (std::size_t i = 0; i < table.size(); ++i) {
                auto v = findEntry(text, table[i].key);
                if (!v) continue;
                // The module refuses a replayed value with a tab in it: say so instead of
                // letting the key quietly fall back to its default.
                if (v->find('\t') != std::string::npos) {
                    warnings->push_back("preset " + path + ": the value of " + table[i].key +
                                        " holds a tab, which the filter cannot take; left out");
                    // The slot keeps whatever an earlier step put there, which need not be the
                    // default.
                    continue;
                }
                // Unlike a value out of range, one that is too long ends the whole assembly: 254
                // characters pass, 255 throw.
                if (v->size() > maxValueLength)
                    throw SettingsError("preset " + path + ": the value of " + table[i].key + " is longer than " +
                                        std::to_string(maxValueLength) + " characters");
                if (!valueFits(table[i], *v))
                    warnings->push_back("preset " + path + ": " + table[i].key + "=" + *v + " is not " +
                                        rangeText(table[i]) + "; the filter takes it as it is");
                s.values_[i] = *v;
            }
            // The loop over the table sees known keys only, so the text is walked a second time to
            // find the rest.
            for (const auto& key : presetKeys(text)) {
                if (findSetting(key)) continue;
                const std::string near = nearestKey(key);
                warnings->push_back("preset " + path + ": unknown settings key \"" + key + "\" ignored" +
                                    (near.empty() ? std::string() : " (did you mean " + near + "?)"));
            }
            continue;
        }
        const std::string& arg = step.text;
        // Splits at the first equals sign: "Key=1=2" has the value "1=2", which valueFits then
        // refuses, as it does the empty value of "Key=".
        const auto eq = arg.find('=');
        if (eq == std::string::npos || eq == 0)
            throw SettingsError("--set " + arg + ": expected Key=Value (for example --set ShadowAmount=30)");
        const std::string key = arg.substr(0, eq), value = arg.substr(eq + 1);
        const SettingDef* d = findSetting(key);
        if (!d) {
            const std::string near = nearestKey(key);
            throw SettingsError("--set " + arg + ": unknown settings key \"" + key + "\" (" +
                                (near.empty() ? std::string() : "did you mean " + near + "? ") +
                                "lumadrift settings --list lists them)");
        }
        // valueFits stops at 40 characters, so no test against maxValueLength is needed here.
        if (!valueFits(*d, value)) throw SettingsError("--set " + arg + ": " + d->key + " takes " + rangeText(*d));
        // The index is the distance from the table's start, which holds only while findSetting
        // points into the array that settingsTable gives.
        s.values_[std::size_t(d - table.data())] = value;
    }
    return s;
}

std::string settingsListText() {
    std::string out = "Key               Type     Range           Default  What it does\n";
    for (const auto& d : settingsTable()) {
        char range[40], line[96];
        // Reals are tested first, so only an integer key from 0 to 1 reads "0 or 1"; a real one
        // reads "0 to 1".
        if (d.type == SettingType::Real)
            std::snprintf(range, sizeof range, "%g to %g", d.pageMin, d.pageMax);
        else if (d.pageMin == 0 && d.pageMax == 1)
            std::snprintf(range, sizeof range, "0 or 1");
        else
            std::snprintf(range, sizeof range, "%ld to %ld", long(d.pageMin), long(d.pageMax));
        // The widths match the header's columns, so changing one means changing the other. The
        // description is appended separately, as line has no room for a long one.
        std::snprintf(line, sizeof line, "%-17s %-8s %-15s %-8g ", d.key,
                      d.type == SettingType::Real ? "real" : "integer", range, d.defaultValue);
        out += line;
        out += d.description;
        out += "\n";
    }
    out += "Values outside a range are refused with --set and warned about in a preset.\n";
    return out;
}

std::string RunSettings::text() const {
    const auto table = settingsTable();
    std::string out;
    for (std::size_t i = 0; i < table.size(); ++i)
        if (values_[i]) out += settingsEntry(table[i].key, *values_[i]);
    return out;
}

// Follows the order of scriptingOrder, not the table's, and gives script codes instead of keys.
// Every name in that order must be in the table, since d is used untested.
DescriptorValues RunSettings::descriptor() const {
    const auto table = settingsTable();
    DescriptorValues out;
    for (const char* key : scriptingOrder()) {
        const SettingDef* d = findSetting(key);
        const auto& v = values_[std::size_t(d - table.data())];
        if (v) out.emplace_back(d->scriptCode, *v);
    }
    return out;
}

// The reverse of descriptor(), but in table order. Codes the table lacks are left out, and of two
// values with the same code the first counts.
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

}  // namespace hostsettings
