// The window-state file: 36 bytes written, and whatever a shorter file holds read back.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "ui/WindowState.h"

namespace {

// Checks the window-state file byte by byte and at each length where one more part becomes
// readable. The layout is four 32-bit numbers for the dialog, one for the presets flag and four
// for the presets window, so the parts end at bytes 16, 20 and 36. Each test writes its own file
// in the temporary folder, reads it into a fresh WindowState and removes it.
std::string tempPath(const char* name) { return testing::TempDir() + name; }

std::string readAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

TEST(WindowState, WritesThirtySixLittleEndianBytesAndReadsThemBack) {
    const std::string path = tempPath("state-36.cfg");
    ASSERT_TRUE(writeWindowState(path, {10, 20, 802, 563}, 1, {-300, 5, -100, 400}));
    const std::string bytes = readAll(path);
    ASSERT_EQ(bytes.size(), 36u);
    // The explicit length is needed because the literal holds zero bytes, at the first of which a
    // plain conversion would stop.
    EXPECT_EQ(bytes.substr(0, 8), std::string("\x0a\0\0\0\x14\0\0\0", 8));
    // The presets start at byte 20, after 16 bytes of dialog and 4 of flag; -300 is 0xFFFFFED4,
    // stored lowest byte first.
    EXPECT_EQ(bytes.substr(20, 4), std::string("\xd4\xfe\xff\xff", 4));  // -300
    WindowState s;
    ASSERT_TRUE(readWindowState(path, s));
    EXPECT_TRUE(s.hasDialog);
    EXPECT_EQ(s.dialog.right, 802);
    EXPECT_EQ(s.presetsVisible, 1);
    EXPECT_TRUE(s.hasPresets);
    EXPECT_EQ(s.presets.left, -300);
    EXPECT_EQ(s.presets.bottom, 400);
    std::remove(path.c_str());
}

// A part counts only when complete: 19 bytes give the dialog but leave the flag at 0. A short or
// empty file is still a successful read, and bytes past 36 are ignored.
TEST(WindowState, ShortFilesGiveWhatTheyHold) {
    const std::string full = std::string("\x01\0\0\0\x02\0\0\0\x03\0\0\0\x04\0\0\0", 16) +
                             std::string("\x07\0\0\0", 4) + std::string(16, '\x05');
    struct Case {
        std::size_t bytes;
        bool dialog;
        int flag;
        bool presets;
    } cases[] = {{0, false, 0, false}, {15, false, 0, false}, {16, true, 0, false}, {19, true, 0, false},
                 {20, true, 7, false}, {35, true, 7, false},  {36, true, 7, true},  {40, true, 7, true}};
    for (const auto& c : cases) {
        const std::string path = tempPath("state-short.cfg");
        {
            // The inner block closes the stream, so the bytes are on file before the read.
            std::ofstream f(path, std::ios::binary);
            f << full.substr(0, c.bytes) << std::string(c.bytes > 36 ? c.bytes - 36 : 0, '\x09');
        }
        WindowState s;
        ASSERT_TRUE(readWindowState(path, s)) << c.bytes;
        EXPECT_EQ(s.hasDialog, c.dialog) << c.bytes;
        EXPECT_EQ(s.presetsVisible, c.flag) << c.bytes;
        EXPECT_EQ(s.hasPresets, c.presets) << c.bytes;
        if (c.dialog) EXPECT_EQ(s.dialog.bottom, 4) << c.bytes;
        std::remove(path.c_str());
    }
}

TEST(WindowState, MissingFileAndTooLongFolder) {
    WindowState s;
    EXPECT_FALSE(readWindowState(tempPath("no-such-state.cfg"), s));
    EXPECT_FALSE(s.hasDialog);
    // 259 characters fit the path buffer, 260 do not: such a folder is skipped, not cut.
    const std::string name = "lumadrift.cfg";
    // The name has 13 characters, so a folder of 246 gives exactly 259: the folder is joined as
    // passed, with no separator added.
    EXPECT_EQ(windowStatePath(std::string(259 - name.size(), 'a')).size(), 259u);
    EXPECT_TRUE(windowStatePath(std::string(260 - name.size(), 'a')).empty());
    EXPECT_FALSE(readWindowState("", s));
    EXPECT_FALSE(writeWindowState("", {}, 0, {}));
}

}  // namespace
