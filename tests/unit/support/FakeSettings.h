// The one fake settings store of the unit tests. Typed reads and writes go to numbers, so
// that a test can hand a filter values no settings text holds (NaN, the ends of the integer
// range); a typed read of a missing key answers its default and stores nothing. The string
// operations keep plain (key, text) entries in the order stored, so the tests see exactly
// what the scripting code stored; a string read of a missing key with a default stores it,
// as the real store does.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "settings/SettingsStore.h"

namespace support {

class FakeSettings : public SettingsStore {
public:
    std::map<std::string, double> values;
    std::vector<std::pair<std::string, std::string>> entries;

    FakeSettings() = default;
    FakeSettings(std::initializer_list<std::pair<const std::string, double>> init) : values(init) {}

    void set(const std::string& key, double value) { values[key] = value; }
    const std::string* find(const std::string& key) const {
        for (const auto& e : entries)
            if (e.first == key) return &e.second;
        return nullptr;
    }

    std::uint32_t length() const override { return 0; }
    void setText(const char*) override {}
    void getText(char* buffer, std::size_t size) const override {
        if (size) buffer[0] = '\0';
    }
    int setString(const char* key, const char* value) override {
        if (!key || !value) return 0;
        for (auto& e : entries)
            if (e.first == key) {
                e.second = value;
                return 1;
            }
        entries.emplace_back(key, value);
        return 0;
    }
    int getString(const char* key, char* out, int maximum, const char* defaultText) override {
        const std::string* found = find(key);
        if (!found && defaultText) setString(key, defaultText);
        const std::string v = std::string(found         ? *found
                                          : defaultText ? defaultText
                                                        : "")
                                  .substr(0, std::size_t(maximum));
        std::memcpy(out, v.c_str(), v.size() + 1);
        return found != nullptr;
    }
    int setInt(const char* key, std::int32_t value) override {
        set(key, value);
        return 0;
    }
    int getInt(const char* key, std::int32_t& out, std::int32_t defaultValue) override {
        auto it = values.find(key);
        out = it != values.end() ? static_cast<std::int32_t>(it->second) : defaultValue;
        return it != values.end();
    }
    int setDouble(const char* key, double value) override {
        set(key, value);
        return 0;
    }
    int getDouble(const char* key, double& out, double defaultValue) override {
        auto it = values.find(key);
        out = it != values.end() ? it->second : defaultValue;
        return it != values.end();
    }
    int loadFile(const char*) override { return 0; }
    int saveFile(const char*) override { return 0; }
};

}  // namespace support
