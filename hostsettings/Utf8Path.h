// File names are UTF-8 strings throughout the hosts (presets here, every file in cli/). std::filesystem reads a plain
// narrow string in the system's own narrow encoding, which on Windows is not UTF-8 (the library does not follow the
// process's code page), so every name goes in and out through these two.
#pragma once

#include <filesystem>
#include <string>

namespace hostsettings {

inline std::filesystem::path utf8Path(const std::string& name) {
    return std::filesystem::path(std::u8string(name.begin(), name.end()));
}

inline std::string utf8String(const std::filesystem::path& path) {
    const std::u8string name = path.u8string();
    return std::string(name.begin(), name.end());
}

}  // namespace hostsettings
