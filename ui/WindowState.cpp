/*
 * Saves and restores window placement as nine consecutive 32-bit integers. Reading takes them in
 * order and stops at the first incomplete part, so the has flags tell a caller which rectangles
 * are usable.
 */
#include "ui/WindowState.h"

#include <array>
#include <cstdio>
#include <memory>

namespace {

constexpr std::size_t maximumPath = 259;  // characters, before the terminator

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Bytes are widened to unsigned before shifting, so a high top byte never shifts into a sign bit;
// four FF bytes give -1.
std::int32_t readLittle(const unsigned char* p) {
    return std::int32_t(std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
                        std::uint32_t(p[3]) << 24);
}

void putLittle(unsigned char* p, std::int32_t value) {
    const auto v = std::uint32_t(value);
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

// A partial read leaves r untouched.
bool readRect(std::FILE* f, WindowRect& r) {
    unsigned char bytes[16];
    if (std::fread(bytes, 1, sizeof bytes, f) != sizeof bytes) return false;
    r = {readLittle(bytes), readLittle(bytes + 4), readLittle(bytes + 8), readLittle(bytes + 12)};
    return true;
}

}  // namespace

// The folder must end in its separator, as the name is simply appended. The name has 13
// characters, so a folder of 246 still fits.
std::string windowStatePath(const std::string& folder) {
    std::string path = folder + "lumadrift.cfg";
    if (path.size() > maximumPath) return {};
    return path;
}

bool readWindowState(const std::string& path, WindowState& state) {
    // Reset first, so a failed open leaves defaults rather than old values.
    state = WindowState{};
    if (path.empty()) return false;
    File f(std::fopen(path.c_str(), "rb"));
    if (!f) return false;
    state.hasDialog = readRect(f.get(), state.dialog);
    unsigned char flag[4];
    if (state.hasDialog && std::fread(flag, 1, sizeof flag, f.get()) == sizeof flag) {
        state.presetsVisible = readLittle(flag);
        state.hasPresets = readRect(f.get(), state.presets);
    }
    // True even for an empty file; hasDialog tells whether anything was read.
    return true;
}

bool writeWindowState(const std::string& path, const WindowRect& dialog, std::int32_t presetsVisible,
                      const WindowRect& presets) {
    if (path.empty()) return false;
    std::array<unsigned char, 36> bytes{};
    const std::int32_t values[9] = {dialog.left,  dialog.top,  dialog.right,  dialog.bottom, presetsVisible,
                                    presets.left, presets.top, presets.right, presets.bottom};
    for (int i = 0; i < 9; ++i) putLittle(bytes.data() + 4 * i, values[i]);
    File f(std::fopen(path.c_str(), "wb"));
    if (!f) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f.get()) == bytes.size();
    // Closing flushes buffered data, so its result counts too. release keeps the deleter from
    // closing twice, and fclose stands first so that it runs even after a short write.
    return std::fclose(f.release()) == 0 && written;
}
