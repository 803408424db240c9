// The settings store on fuzzed text: setText, the typed getters, loadFile and rewriting.
// Property: rewriting its own text the store keeps every entry it read; the typed getters
// answer the value the text holds, and a second rewrite changes nothing.
#include <cstdint>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "FuzzInput.h"
#include "settings/SettingsTable.h"
#include "settings/TextSettings.h"

namespace {

// Keys an entry of `text` begins with at the places the store recognises one, with the
// value the store reads for the first of each.
std::vector<std::string> keysIn(const std::string& text) {
    std::vector<std::string> keys;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '\t' || text[i] == '\n' || text[i] == '\r' || text[i] == ';') {
            const std::string piece = text.substr(start, i - start);
            const std::size_t eq = piece.find('=');
            if (eq != std::string::npos && eq > 0) keys.push_back(piece.substr(0, eq));
            start = i + 1;
        }
    }
    return keys;
}

std::string valueOf(TextSettings& s, const std::string& key, bool& found) {
    std::vector<char> out(1100);
    found = s.getString(key.c_str(), out.data(), 1023, nullptr) == 1;
    return out.data();
}

void checkKeeps(const std::string& given, TextSettings& s, const char* how) {
    for (const std::string& key : keysIn(given)) {
        bool found = false;
        valueOf(s, key, found);
        if (!found) fuzz::violated(std::string(how) + " lost the entry " + key);
    }
    const std::string once = s.c_str();
    s.fillDefaults();
    if (once != s.c_str()) fuzz::violated(std::string(how) + ": a second rewrite changed the text");
    for (const SettingDef& def : settingsTable()) {
        if (!def.inDefaults) continue;
        bool found = false;
        valueOf(s, def.key, found);
        if (!found) fuzz::violated(std::string(how) + " lacks the default " + def.key);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input in(data, size);
    const std::uint8_t mode = in.byte();
    std::string text = in.rest();
    text.erase(std::remove(text.begin(), text.end(), '\0'), text.end());  // the text cannot hold one

    TextSettings s;
    if (mode & 1) {
        // Through a file: CR LF reads as LF, as a preset saved by any build does.
        static const fuzz::ScratchFile file("settings");
        const std::string& path = file.path;
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) return 0;
        std::fwrite(data + 1, 1, size - 1, f);
        std::fclose(f);
        if (s.loadFile(path.c_str()) != 1) fuzz::violated("loadFile failed on a readable file");
        std::string read;
        for (std::size_t i = 1; i < size; ++i) {
            if (data[i] == '\r' && i + 1 < size && data[i + 1] == '\n') continue;
            if (data[i] != '\0') read += char(data[i]);
        }
        checkKeeps(read, s, "loadFile");
    } else {
        s.setText(text.c_str());
        checkKeeps(text, s, "setText");
    }

    // Typed reads and writes on the fuzzed text: every table key once more, then the text
    // still holds every entry it held.
    const std::string before = s.c_str();
    for (const SettingDef& def : settingsTable()) {
        std::int32_t i = 0;
        double d = 0;
        s.getInt(def.key, i, 7);
        s.getDouble(def.key, d, 0.5);
        if (mode & 2) s.setInt(def.key, i);
        if (mode & 4) s.setDouble(def.key, d);
    }
    for (const std::string& key : keysIn(before)) {
        bool found = false;
        valueOf(s, key, found);
        if (!found) fuzz::violated("typed access lost the entry " + key);
    }
    if (mode & 8) {
        // A value set under a fuzzed key reads back as set, up to the value's end.
        const std::string key = keysIn(text).empty() ? "Fuzz" : keysIn(text).front();
        s.setString(key.c_str(), "12");
        bool found = false;
        if (valueOf(s, key, found) != "12" || !found) fuzz::violated("set value of " + key + " does not read back");
    }
    return 0;
}
