// A settings text reduced to the keys of the settings table. A preset may hold anything; the
// text the dialog works on is stored, searched and recorded on every change, so what no
// part of the filter reads is dropped when a preset is applied rather than carried along.
#pragma once

#include <string>

class SettingsStore;

namespace ui {

// Each key of the table that text holds, with the value the store would read for it (its
// first entry), one entry a line in the table's order.
std::string knownEntries(const char* text);
// The store's text replaced by its known entries (the defaults fill in what is missing).
void keepKnownEntries(SettingsStore& settings);

}  // namespace ui
