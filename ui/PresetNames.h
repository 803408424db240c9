// Preset names and the files they live in: a preset is the file preset folder + name +
// ".ldp". A name is taken as typed, except where it would put the file somewhere else than
// the preset folder or name a device instead of a file; those are refused like a name the
// system cannot write, as is a path longer than the system's 259 characters.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ui {

// The longest path the presets handle, without its terminator.
constexpr std::size_t maxPresetPath = 259;
constexpr std::string_view presetExtension = ".ldp";

// False for a name with a path separator or a colon (drive or stream), for "." and "..",
// for a name ending in a dot or a space, and for a device name (CON, NUL, COM1 ...).
bool isSafePresetName(std::string_view name);

// folder + name + ".ldp"; empty when the name is refused or the path would be too long.
std::string presetFilePath(std::string_view folder, std::string_view name);

// The name a listed file shows: its file name without the last four characters.
std::string presetDisplayName(std::string_view fileName);

}  // namespace ui
