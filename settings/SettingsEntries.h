// The one reader of settings text: where an entry's value starts and where it ends. The store
// and every host that reads presets (the command line, GIMP) find values by these rules, so a
// preset means the same to all of them.
//   - A key is recognised at the start of the text or after a tab, line break or ';'.
//   - A value ends at its ';', and also at a line break, so that a line whose ';' is missing
//     never swallows the entries on the lines after it.
//   - A tab ends a value only where an entry (a key and its '=') follows it: rewriting the
//     value must not take that entry with it, while a tab inside a value ("Gamma= \t-12")
//     stays part of it.
#pragma once

#include <cstddef>
#include <cstring>

namespace settingstext {

// A settings text is a few kilobytes; a preset file larger than this is not one, and no
// reader takes it (the command line refuses it, the presets window does not apply it).
constexpr std::size_t maximumPresetBytes = std::size_t(1) << 20;

inline bool precedesEntry(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ';'; }

inline bool endsValue(char c) { return c == ';' || c == '\n' || c == '\r'; }

// Whether an entry begins at text: a key (no separator in it) and its '='.
inline bool beginsEntry(const char* text) {
    for (; *text != '\0' && !precedesEntry(*text); ++text)
        if (*text == '=') return true;
    return false;
}

// Characters of the value that starts at value.
inline std::size_t valueLength(const char* value) {
    std::size_t n = 0;
    while (value[n] != '\0' && !endsValue(value[n]) && !(value[n] == '\t' && beginsEntry(value + n + 1))) ++n;
    return n;
}

// Start of the value of key's first entry in text, or null.
inline const char* findValue(const char* text, const char* key) {
    const std::size_t keyLength = std::strlen(key);
    if (keyLength == 0) return nullptr;
    for (const char* p = text; *p != '\0' && (p = std::strstr(p, key)) != nullptr; ++p) {
        if (p[keyLength] != '=') continue;
        if (p != text && !precedesEntry(p[-1])) continue;
        return p + keyLength + 1;
    }
    return nullptr;
}

}  // namespace settingstext
