// The settings of a run: the defaults, overlaid by a preset file (the settings text the
// presets window saves), then by each --set in order. Values are kept exactly as typed;
// they reach the module as the descriptor's text values and the module brings them into
// its own form.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace hostsettings {

class SettingsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Key code and text value, as they go into a scripting descriptor.
using DescriptorValues = std::vector<std::pair<std::uint32_t, std::string>>;

// One source of settings on the command line: a --preset file or a --set Key=Value.
struct SettingsStep {
    bool preset = false;
    std::string text;  // the path or the Key=Value
};
using SettingsSteps = std::vector<SettingsStep>;

class RunSettings {
public:
    // Throws SettingsError naming the preset file or the --set argument and the reason.
    static RunSettings assemble(const std::optional<std::string>& presetPath, const std::vector<std::string>& sets);
    // The steps in order, later ones winning. A --set outside its key's range is refused;
    // a preset's unknown key or a value outside its range or unreadable is taken as the
    // module would (the filter accepts any value) with one line for *warnings each.
    static RunSettings assemble(const SettingsSteps& steps, std::vector<std::string>* warnings);

    // Settings text "key=value;" plus a line feed per entry, in the table's order; keys
    // outside the defaults appear once something set them.
    std::string text() const;
    // Every key that has a value, in the scripting order.
    DescriptorValues descriptor() const;

private:
    std::vector<std::optional<std::string>> values_;  // aligned with settingsTable()
};

// The table for a user: every key with its type, range, default and what it does.
std::string settingsListText();

// The value of `key` in a settings text, found and ended by the store's own rules
// (settings/SettingsEntries.h); nullopt when absent.
std::optional<std::string> findEntry(const std::string& text, const std::string& key);

// What the module recorded, as settings text: every recorded key of the table, in the
// table's order.
std::string recordedText(const DescriptorValues& recorded);

}  // namespace hostsettings
