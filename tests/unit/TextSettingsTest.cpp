// The settings text: defaults, the entry-finding rule, canonical rewriting, number text,
// growth and files.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "settings/TextSettings.h"

namespace {

// Pins the exact text TextSettings keeps in memory and in files, mostly by comparing whole texts
// rather than single values. Each test builds its own store, changes it through a setter, setText
// or loadFile, then reads it back with a getter or c_str(). The expected text comes from this
// table: defaultText() joins every line, and defaultsWithout() drops the keys a given text already
// holds, because missing defaults are appended after that text. The order here must therefore
// match the order in which the store appends. Reads can write too: a getter given a default stores
// it when the key is missing.
const char* const defaultLines[] = {
    "DynamicEnable=1;",
    "SharpEnable=1;",
    "ShadowLevel=0;",
    "ShadowContrast=150;",
    "ShadowAmount=0;",
    "ShadowClip=0.00000000;",
    "HilightLevel=0;",
    "HilightContrast=150;",
    "HilightAmount=0;",
    "HilightClip=0.00000000;",
    "AutoColor=0;",
    "Gamma=0;",
    "Density=0;",
    "Saturation=0;",
    "Contrast=0;",
    "Monochromatic=1;",
    "HiSharpAmount=0;",
    "HiSharpRadius=1.00000000;",
    "HiSharpEdge=20;",
    "HiSharpThreshold=0;",
    "HiSharpTonal=170;",
    "ShSharpAmount=0;",
    "ShSharpRadius=1.00000000;",
    "ShSharpEdge=20;",
    "ShSharpThreshold=0;",
    "ShSharpTonal=85;",
    "SmoothAmount=0;",
    "SmoothRadius=1.00000000;",
    "SmoothThreshold=0;",
};

// Every entry ends in ';' and a line feed, the form the store uses when it appends, so the 29
// lines give the 513 characters checked below.
std::string defaultText() {
    std::string text;
    for (const char* line : defaultLines) text += std::string(line) + "\n";
    return text;
}

// The defaults as they follow a text that holds the given keys already.
std::string defaultsWithout(std::initializer_list<std::string> present) {
    std::string text;
    for (const char* line : defaultLines) {
        const std::string l(line);
        bool skip = false;
        // The '=' and the match at position 0 compare whole keys: "Contrast" drops "Contrast=0;"
        // but keeps "ShadowContrast=150;".
        for (const auto& key : present) skip = skip || l.rfind(key + "=", 0) == 0;
        if (!skip) text += l + "\n";
    }
    return text;
}

// The null default keeps this a pure read: a missing key gives "<missing>" and nothing is
// appended, so a lookup between two text comparisons does not disturb them. The maximum of 1023
// leaves one byte for the terminator.
std::string lookup(TextSettings& s, const char* key) {
    char out[1024] = "untouched";
    return s.getString(key, out, 1023, nullptr) ? std::string(out) : std::string("<missing>");
}

// The path is built from the running test's names, so create it only inside a test body. Two
// objects in one test share the same path, so their lifetimes must not overlap.
class TempFile {
public:
    TempFile() {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        path_ = (std::filesystem::temp_directory_path() /
                 (std::string("lumadrift_") + info->test_suite_name() + "_" + info->name() + ".ldp"))
                    .string();
    }
    // A failed ASSERT returns from the test early, and the file is still removed then.
    ~TempFile() { std::remove(path_.c_str()); }
    const char* path() const { return path_.c_str(); }
    // Binary mode keeps "\r\n" and lone "\r" as given on every platform. The temporary stream
    // closes at the end of the statement, so a loadFile right after it finds all the bytes.
    void write(const std::string& bytes) const { std::ofstream(path_, std::ios::binary) << bytes; }
    std::string read() const {
        std::ifstream in(path_, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

private:
    std::string path_;
};

TEST(TextSettings, NewStoreHoldsExactlyTheDefaults) {
    TextSettings s;
    EXPECT_EQ(s.c_str(), defaultText());
    EXPECT_EQ(s.length(), 513u);
    EXPECT_EQ(s.capacity(), 1024u);

    char small[11];
    // The size given to getText counts the terminator, so 11 yields 10 characters; the maximum
    // given to getString does not count it.
    s.getText(small, sizeof small);
    EXPECT_STREQ(small, "DynamicEna");
}

TEST(TextSettings, SetAnswersReplacedOrAppended) {
    TextSettings s;
    EXPECT_EQ(s.setInt("Gamma", -5), 1);
    EXPECT_NE(std::string(s.c_str()).find("\nGamma=-5;\nDensity=0;\n"), std::string::npos);
    // "-5" is one character longer than "0", so the length goes from 513 to 514.
    EXPECT_EQ(s.length(), 514u);

    EXPECT_EQ(s.setInt("NewKey", 3), 0);
    EXPECT_EQ(std::string(s.c_str()),
              defaultText().replace(defaultText().find("Gamma=0"), 7, "Gamma=-5") + "NewKey=3;\n");

    EXPECT_EQ(s.setDouble("SmoothRadius", 2.5), 1);
    EXPECT_EQ(lookup(s, "SmoothRadius"), "2.50000000");

    const std::string before = s.c_str();
    // A null key or value answers 0, the same as an append, so only the unchanged text shows that
    // nothing was stored.
    EXPECT_EQ(s.setString(nullptr, "1"), 0);
    EXPECT_EQ(s.setString("Gamma", nullptr), 0);
    EXPECT_EQ(s.c_str(), before);
}

TEST(TextSettings, GetIntOfSharpMethodStoresItsDefault) {
    TextSettings s;
    std::int32_t value = 7;
    EXPECT_EQ(s.getInt("SharpMethod", value, 0), 0);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(s.c_str(), defaultText() + "SharpMethod=0;\n");
    // The first read stored 0, so the different default of 1 is ignored and the answer turns to 1,
    // found.
    EXPECT_EQ(s.getInt("SharpMethod", value, 1), 1);
    EXPECT_EQ(value, 0);
}

TEST(TextSettings, MissingRealStoresSixDecimalsAndNullDefaultStoresNothing) {
    TextSettings s;
    double value = 0;
    EXPECT_EQ(s.getDouble("X", value, 1.0), 0);
    EXPECT_EQ(value, 1.0);
    // A real stored as a missing default gets six decimals, while setDouble writes eight, as in
    // "2.50000000" above.
    EXPECT_EQ(s.c_str(), defaultText() + "X=1.000000;\n");

    char out[8] = "keep";
    EXPECT_EQ(s.getString("Y", out, 7, nullptr), 0);
    EXPECT_STREQ(out, "keep");
    EXPECT_EQ(s.getString("Z", out, 3, "abcdef"), 0);  // cut to the maximum, stored whole
    EXPECT_STREQ(out, "abc");
    EXPECT_EQ(lookup(s, "Z"), "abcdef");
}

// A key counts only at the text's start or after tab, line feed, carriage return or ';'.
TEST(TextSettings, FindsEntriesOnlyAtEntryStarts) {
    struct Case {
        const char* text;
        std::int32_t contrast;
        bool appended;  // not found: the default entry was added after the text
    };
    const Case cases[] = {
        {"ShadowContrast=150;HilightContrast=150;Contrast=7;", 7, false},
        {"Contrast=1;", 1, false},
        {"x=0\tContrast=2;", 2, false},
        {"x=0\rContrast=3;", 3, false},
        {"x=0\nContrast=4;", 4, false},
        {"Contrast=1;Contrast=2;", 1, false},
        {"XContrast=5; Contrast=6;", 0, true},
        {"contrast=8;", 0, true},
        {"Contrast 9;", 0, true},
    };
    for (const auto& c : cases) {
        TextSettings s;
        s.setText(c.text);
        const std::string text = s.c_str();
        EXPECT_EQ(text.rfind(c.text, 0), 0u) << c.text;  // the text itself is untouched
        // The search starts at the last character of the given text, so only appended entries can
        // match. The leading line feed belongs to the default before it, "Saturation=0;", which
        // also keeps "ShadowContrast" from matching.
        EXPECT_EQ(text.find("\nContrast=0;\n", std::strlen(c.text) - 1) != std::string::npos, c.appended) << c.text;
        std::int32_t value = -1;
        // setText has already filled in the defaults, so the key is always there: the answer is 1
        // even in the appended cases, and 99 is never handed out.
        EXPECT_EQ(s.getInt("Contrast", value, 99), 1);
        EXPECT_EQ(value, c.contrast) << c.text;
    }
}

// Present keys are rewritten in canonical form; numbers read the same on every build.
TEST(TextSettings, RewritesPresentKeysCanonically) {
    struct Case {
        const char* given;
        const char* canonical;
    };
    const Case cases[] = {
        {"Gamma=abc;", "Gamma=0;"},
        {"Gamma=1.7;", "Gamma=1;"},
        {"Gamma= \t-12xyz;", "Gamma=-12;"},
        {"Gamma=+7;", "Gamma=7;"},
        {"Gamma=;", "Gamma=0;"},
        {"Gamma=2147483647;", "Gamma=2147483647;"},
        {"Gamma=99999999999;", "Gamma=2147483647;"},  // beyond 32 bits: saturates
        {"Gamma=-99999999999;", "Gamma=-2147483648;"},
        {"ShadowClip=2;", "ShadowClip=2.00000000;"},
        {"ShadowClip=.5;", "ShadowClip=0.50000000;"},
        {"ShadowClip=-2.5e1;", "ShadowClip=-25.00000000;"},
        {"ShadowClip=0.123456789;", "ShadowClip=0.12345679;"},
        {"ShadowClip=1,5;", "ShadowClip=1.00000000;"},  // the decimal point is '.' only
        {"ShadowClip=nan;", "ShadowClip=0.00000000;"},
        {"ShadowClip=inf;", "ShadowClip=0.00000000;"},
        {"ShadowClip=0x10;", "ShadowClip=0.00000000;"},
        {"ShadowClip=1e-999;", "ShadowClip=0.00000000;"},
        {"Foo=bar;", "Foo=bar;"},   // keys outside the table stay as they are
        {"Gamma=3", "Gamma=3;\n"},  // a missing ';' is added, the appended entries stay apart
    };
    for (const auto& c : cases) {
        TextSettings s;
        s.setText(c.given);
        const std::string text = s.c_str();
        const std::string key = std::string(c.given).substr(0, std::string(c.given).find('='));
        EXPECT_EQ(text.substr(0, std::strlen(c.canonical)), c.canonical) << c.given;
        // The size check catches leftovers of the old value that the prefix check above cannot
        // see. For "Foo" no default is dropped, so the whole default text must follow.
        EXPECT_EQ(text.size(), std::strlen(c.canonical) + defaultsWithout({key}).size()) << c.given;
    }

    TextSettings huge;
    huge.setText("ShadowClip=1e999;");  // beyond a double: the largest one
    double clip = 0;
    huge.getDouble("ShadowClip", clip, 0);
    // The key and '=' take 11 characters, which leaves the first 19 digits of the largest double
    // to compare.
    EXPECT_EQ(std::string(huge.c_str()).substr(0, 30), "ShadowClip=1797693134862315708");
}

// A line that lost its ';' ends at its line feed and never takes the following entries with it.
TEST(TextSettings, EntryWithoutSemicolonKeepsTheNextEntries) {
    TextSettings s;
    s.setText("Gamma=3\nDensity=5;\nSaturation=2");
    std::int32_t v = 0;
    s.getInt("Gamma", v, 0);
    EXPECT_EQ(v, 3);
    s.getInt("Density", v, 0);
    EXPECT_EQ(v, 5);
    s.getInt("Saturation", v, 0);
    EXPECT_EQ(v, 2);
    // The three entries take 9, 11 and 14 characters, 34 together. "Gamma=3" had its line feed and
    // gains only the ';', while "Saturation=2" at the end of the text gains both.
    EXPECT_EQ(std::string(s.c_str()).substr(0, 34), "Gamma=3;\nDensity=5;\nSaturation=2;\n");
}

TEST(TextSettings, GrowsPastItsCapacityKeepingEveryCharacter) {
    TextSettings s;
    const std::string longValue(1500, 'v');
    EXPECT_EQ(s.setString("Long", longValue.c_str()), 0);
    // Growth adds to the old capacity the key, one more character, the value and another 1024 to
    // spare: 3553 in all.
    EXPECT_EQ(s.capacity(), 1024u + 4 + 1 + 1500 + 1024);
    EXPECT_EQ(s.c_str(), defaultText() + "Long=" + longValue + ";\n");
    char out[1024];
    // The maximum of 2000 is larger than the buffer; this works only because the store limits a
    // read to 1023 characters and a terminator.
    EXPECT_EQ(s.getString("Long", out, 2000, nullptr), 1);
    EXPECT_EQ(std::string(out), std::string(1023, 'v'));  // a read hands out at most 1023

    // Replacing by a longer value in the middle keeps what follows.
    EXPECT_EQ(s.setString("Gamma", std::string(3000, '7').c_str()), 1);
    EXPECT_EQ(lookup(s, "Density"), "0");
    EXPECT_EQ(lookup(s, "Long").size(), 1023u);

    TextSettings t;
    const std::string big = "Foo=" + std::string(2000, 'x') + ";\n";
    t.setText(big.c_str());
    // setText sizes by the new text instead of adding to the old capacity: 2006 characters give
    // 3030. The 513 characters of defaults fit in the spare room, so appending them does not grow
    // it again.
    EXPECT_EQ(t.capacity(), big.size() + 1024);
    EXPECT_EQ(t.c_str(), big + defaultText());
}

TEST(TextSettings, LoadsFilesInTextMode) {
    struct Case {
        const char* bytes;
        const char* text;  // before the defaults that are appended
        std::initializer_list<std::string> present;
    };
    const Case cases[] = {
        {"Gamma=12;\n", "Gamma=12;\n", {"Gamma"}},
        {"Gamma=12;\r\nDensity=3;\r\n", "Gamma=12;\nDensity=3;\n", {"Gamma", "Density"}},
        {"Foo=a\rb;\r\r\n", "Foo=a\rb;\r\n", {}},  // only a pair folds
        {"Foo=1;\n\r", "Foo=1;\n\r", {}},
        {"", "", {}},
    };
    for (const auto& c : cases) {
        TempFile file;
        file.write(c.bytes);
        TextSettings s;
        // Loading must replace the old text, not merge with it: this 99 may not survive, even when
        // the file is empty and Gamma returns to its default.
        s.setInt("Gamma", 99);
        EXPECT_EQ(s.loadFile(file.path()), 1);
        EXPECT_EQ(s.c_str(), std::string(c.text) + defaultsWithout(c.present)) << c.bytes;
    }

    // Longer than the buffer: grows in steps and keeps every character.
    TempFile file;
    std::string lines;
    for (int i = 0; lines.size() < 3000; ++i) lines += "Key" + std::to_string(i) + "=" + std::to_string(i) + ";\n";
    file.write(lines);
    TextSettings s;
    EXPECT_EQ(s.loadFile(file.path()), 1);
    EXPECT_EQ(s.c_str(), lines + defaultText());
    // Strictly greater, because the terminator needs a place beyond the counted characters.
    EXPECT_GT(s.capacity(), s.length());
}

TEST(TextSettings, SavedFileReadsBackTheSameText) {
    TempFile file;
    TextSettings s;
    s.setDouble("ShadowClip", 3.25);
    // A carriage return with no line feed after it is not a pair, so it must pass through saving
    // and loading unchanged.
    s.setString("Note", "a\rb");
    ASSERT_EQ(s.saveFile(file.path()), 1);
    const std::string bytes = file.read();
    EXPECT_EQ(bytes.substr(0, 34), "DynamicEnable=1;\r\nSharpEnable=1;\r\n");  // CRLF on every build
    EXPECT_EQ(bytes.find("\n\n"), std::string::npos);

    TextSettings back;
    ASSERT_EQ(back.loadFile(file.path()), 1);
    EXPECT_STREQ(back.c_str(), s.c_str());
}

// The folder does not exist, so opening fails for reading and for writing alike. The text must
// still hold Gamma=5 afterwards, so a failed load may not clear the store first.
TEST(TextSettings, UnopenablePathsAnswerZeroAndChangeNothing) {
    const std::string missing =
        (std::filesystem::temp_directory_path() / "lumadrift_no_such_folder" / "x.ldp").string();
    TextSettings s;
    s.setInt("Gamma", 5);
    const std::string before = s.c_str();
    EXPECT_EQ(s.loadFile(missing.c_str()), 0);
    EXPECT_EQ(s.saveFile(missing.c_str()), 0);
    EXPECT_EQ(s.loadFile(nullptr), 0);
    EXPECT_EQ(s.saveFile(nullptr), 0);
    EXPECT_EQ(s.c_str(), before);
}

}  // namespace
