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

namespace cli {

class SettingsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Key code and text value, as they go into a scripting descriptor.
using DescriptorValues = std::vector<std::pair<std::uint32_t, std::string>>;

class RunSettings {
public:
    // Throws SettingsError naming the preset file or the --set argument and the reason.
    static RunSettings assemble(const std::optional<std::string>& presetPath, const std::vector<std::string>& sets);

    // Settings text "key=value;" plus a line feed per entry, in the table's order; keys
    // outside the defaults appear once something set them.
    std::string text() const;
    // Every key that has a value, in the scripting order.
    DescriptorValues descriptor() const;
    // The --set arguments, to hand on to a batch child unchanged.
    const std::vector<std::string>& setArguments() const { return sets_; }

private:
    std::vector<std::optional<std::string>> values_;  // aligned with settingsTable()
    std::vector<std::string> sets_;
};

// The value of `key` in a settings text by the store's rule (the key begins the text or
// follows a tab, line feed, carriage return or ';'); nullopt when absent.
std::optional<std::string> findEntry(const std::string& text, const std::string& key);

// What the module recorded, as settings text: every recorded key of the table, in the
// table's order.
std::string recordedText(const DescriptorValues& recorded);

}  // namespace cli
