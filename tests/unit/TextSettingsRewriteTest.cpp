// Rewriting its own text (the defaults filled in, a value set) the store keeps every entry it
// read, whatever separated the entries: the cases come from the settings-text fuzzer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "settings/TextSettings.h"

namespace {

struct RewriteCase {
    const char* text;
    std::vector<std::pair<const char*, const char*>> expected;  // key and the value read after the rewrite
};

TEST(TextSettingsRewrite, KeepsEveryEntryItRead) {
    const RewriteCase cases[] = {
        {"SmoothAmount=50\tShSharpAmount=100;", {{"SmoothAmount", "50"}, {"ShSharpAmount", "100"}}},
        {"SmoothAmount=50\tShSharpAmount=100", {{"SmoothAmount", "50"}, {"ShSharpAmount", "100"}}},
        {"Gamma=3\rDensity=5", {{"Gamma", "3"}, {"Density", "5"}}},
        {"Gamma=3\nFoo=bar\tContrast=4;", {{"Gamma", "3"}, {"Foo", "bar"}, {"Contrast", "4"}}},
        {"Foo=1\t", {{"Foo", "1\t"}, {"Gamma", "0"}}},  // no entry after the tab: it is part of the value
        {"ShadowClip=1.5\t\tHilightClip=2", {{"ShadowClip", "1.50000000"}, {"HilightClip", "2.00000000"}}},
    };
    for (const RewriteCase& c : cases) {
        TextSettings s;
        s.setText(c.text);
        for (const auto& [key, value] : c.expected) {
            char out[64] = {};
            EXPECT_EQ(s.getString(key, out, 63, nullptr), 1) << key << " lost from " << testing::PrintToString(c.text);
            EXPECT_STREQ(out, value) << key << " in " << testing::PrintToString(c.text);
        }
        // A second rewrite changes nothing more.
        const std::string once = s.c_str();
        s.fillDefaults();
        EXPECT_EQ(std::string(s.c_str()), once) << testing::PrintToString(c.text);
    }
}

// A real too large for the page is still read whole: its canonical text (the largest double,
// over 300 characters) reads back as the same value, so a second load rewrites nothing.
TEST(TextSettingsRewrite, AHugeRealReadsBackAsItself) {
    TextSettings s;
    s.setText("ShadowClip=1e999;");
    double first = 0;
    s.getDouble("ShadowClip", first, 0.0);
    EXPECT_GT(first, 1e300);
    const std::string once = s.c_str();
    s.fillDefaults();
    EXPECT_EQ(std::string(s.c_str()), once);
    double again = 0;
    s.getDouble("ShadowClip", again, 0.0);
    EXPECT_EQ(again, first);
}

// Setting a value whose entry ends at a tab gives it its ';' and leaves the next entry alone.
TEST(TextSettingsRewrite, SettingAValueBeforeATabKeepsTheNextEntry) {
    TextSettings s;
    s.setText("Foo=1\tBar=2;");
    EXPECT_EQ(s.setString("Foo", "12345"), 1);
    EXPECT_EQ(std::string(s.c_str()).rfind("Foo=12345;\tBar=2;", 0), 0u) << s.c_str();
}

}  // namespace
