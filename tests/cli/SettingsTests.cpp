// Settings: defaults, then the preset, then each --set in order, reaching the module as
// typed; `settings` prints them; --record writes what the module recorded, and replaying
// that file gives the same output.
#include <gtest/gtest.h>

#include "CliTestSupport.h"
#include "hostsettings/SettingsAssembly.h"

using namespace clitest;

namespace {

std::string value(const std::string& text, const std::string& key) {
    auto v = hostsettings::findEntry(text, key);
    return v ? *v : "<absent>";
}

TEST(Settings, DefaultsAreTheFreshSettingsText) {
    RunResult r = run({"settings"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.size(), 513u);
    EXPECT_EQ(r.out.rfind("DynamicEnable=1;\nSharpEnable=1;\nShadowLevel=0;\n", 0), 0u);
    EXPECT_NE(r.out.find("\nShadowClip=0.00000000;\n"), std::string::npos);
    EXPECT_EQ(r.out.find("SharpMethod"), std::string::npos);
}

TEST(Settings, PresetThenEachSetInOrder) {
    TempDir dir;
    // As the presets window saves it on Windows (CR LF), with a key no code asks for.
    writeBytes(dir.file("p.ldp"), "Gamma=12;\r\nShadowAmount=25;\r\nSharpMethod=1;\r\nMyNote=7;\r\nShadowClip=2;\r\n");
    RunResult r = run({"settings", "--preset", dir.file("p.ldp"), "--set", "ShadowAmount=10", "--set",
                       "HiSharpRadius=2.5", "--set", "ShadowAmount=+31"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(value(r.out, "Gamma"), "12");
    EXPECT_EQ(value(r.out, "ShadowAmount"), "+31");   // the last --set wins, as typed
    EXPECT_EQ(value(r.out, "HiSharpRadius"), "2.5");  // not reformatted
    EXPECT_EQ(value(r.out, "ShadowClip"), "2");       // the preset's text as written
    EXPECT_EQ(value(r.out, "SharpMethod"), "1");
    EXPECT_EQ(value(r.out, "Saturation"), "0");  // defaults fill the rest
    EXPECT_EQ(value(r.out, "MyNote"), "<absent>");
    EXPECT_EQ(r.out.find('\r'), std::string::npos);
}

// A preset is read by the store's own rules: an entry without its ';' ends at its line, and
// a value the filter cannot replay (a tab in it) is reported rather than silently dropped.
TEST(Settings, PresetEntriesEndWhereTheStoreEndsThem) {
    TempDir dir;
    writeBytes(dir.file("lines.ldp"), "ShadowAmount=30\nGamma=10\r\nShSharpAmount=100");
    writeBytes(dir.file("tab.ldp"), "Density=4\tSaturation=7;Gamma= \t-12;");
    RunResult r = run({"settings", "--preset", dir.file("lines.ldp")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(value(r.out, "ShadowAmount"), "30");
    EXPECT_EQ(value(r.out, "Gamma"), "10");
    EXPECT_EQ(value(r.out, "ShSharpAmount"), "100");
    r = run({"settings", "--preset", dir.file("tab.ldp")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(value(r.out, "Density"), "4");  // a tab before another entry ends the value
    EXPECT_EQ(value(r.out, "Saturation"), "7");
    EXPECT_EQ(value(r.out, "Gamma"), "0");  // left out, and said so
    EXPECT_NE(r.err.find("Gamma holds a tab"), std::string::npos) << r.err;
}

TEST(Settings, BadSettingsAreRefusedBeforeAnyWork) {
    TempDir dir;
    save(dir.file("in.ppm"), makeImage(16, 16, 3, 8), cli::FileFormat::Ppm);
    fs::create_directory(dir.path() / "folder.ldp");
    writeBytes(dir.file("big.ldp"), "Gamma=5;\n" + std::string(1 << 20, ' '));
    const std::pair<std::vector<std::string>, const char*> cases[] = {
        {{"--preset", dir.file("folder.ldp")}, "folder.ldp: not a regular file"},
        {{"--preset", "/dev/zero"}, "/dev/zero: not a regular file"},
        {{"--preset", dir.file("big.ldp")}, "big.ldp: larger than 1 MB"},
        {{"--set", "Gama=3"}, "unknown settings key \"Gama\""},
        {{"--set", "Gamma"}, "expected Key=Value"},
        {{"--set", "=3"}, "expected Key=Value"},
        {{"--set", "Gamma=abc"}, "Gamma takes an integer from -128 to 128"},
        {{"--set", "Gamma=1.5"}, "Gamma takes an integer"},
        {{"--set", "ShadowAmount=51"}, "ShadowAmount takes an integer from 0 to 50"},
        {{"--set", "SmoothRadius=x"}, "SmoothRadius takes a number from 0 to 30"},
        {{"--set", "SharpMethod=2"}, "SharpMethod takes an integer from 0 to 1"},
        {{"--preset", dir.file("missing.ldp")}, "missing.ldp: No such file"},
        {{"--set"}, "--set needs a value"},
    };
    for (const auto& [extra, message] : cases) {
        std::vector<std::string> args{"apply", dir.file("in.ppm"), dir.file("out.ppm")};
        args.insert(args.end(), extra.begin(), extra.end());
        RunResult r = run(args);
        EXPECT_EQ(r.status, 2) << message;
        EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(dir.file("out.ppm"))) << message;
        std::vector<std::string> settingsArgs{"settings"};
        settingsArgs.insert(settingsArgs.end(), extra.begin(), extra.end());
        EXPECT_EQ(run(settingsArgs).status, 2) << message;
    }
}

// The module records what it was given as text; --record writes every recorded key in the
// table's order; replaying the file reproduces the output and the record byte for byte.
TEST(Settings, RecordReplayRoundTrip) {
    TempDir dir;
    save(dir.file("in.png"), makeImage(40, 32, 3, 8, 5), cli::FileFormat::Png);
    std::vector<std::string> args{"apply",
                                  dir.file("in.png"),
                                  dir.file("first.png"),
                                  "--quiet",
                                  "--record",
                                  dir.file("rec.ldp"),
                                  "--set",
                                  "Gamma=+5",
                                  "--set",
                                  "SharpMethod=1",
                                  "--set",
                                  "HiSharpAmount=120",
                                  "--set",
                                  "HiSharpRadius=1.75"};
    for (const auto& s : strongSettings()) args.push_back(s);
    RunResult r = run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string rec = readBytes(dir.file("rec.ldp"));
    EXPECT_EQ(value(rec, "Gamma"), "+5");
    EXPECT_EQ(value(rec, "ShadowAmount"), "40");
    EXPECT_EQ(value(rec, "HiSharpRadius"), "1.75");
    EXPECT_EQ(value(rec, "SharpMethod"), "1");
    EXPECT_EQ(rec.rfind("DynamicEnable=", 0), 0u);  // table order
    EXPECT_LT(rec.find("SmoothThreshold="), rec.find("SharpMethod="));

    r = run({"apply", dir.file("in.png"), dir.file("replay.png"), "--quiet", "--preset", dir.file("rec.ldp"),
             "--record", dir.file("rec2.ldp")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readBytes(dir.file("replay.png")), readBytes(dir.file("first.png")));
    EXPECT_EQ(readBytes(dir.file("rec2.ldp")), rec);
}

TEST(Settings, HelpAndVersion) {
    RunResult r = run({"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("lumadrift apply INPUT OUTPUT"), std::string::npos);
    EXPECT_NE(r.out.find("SharpMethod"), std::string::npos);
    r = run({"--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("lumadrift ", 0), 0u);
    r = run({});
    EXPECT_EQ(r.status, 2);
    r = run({"apply", "only-one.png"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("apply needs INPUT and OUTPUT"), std::string::npos);
}

}  // namespace

namespace {

// A run whose output has every pixel of its input says so, and why: the defaults change
// nothing. Settings that change the picture, both passes switched off (a conversion asked
// for) and --quiet draw no such note.
struct NoChangeCase {
    const char* name;
    int channels, bits;
    bool flat;                      // one colour everywhere, which sharpening leaves alone
    std::vector<std::string> args;  // after apply IN OUT
    const char* note;               // expected, or nullptr for no note
};

void PrintTo(const NoChangeCase& c, std::ostream* os) { *os << c.name; }

class NothingChanged : public ::testing::TestWithParam<NoChangeCase> {};

TEST_P(NothingChanged, NoteSaysWhy) {
    const NoChangeCase& c = GetParam();
    TempDir dir;
    cli::Image img = makeImage(40, 30, c.channels, c.bits);
    if (c.flat)
        for (std::size_t i = 0; i < img.samples8.size(); ++i) img.samples8[i] = std::uint8_t(90 + i % 3);
    save(dir.file("in.png"), img, cli::FileFormat::Png);
    std::vector<std::string> args{"apply", dir.file("in.png"), dir.file("out.png")};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    if (c.note) {
        EXPECT_NE(r.err.find("out.png: note: every pixel is as it was in the input: " + std::string(c.note)),
                  std::string::npos)
            << r.err;
        EXPECT_NE(r.err.find("--set ShadowAmount=30 lifts the shadows"), std::string::npos) << r.err;
    } else {
        EXPECT_EQ(r.err.find("every pixel is as it was"), std::string::npos) << r.err;
    }
}

const std::vector<std::string> passesOff{"--set", "DynamicEnable=0", "--set", "SharpEnable=0"};

INSTANTIATE_TEST_SUITE_P(
    Cli, NothingChanged,
    ::testing::Values(NoChangeCase{"defaults", 3, 8, false, {}, "the default settings change nothing"},
                      NoChangeCase{"defaults_16bit_alpha", 4, 16, false, {}, "the default settings change nothing"},
                      NoChangeCase{"sharpening_a_flat_picture",
                                   3,
                                   8,
                                   true,
                                   {"--set", "ShSharpAmount=100"},
                                   "these settings are too weak for this picture"},
                      NoChangeCase{"strong", 4, 8, false, strongSettings(), nullptr},
                      NoChangeCase{"passes_off", 3, 8, false, passesOff, nullptr},
                      NoChangeCase{"quiet", 3, 8, false, {"--quiet"}, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
