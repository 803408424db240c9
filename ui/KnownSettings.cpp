/*
 * Rebuilds a settings text from lookups of the table's keys and puts the result back in the store.
 */
#include "ui/KnownSettings.h"

#include <vector>

#include "settings/SettingsEntries.h"
#include "settings/SettingsStore.h"
#include "settings/SettingsTable.h"
#include "settings/SettingsText.h"

namespace ui {

std::string knownEntries(const char* text) {
    std::string known;
    if (!text) return known;
    // Walking the table, not the text, is what leaves out unknown keys and repeated entries.
    for (const SettingDef& def : settingsTable()) {
        const char* value = settingstext::findValue(text, def.key);
        if (value) known += settingsEntry(def.key, std::string_view(value, settingstext::valueLength(value)));
    }
    return known;
}

void keepKnownEntries(SettingsStore& settings) {
    // The extra byte is for the terminating zero, so a length of 0 still gives a one-byte buffer.
    std::vector<char> text(std::size_t(settings.length()) + 1, '\0');
    settings.getText(text.data(), text.size());
    settings.setText(knownEntries(text.data()).c_str());
}

}  // namespace ui
