// A second run over a batch: --skip-existing leaves every existing output as it is and writes
// only the missing ones, also after an interrupted run (whose files in progress never count as
// existing); the options that contradict it are refused before any work.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <thread>

#include "CliTestSupport.h"

using namespace clitest;
using cli::FileFormat;

namespace {

// Three inputs in `dir/in`; the batch's arguments after "apply".
std::vector<std::string> threeInputs(const TempDir& dir) {
    fs::create_directory(dir.path() / "in");
    std::vector<std::string> files;
    for (int i = 0; i < 3; ++i) {
        files.push_back(dir.file("in/p" + std::to_string(i) + ".png"));
        save(files.back(), makeImage(300, 200, 3, 8, std::uint32_t(i + 1)), FileFormat::Png);
    }
    return files;
}

std::vector<std::string> batch(const TempDir& dir, std::vector<std::string> extra) {
    std::vector<std::string> args{"apply", dir.file("in"), "--out-dir", dir.file("out"), "--set", "ShadowAmount=30"};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

TEST(SkipExisting, WritesOnlyTheMissingOutputs) {
    TempDir dir;
    threeInputs(dir);
    ASSERT_EQ(run(batch(dir, {"--out-dir", dir.file("want"), "--quiet"})).status, 0);
    fs::create_directory(dir.path() / "out");
    save(dir.file("out/p1.png"), makeImage(8, 8, 3, 8), FileFormat::Png);  // an older result, kept
    const std::string older = readBytes(dir.file("out/p1.png"));

    RunResult r = run(batch(dir, {"--skip-existing", "-j", "2"}));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("2 written, skipped 1 existing"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("p1.png ->"), std::string::npos) << r.err;
    EXPECT_EQ(readBytes(dir.file("out/p1.png")), older);
    for (const char* name : {"p0.png", "p2.png"})
        EXPECT_EQ(readBytes(dir.file(std::string("out/") + name)), readBytes(dir.file(std::string("want/") + name)));

    r = run(batch(dir, {"--skip-existing"}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("every output exists (skipped 3 existing); nothing to write"), std::string::npos) << r.err;
    // Without the option the batch is still refused whole, and the message names both ways.
    r = run(batch(dir, {}));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("exists; give --overwrite to replace it or --skip-existing to keep it"), std::string::npos)
        << r.err;
    // A single run: an existing output is left as it is, with exit status 0.
    r = run({"apply", dir.file("in/p0.png"), dir.file("out/p1.png"), "--skip-existing"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("out/p1.png: exists; left as it is"), std::string::npos) << r.err;
    EXPECT_EQ(readBytes(dir.file("out/p1.png")), older);
}

TEST(SkipExisting, AfterAnInterruptedBatchGivesTheCompleteResult) {
    TempDir dir, logs;
    threeInputs(dir);
    ASSERT_EQ(run(batch(dir, {"--out-dir", dir.file("want"), "--quiet"})).status, 0);
    // One file at a time, each slow to write: stopped while the second is being written.
    const std::map<std::string, std::string> slowWrite{{"LUMADRIFT_TEST_PROGRESS_DELAY_MS", "20"},
                                                       {"LUMADRIFT_TEST_DELAY_PHASES", "write"}};
    const pid_t pid = start(batch(dir, {"-j", "1"}), slowWrite, logs.path());
    for (int i = 0; i < 600 && !fs::exists(dir.file("out/p0.png")); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    kill(pid, SIGINT);
    RunResult stopped = finish(pid, logs.path());
    ASSERT_EQ(stopped.status, 130) << stopped.err;
    EXPECT_NE(stopped.err.find("--skip-existing writes only those"), std::string::npos) << stopped.err;
    ASSERT_FALSE(fs::exists(dir.file("out/p2.png")));
    // What a killed run would leave: its temporary file, neither an output nor an input.
    writeBytes(dir.file("out/.p1.png.lumadrift-AbC123"), "partial");

    RunResult resumed = run(batch(dir, {"--skip-existing"}));
    ASSERT_EQ(resumed.status, 0) << resumed.err;
    EXPECT_NE(resumed.err.find("skipped 1 existing"), std::string::npos) << resumed.err;
    for (const char* name : {"p0.png", "p1.png", "p2.png"})
        EXPECT_EQ(readBytes(dir.file(std::string("out/") + name)), readBytes(dir.file(std::string("want/") + name)))
            << name;
}

TEST(SkipExisting, ContradictionsAreRefused) {
    TempDir dir;
    threeInputs(dir);
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    const Case cases[] = {
        {batch(dir, {"--skip-existing", "--overwrite"}), "--overwrite replaces it"},
        {{"apply", dir.file("in/p0.png"), "--in-place", "--skip-existing"}, "--in-place writes over inputs"},
        {{"apply", dir.file("in/p0.png"), "-", "--format", "png", "--skip-existing"}, "standard output (-)"},
    };
    for (const auto& c : cases) {
        RunResult r = run(c.args);
        EXPECT_EQ(r.status, 2) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    EXPECT_FALSE(fs::exists(dir.file("out")));
}

}  // namespace

namespace {

// A -j batch shares the memory at hand (here a memory cgroup's limit standing in for it): a
// file waits while the others hold too much of it, and one larger than all of it still fails
// as a single run does, while the rest are written.
struct ShareCase {
    const char* name;
    const char* limit;  // the group's memory.max
    const char* note;   // expected on stderr, or nullptr for no note at all
    bool largeFits;     // the 55 MB file fits the whole limit
};

class MemoryShareTest : public ::testing::TestWithParam<ShareCase> {};

TEST_P(MemoryShareTest, FilesWaitForTheirShare) {
    const ShareCase& c = GetParam();
    TempDir dir;
    const fs::path root = dir.path() / "cgroup";
    fs::create_directories(root / "job");
    writeBytes((root / "self-cgroup").string(), "0::/job\n");
    writeBytes((root / "job/memory.max").string(), std::string(c.limit) + "\n");
    writeBytes((root / "job/memory.current").string(), "0\n");
    fs::create_directory(dir.path() / "in");
    // About 17 MB each at their peak (the filters' scratch above all); the last 55 MB.
    for (int i = 0; i < 4; ++i)
        save(dir.file("in/p" + std::to_string(i) + ".png"), makeImage(64, 64, 3, 8, std::uint32_t(i)), FileFormat::Png);
    writeBytes(dir.file("in/z.pam"), "P7\nWIDTH 2000\nHEIGHT 2000\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n" +
                                         std::string(2000 * 2000 * 3, '\x80'));
    RunResult r = run({"apply", dir.file("in"), "--out-dir", dir.file("out"), "-j", "4"},
                      {{"LUMADRIFT_TEST_CGROUP_ROOT", root.string()}});
    EXPECT_EQ(r.status, c.largeFits ? 0 : 1) << r.err;
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(fs::exists(dir.file("out/p" + std::to_string(i) + ".png"))) << r.err;
    EXPECT_EQ(fs::exists(dir.file("out/z.pam")), c.largeFits) << r.err;
    if (!c.largeFits) {
        EXPECT_NE(r.err.find("z.pam: image too large for the memory at hand"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("1 of 5 files failed"), std::string::npos) << r.err;
    }
    if (c.note)
        EXPECT_NE(r.err.find(c.note), std::string::npos) << r.err;
    else
        EXPECT_EQ(r.err.find("note:"), std::string::npos) << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    Cli, MemoryShareTest,
    ::testing::Values(ShareCase{"two_fit", "41943040", "at most 2 files at once instead of 4", false},
                      ShareCase{"one_fits", "26214400", "at most 1 file at once instead of 4", false},
                      ShareCase{"four_fit", "75497472", nullptr, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
