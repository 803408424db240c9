// Keyed settings held as one text of "key=value;" lines. The typed operations are built
// here on top of the two string operations that a concrete store supplies.
#pragma once

#include <cstddef>
#include <cstdint>

class SettingsStore {
public:
    virtual ~SettingsStore() = default;
    virtual std::uint32_t length() const = 0;
    virtual void setText(const char* text) = 0;
    virtual void getText(char* buffer, std::size_t size) const = 0;
    // 1 if an entry was replaced, 0 if one was appended or nothing changed.
    virtual int setString(const char* key, const char* value) = 0;
    // 1 if found; out must hold maximum + 1 bytes. A missing key with a default stores it.
    virtual int getString(const char* key, char* out, int maximum, const char* defaultText) = 0;
    virtual int setInt(const char* key, std::int32_t value);
    virtual int getInt(const char* key, std::int32_t& out, std::int32_t defaultValue);
    virtual int setDouble(const char* key, double value);
    virtual int getDouble(const char* key, double& out, double defaultValue);
    virtual int loadFile(const char* path) = 0;
    virtual int saveFile(const char* path) = 0;
};
