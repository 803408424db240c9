// Writes the settings table as JSON, so that the resource check reads the terminology the
// module was built with from the table itself instead of from its source text:
//   {"settings": [{"key", "type", "default", "code", "pageMin", "pageMax", "inDefaults"}...],
//    "scripting": [key...], "terminology": [key...]}
// Codes are the four characters, first character first. Usage: settings_table_json [FILE]
// (standard output without FILE).
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

#include "settings/SettingsTable.h"

namespace {

std::string quoted(const char* text) {
    std::string out = "\"";
    for (const char* p = text; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

std::string codeText(std::uint32_t code) {
    const char chars[5] = {char(code >> 24), char(code >> 16), char(code >> 8), char(code), '\0'};
    return quoted(chars);
}

// Shortest text that reads back as the same double.
std::string number(double value) {
    char buf[32];
    return std::string(buf, std::to_chars(buf, buf + sizeof buf, value).ptr);
}

std::string keyList(std::span<const char* const> keys) {
    std::string out = "[";
    for (std::size_t i = 0; i < keys.size(); ++i) out += (i ? ", " : "") + quoted(keys[i]);
    return out + "]";
}

}  // namespace

int main(int argc, char** argv) {
    std::string json = "{\n  \"settings\": [\n";
    const auto table = settingsTable();
    for (std::size_t i = 0; i < table.size(); ++i) {
        const SettingDef& d = table[i];
        json += "    {\"key\": " + quoted(d.key) +
                ", \"type\": " + (d.type == SettingType::Real ? "\"real\"" : "\"integer\"") +
                ", \"default\": " + number(d.defaultValue) + ", \"code\": " + codeText(d.scriptCode) +
                ", \"pageMin\": " + number(d.pageMin) + ", \"pageMax\": " + number(d.pageMax) +
                ", \"inDefaults\": " + (d.inDefaults ? "true" : "false") + "}" + (i + 1 < table.size() ? "," : "") +
                "\n";
    }
    json += "  ],\n  \"scripting\": " + keyList(scriptingOrder()) +
            ",\n  \"terminology\": " + keyList(terminologyOrder()) + "\n}\n";

    std::FILE* out = argc > 1 ? std::fopen(argv[1], "wb") : stdout;
    if (!out) {
        std::fprintf(stderr, "settings_table_json: cannot write %s\n", argv[1]);
        return 1;
    }
    const bool written = std::fwrite(json.data(), 1, json.size(), out) == json.size();
    const bool closed = (out == stdout ? std::fflush(out) : std::fclose(out)) == 0;
    return written && closed ? 0 : 1;
}
