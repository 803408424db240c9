// What a user finds out from the command line itself: the key list, typos answered with the
// nearest key, options on either side of the command, presets warned about rather than
// refused, several presets and --set in order, and -j following the processors at hand.
#include <gtest/gtest.h>
#include <sched.h>

#include <cstdio>

#include "CliTestSupport.h"
#include "hostsettings/SettingsAssembly.h"
#include "cli/System.h"
#include "settings/SettingsTable.h"

using namespace clitest;

namespace {

std::string value(const std::string& text, const std::string& key) {
    auto v = hostsettings::findEntry(text, key);
    return v ? *v : "<absent>";
}

// The list line of a key: the key, then its type, range and default, then its description.
TEST(Discovery, ListNamesEveryKeyWithTypeRangeDefaultAndMeaning) {
    RunResult r = run({"settings", "--list"});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const auto& d : settingsTable()) {
        SCOPED_TRACE(d.key);
        ASSERT_GT(std::string(d.description).size(), 10u);
        std::string head = "\n";
        head += d.key;
        head += ' ';
        const auto at = r.out.find(head);
        ASSERT_NE(at, std::string::npos);
        const std::string line = r.out.substr(at + 1, r.out.find('\n', at + 1) - at - 1);
        char range[64];
        if (d.type == SettingType::Real)
            std::snprintf(range, sizeof range, " real %g to %g ", d.pageMin, d.pageMax);
        else if (d.pageMax - d.pageMin == 1)
            std::snprintf(range, sizeof range, " integer 0 or 1 ");
        else
            std::snprintf(range, sizeof range, " integer %ld to %ld ", long(d.pageMin), long(d.pageMax));
        std::string squeezed;  // columns aligned with runs of spaces
        for (char c : line)
            if (c != ' ' || squeezed.empty() || squeezed.back() != ' ') squeezed += c;
        char def[32];
        std::snprintf(def, sizeof def, "%g ", d.defaultValue);
        EXPECT_NE(squeezed.find(std::string(range) + def + d.description), std::string::npos) << line;
    }
}

TEST(Discovery, MistypedKeysAnsweredWithTheNearest) {
    const std::pair<const char*, const char*> cases[] = {
        {"Gama", "Gamma"},
        {"shadowamount", "ShadowAmount"},
        {"HiSharpRadus", "HiSharpRadius"},
        {"HighlightAmount", "HilightAmount"},
        {"SmothThreshold", "SmoothThreshold"},
        {"Banana", nullptr},
        {"Q", nullptr},
    };
    for (const auto& [typo, nearest] : cases) {
        RunResult r = run({"settings", "--set", std::string(typo) + "=1"});
        EXPECT_EQ(r.status, 2) << typo;
        EXPECT_NE(r.err.find(std::string("unknown settings key \"") + typo + "\""), std::string::npos) << r.err;
        if (nearest)
            EXPECT_NE(r.err.find(std::string("did you mean ") + nearest + "?"), std::string::npos) << r.err;
        else
            EXPECT_EQ(r.err.find("did you mean"), std::string::npos) << r.err;
    }
}

