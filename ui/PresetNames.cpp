/*
 * Turns a typed preset name into a file path and a file name back into a display name. A path is
 * built after the name passes the safety test and the total length fits; an empty string reports
 * either refusal.
 */
#include "ui/PresetNames.h"

#include <array>
#include <cctype>

namespace ui {

namespace {

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    // The casts matter: toupper is undefined for negative values, which accented characters have
    // where char is signed.
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// The system opens a device for these whatever follows a dot and whatever blanks end them:
// "nul.x.ldp" is the null device, not a file.
bool isDeviceName(std::string_view name) {
    // Without a dot, find returns npos and the whole name is taken. "com1 .x" is cut to "com1 "
    // and then to "com1", which is a device.
    std::string_view base = name.substr(0, name.find('.'));
    while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
    static constexpr std::array<std::string_view, 6> plain{"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    for (auto device : plain)
        if (equalsIgnoringCase(base, device)) return true;
    // Numbered devices have exactly one digit, so "COM10" with its five characters passes as an
    // ordinary name.
    if (base.size() != 4) return false;
    const std::string_view stem = base.substr(0, 3);
    if (!equalsIgnoringCase(stem, "COM") && !equalsIgnoringCase(stem, "LPT")) return false;
    // Digits 1 to 9, and the superscripts 1, 2, 3 of the Western code page.
    const unsigned char digit = static_cast<unsigned char>(base[3]);
    return (digit >= '1' && digit <= '9') || digit == 0xB9 || digit == 0xB2 || digit == 0xB3;
}

}  // namespace

bool isSafePresetName(std::string_view name) {
    // The empty name has to leave here, because back() below needs at least one character.
    if (name.empty() || name == "." || name == "..") return false;
    if (name.find_first_of("\\/:") != std::string_view::npos) return false;
    if (name.back() == '.' || name.back() == ' ') return false;
    return !isDeviceName(name);
}

std::string presetFilePath(std::string_view folder, std::string_view name) {
    if (!isSafePresetName(name)) return {};
    // With ".ldp" taking 4, a folder of 240 characters leaves room for a name of 15; one of 16 is
    // refused.
    if (folder.size() + name.size() + presetExtension.size() > maxPresetPath) return {};
    std::string path;
    path.reserve(folder.size() + name.size() + presetExtension.size());
    path.append(folder).append(name).append(presetExtension);
    return path;
}

std::string presetDisplayName(std::string_view fileName) {
    // "Warm.ldp" gives "Warm"; a name shorter than four characters gives an empty string instead
    // of wrapping the subtraction.
    return std::string(fileName.substr(0, fileName.size() >= 4 ? fileName.size() - 4 : 0));
}

}  // namespace ui
