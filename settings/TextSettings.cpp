#include "settings/TextSettings.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <string>

#include "settings/SettingsEntries.h"
#include "settings/SettingsTable.h"
#include "settings/SettingsText.h"

namespace {

// Longest value a read hands out, whatever the caller's buffer.
constexpr int maximumValue = 1023;

using settingstext::endsValue;
using settingstext::valueLength;

// Copies a value, at most maximum characters, and terminates it.
void copyValue(char* out, const char* value, int maximum) {
    if (!out) return;
    const std::size_t n = std::min<std::size_t>(valueLength(value), std::min(std::max(maximum, 0), maximumValue));
    std::memcpy(out, value, n);
    out[n] = '\0';
}

// Capacity after growing in steps of growthStep from capacity until needed bytes fit.
std::size_t steppedCapacity(std::size_t capacity, std::size_t needed) {
    if (needed <= capacity) return capacity;
    const std::size_t steps = (needed - capacity + TextSettings::growthStep - 1) / TextSettings::growthStep;
    return capacity + steps * TextSettings::growthStep;
}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace

TextSettings::TextSettings() : text_(new char[initialCapacity]()), capacity_(initialCapacity) { fillDefaults(); }

TextSettings::~TextSettings() = default;

std::uint32_t TextSettings::length() const { return std::uint32_t(std::strlen(text_.get())); }

void TextSettings::reserve(std::size_t needed, std::size_t grownCapacity) {
    if (needed <= capacity_) return;
    const std::size_t newCapacity = std::max(needed, grownCapacity);
    if (newCapacity > std::numeric_limits<std::uint32_t>::max()) throw std::bad_alloc();
    std::unique_ptr<char[]> grown(new char[newCapacity]());
    std::memcpy(grown.get(), text_.get(), std::strlen(text_.get()) + 1);
    text_ = std::move(grown);
    capacity_ = std::uint32_t(newCapacity);
}

void TextSettings::setText(const char* text) {
    if (!text) return;  // nothing to take: the text stays as it is
    const std::size_t len = std::strlen(text);
    if (len >= capacity_) {
        if (len + growthStep > std::numeric_limits<std::uint32_t>::max()) throw std::bad_alloc();
        std::unique_ptr<char[]> replaced(new char[len + growthStep]());
        std::memcpy(replaced.get(), text, len + 1);
        text_ = std::move(replaced);
        capacity_ = std::uint32_t(len + growthStep);
    } else {
        std::memmove(text_.get(), text, len + 1);
    }
    fillDefaults();
}

void TextSettings::getText(char* buffer, std::size_t size) const {
    if (!buffer || size == 0) return;
    const std::size_t n = std::min<std::size_t>(std::strlen(text_.get()), size - 1);
    std::memcpy(buffer, text_.get(), n);
    buffer[n] = '\0';
}

char* TextSettings::findValue(const char* key) const {
    return const_cast<char*>(settingstext::findValue(text_.get(), key));
}

int TextSettings::setString(const char* keyText, const char* valueText) {
    if (!keyText || !valueText) return 0;
    // Own copies: either may point into the text, which can move when it grows.
    const std::string key(keyText), value(valueText);
    const std::size_t len = length();
    const std::size_t grown = std::size_t(capacity_) + key.size() + 1 + value.size() + growthStep;

    if (const char* found = findValue(key.c_str())) {
        const std::size_t start = std::size_t(found - text_.get());
        const std::size_t oldLength = valueLength(found);
        // An entry that lacked its ';' gets one: it is the entry's end from now on.
        const std::string replacement = found[oldLength] == ';' ? value : value + ";";
        reserve(len - oldLength + replacement.size() + 1, grown);
        char* const t = text_.get();
        std::memmove(t + start + replacement.size(), t + start + oldLength, len - start - oldLength + 1);
        std::memcpy(t + start, replacement.data(), replacement.size());
        return 1;
    }

    // After a last line that does not end, the new entry starts a line of its own.
    const bool open = len > 0 && !endsValue(text_[len - 1]);
    const std::string entry = (open ? "\n" : "") + settingsEntry(key, value);
    reserve(len + entry.size() + 1, grown);
    std::memcpy(text_.get() + len, entry.c_str(), entry.size() + 1);
    return 0;
}

int TextSettings::getString(const char* key, char* out, int maximum, const char* defaultText) {
    if (key) {
        if (const char* found = findValue(key)) {
            copyValue(out, found, maximum);
            return 1;
        }
    }
    if (!defaultText) return 0;
    const std::string fallback(defaultText);  // may point into the text, which can move
    setString(key, fallback.c_str());
    copyValue(out, fallback.c_str(), maximum);
    return 0;
}

void TextSettings::fillDefaults() {
    for (const SettingDef& def : settingsTable()) {
        if (!def.inDefaults) continue;
        if (def.type == SettingType::Integer) {
            std::int32_t value = 0;
            getInt(def.key, value, std::int32_t(def.defaultValue));
            setInt(def.key, value);
        } else {
            double value = 0;
            getDouble(def.key, value, def.defaultValue);
            setDouble(def.key, value);
        }
    }
}

// Text mode by hand, the same on every build: a carriage return and line feed pair reads as
// one line feed. A zero byte cannot live in the text and is dropped. A file that fails
// while being read leaves the text as it was.
int TextSettings::loadFile(const char* path) {
    if (!path) return 0;
    File file(std::fopen(path, "rb"));
    if (!file) return 0;

    std::string read;
    for (int c = std::getc(file.get()); c != EOF; c = std::getc(file.get())) {
        if (c == '\r') {
            const int next = std::getc(file.get());
            if (next == '\n') {
                read += '\n';
                continue;
            }
            read += '\r';
            if (next == EOF) break;
            c = next;
            if (c == '\r') {  // may start a pair itself
                std::ungetc(c, file.get());
                continue;
            }
        }
        if (c != '\0') read += char(c);
    }
    if (std::ferror(file.get())) return 0;
    file.reset();

    const std::size_t newCapacity = steppedCapacity(capacity_, read.size() + 1);
    if (newCapacity > std::numeric_limits<std::uint32_t>::max()) throw std::bad_alloc();
    if (newCapacity != capacity_) {
        text_.reset(new char[newCapacity]());
        capacity_ = std::uint32_t(newCapacity);
    }
    std::memcpy(text_.get(), read.c_str(), read.size() + 1);
    fillDefaults();
    return 1;
}

// Every line feed goes out as carriage return and line feed on every build, so a preset
// file is the same bytes whichever build wrote it and reads back the same in both.
int TextSettings::saveFile(const char* path) {
    if (!path) return 0;
    File file(std::fopen(path, "wb"));
    if (!file) return 0;
    std::string out;
    for (const char* p = text_.get(); *p != '\0'; ++p) {
        if (*p == '\n') out += '\r';
        out += *p;
    }
    const bool written = std::fwrite(out.data(), 1, out.size(), file.get()) == out.size();
    const bool closed = std::fclose(file.release()) == 0;
    return written && closed ? 1 : 0;
}
