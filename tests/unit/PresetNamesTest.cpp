// Which preset names become files in the preset folder, and the names listed files show.
#include <gtest/gtest.h>

#include <string>

#include "ui/PresetNames.h"

namespace {

// Checks how a typed name becomes a preset path and how a listed file name becomes a name again. A
// name fails when it is empty, holds a slash, backslash or colon, ends in a dot or space, or is a
// device name in either case, even with an extension. The path function applies the same refusal
// and answers with an empty string.
TEST(PresetNames, NamesAreTakenAsTypedUnlessTheyLeaveTheFolderOrNameADevice) {
    struct Case {
        const char* name;
        bool safe;
    } cases[] = {
        {"Portrait", true},  {"beach", true},   {"a.b", true},       {" lead", true},   {"x..y", true},
        {"CONSOLE", true},   {"COM0", true},    {"COM10", true},     {"nullish", true}, {"LPT", true},
        {"sunny day", true}, {"ümlaut", true},  {"", false},         {".", false},      {"..", false},
        {"a\\b", false},     {"..\\up", false}, {"a/b", false},      {"C:x", false},    {"x:stream", false},
        {"ends.", false},    {"ends ", false},  {"CON", false},      {"con", false},    {"Nul", false},
        {"nul.txt", false},  {"NUL .x", false}, {"PRN", false},      {"AUX", false},    {"COM1", false},
        {"com9", false},     {"LPT1", false},   {"lpt9.old", false}, {"CONIN$", false}, {"conout$", false},
        {"COM\xB9", false},
    };
    for (const auto& c : cases) EXPECT_EQ(ui::isSafePresetName(c.name), c.safe) << '"' << c.name << '"';
}

TEST(PresetNames, PathIsFolderNameAndExtensionUpTo259Characters) {
    const std::string folder = "C:\\plugins\\Presets\\";
    EXPECT_EQ(ui::presetFilePath(folder, "beach"), folder + "beach.ldp");
    EXPECT_EQ(ui::presetFilePath(folder, "..\\evil"), "");
    EXPECT_EQ(ui::presetFilePath(folder, "NUL"), "");

    // The 4 is the length of ".ldp". With 19 characters of folder and a limit of 259, 236 remain
    // for the name.
    const std::size_t room = ui::maxPresetPath - folder.size() - 4;
    EXPECT_EQ(ui::presetFilePath(folder, std::string(room, 'n')).size(), 259u);
    EXPECT_EQ(ui::presetFilePath(folder, std::string(room + 1, 'n')), "") << "260 characters do not fit";
    EXPECT_EQ(ui::presetFilePath(std::string(300, 'f'), "a"), "");
}

TEST(PresetNames, ListedNameIsTheFileNameWithoutItsLastFourCharacters) {
    EXPECT_EQ(ui::presetDisplayName("Portrait.ldp"), "Portrait");
    EXPECT_EQ(ui::presetDisplayName("beach.LDP"), "beach");
    EXPECT_EQ(ui::presetDisplayName(".ldp"), "");
    EXPECT_EQ(ui::presetDisplayName("a.b.ldp"), "a.b");
    // Shorter than four characters, so the cut must stop at empty; an unsigned size minus four
    // would wrap round.
    EXPECT_EQ(ui::presetDisplayName("ab"), "");
}

}  // namespace
