// The settings store of this filter: one zero-terminated text of "key=value;" lines, created
// with every default and saved to disk unchanged as a preset file.
#pragma once

#include <cstdint>
#include <memory>

#include "settings/SettingsStore.h"

class TextSettings : public SettingsStore {
public:
    static constexpr std::uint32_t initialCapacity = 1024;
    static constexpr std::uint32_t growthStep = 1024;

    TextSettings();  // holds every default
    TextSettings(const TextSettings&) = delete;
    TextSettings& operator=(const TextSettings&) = delete;

    ~TextSettings() override;
    std::uint32_t length() const override;
    void setText(const char* text) override;
    void getText(char* buffer, std::size_t size) const override;
    int setString(const char* key, const char* value) override;
    int getString(const char* key, char* out, int maximum, const char* defaultText) override;
    int loadFile(const char* path) override;
    int saveFile(const char* path) override;

    // Appends every missing default key and rewrites the present ones in canonical form.
    void fillDefaults();

    const char* c_str() const { return text_.get(); }
    std::uint32_t capacity() const { return capacity_; }

private:
    // Start of the value of the first entry of key, or null.
    char* findValue(const char* key) const;
    // Makes the buffer hold at least needed bytes; the text is kept.
    void reserve(std::size_t needed, std::size_t grownCapacity);

    std::unique_ptr<char[]> text_;
    std::uint32_t capacity_ = 0;
};
