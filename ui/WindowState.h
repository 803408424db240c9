// The window-state file beside the module: where the dialog and the presets window were, and
// whether the presets window was shown. 36 bytes of 32-bit little-endian integers: dialog
// rectangle (left, top, right, bottom), presets visible flag, presets rectangle. A short file
// gives what it holds: 16 bytes move the dialog only, 20 add the flag.
#pragma once

#include <cstdint>
#include <string>

struct WindowRect {
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// Only such a rectangle says where a window was: an inverted or empty one says nothing.
inline bool hasPositiveSize(const WindowRect& r) { return r.right > r.left && r.bottom > r.top; }

struct WindowState {
    bool hasDialog = false;
    WindowRect dialog;
    std::int32_t presetsVisible = 0;  // 0 also when the file stops before the flag
    bool hasPresets = false;
    WindowRect presets;
};

// The path of the file, or empty when it would not fit the 260-byte path the file is
// kept under (such a folder is skipped rather than truncated).
std::string windowStatePath(const std::string& folder);

// Reads what the file holds; false when it cannot be opened.
bool readWindowState(const std::string& path, WindowState& state);
// Writes all 36 bytes, creating or emptying the file; false when it cannot be written.
bool writeWindowState(const std::string& path, const WindowRect& dialog, std::int32_t presetsVisible,
                      const WindowRect& presets);