TEST(Discovery, OptionsBeforeOrAfterTheCommand) {
    TempDir dir;
    save(dir.file("in.ppm"), makeImage(16, 16, 3, 8), cli::FileFormat::Ppm);
    const std::vector<std::string> forms[] = {
        {"--set", "Gamma=7", "settings"},
        {"settings", "--set", "Gamma=7"},
        {"-s", "Gamma=7", "--quiet", "settings"},
    };
    for (const auto& args : forms) {
        RunResult r = run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(value(r.out, "Gamma"), "7");
    }
    EXPECT_EQ(run({"--list", "settings"}).out, run({"settings", "--list"}).out);
    RunResult r = run({"--quiet", "--set", "ShadowAmount=20", "apply", dir.file("in.ppm"), dir.file("a.ppm")});
    ASSERT_EQ(r.status, 0) << r.err;
    r = run({"apply", dir.file("in.ppm"), "--set", "ShadowAmount=20", dir.file("b.ppm"), "--quiet"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readBytes(dir.file("a.ppm")), readBytes(dir.file("b.ppm")));
    EXPECT_EQ(run({"--help", "apply"}).status, 0);
    // Options of apply stay refused for settings, wherever they stand.
    r = run({"--out-dir", dir.file("o"), "settings"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("--out-dir belongs to the apply command"), std::string::npos) << r.err;
    r = run({"--list", "apply", dir.file("in.ppm"), dir.file("c.ppm")});
    EXPECT_EQ(r.status, 2);
    EXPECT_FALSE(fs::exists(dir.file("c.ppm")));
}

// A preset's doubtful entries are passed on as they are, each with one warning; --quiet
// keeps the warnings back; a --set outside its range is still refused.
TEST(Discovery, PresetValuesCheckedWithWarnings) {
    TempDir dir;
    writeBytes(dir.file("p.ldp"),
               "ShadowAmount=80;\nGamma=abc;\nShadowClip=2.5;\nHiSharpRadius=0;\nShadowAmout=10;\nContrast=1.5;\n"
               "Monochromatic=1;\n");
    RunResult r = run({"settings", "--preset", dir.file("p.ldp")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(value(r.out, "ShadowAmount"), "80");
    EXPECT_EQ(value(r.out, "Gamma"), "abc");
    const std::pair<const char*, bool> warned[] = {
        {"ShadowAmount=80 is not an integer from 0 to 50", true},
        {"Gamma=abc is not an integer from -128 to 128", true},
        {"HiSharpRadius=0 is not a number from 0.1 to 15", true},
        {"Contrast=1.5 is not an integer", true},
        {"unknown settings key \"ShadowAmout\" ignored (did you mean ShadowAmount?)", true},
        {"ShadowClip", false},
        {"Monochromatic", false},
    };
    for (const auto& [text, present] : warned)
        EXPECT_EQ(r.err.find(text) != std::string::npos, present) << text << "\n" << r.err;
    std::size_t lines = 0;
    for (char c : r.err) lines += c == '\n';
    EXPECT_EQ(lines, 5u) << r.err;
    EXPECT_EQ(run({"settings", "--quiet", "--preset", dir.file("p.ldp")}).err, "");
}

TEST(Discovery, PresetsAndSetsApplyInOrder) {
    TempDir dir;
    writeBytes(dir.file("a.ldp"), "Gamma=1;\nDensity=1;\nSaturation=1;\n");
    writeBytes(dir.file("b.ldp"), "Density=2;\nSaturation=2;\n");
    RunResult r = run({"settings", "--preset", dir.file("a.ldp"), "--set", "Saturation=9", "--set", "Contrast=9",
                       "--preset", dir.file("b.ldp"), "--set", "Density=5"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(value(r.out, "Gamma"), "1");       // only the first preset has it
    EXPECT_EQ(value(r.out, "Saturation"), "2");  // the later preset over the earlier --set
    EXPECT_EQ(value(r.out, "Contrast"), "9");    // a preset without the key leaves it
    EXPECT_EQ(value(r.out, "Density"), "5");     // the last --set

    // A batch hands the same order to every file.
    TempDir out;
    save(dir.file("in.ppm"), makeImage(24, 20, 3, 8), cli::FileFormat::Ppm);
    r = run({"apply", dir.file("in.ppm"), dir.file("single.ppm"), "--quiet", "--preset", dir.file("a.ldp"), "--set",
             "Saturation=9", "--preset", dir.file("b.ldp"), "--set", "Density=5", "--set", "ShadowAmount=30"});
    ASSERT_EQ(r.status, 0) << r.err;
    r = run({"apply", dir.file("in.ppm"), "--out-dir", out.file("o"), "--quiet", "--preset", dir.file("a.ldp"), "--set",
             "Saturation=9", "--preset", dir.file("b.ldp"), "--set", "Density=5", "--set", "ShadowAmount=30"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readBytes(out.file("o/in.ppm")), readBytes(dir.file("single.ppm")));
}

// The processors this process may use, not the machine's: a run under a narrowed affinity
// (as taskset or a container's cpuset gives it) counts only those.
TEST(Discovery, JobsDefaultToTheProcessorsAvailable) {
    cpu_set_t saved;
    ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
    EXPECT_EQ(cli::sys::availableProcessors(), CPU_COUNT(&saved));
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &saved)) {
            CPU_SET(c, &one);
            break;
        }
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    const int narrowed = cli::sys::availableProcessors();
    sched_setaffinity(0, sizeof saved, &saved);
    EXPECT_EQ(narrowed, 1);
    // And the default really comes from there: no -j is no error for a batch.
    TempDir dir;
    for (const char* n : {"a", "b", "c"})
        save(dir.file(std::string(n) + ".ppm"), makeImage(16, 16, 3, 8), cli::FileFormat::Ppm);
    RunResult r =
        run({"apply", dir.file("a.ppm"), dir.file("b.ppm"), dir.file("c.ppm"), "--out-dir", dir.file("o"), "--quiet"});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* n : {"a", "b", "c"}) EXPECT_TRUE(fs::exists(dir.file(std::string("o/") + n + ".ppm")));
}

}  // namespace
