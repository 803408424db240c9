// --in-place: every name an input, each replaced by its result with its mode; a name that is
// no file, or an output named another way, is refused before anything is written.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "CliTestSupport.h"

using namespace clitest;
using cli::FileFormat;

namespace {

// Runs the program with --in-place on PNGs in a temporary directory and inspects the files through
// stat, their bytes and the directory listing. Successful runs must change the contents while
// keeping the mode; refused runs must leave bytes and listing as they were. Each test takes its
// bytes, inodes or modes before the run, since the run overwrites the evidence.
mode_t modeOf(const std::string& path) {
    struct stat st {};
    stat(path.c_str(), &st);
    // st_mode also carries the file type; the mask leaves the permission, set-id and sticky bits,
    // so 0100640 becomes 0640.
    return st.st_mode & 07777;
}

TEST(InPlace, EachInputReplacedWithItsMode) {
    // With three names the last one must be treated as an input too, not as the output.
    for (const std::vector<std::string>& names : {std::vector<std::string>{"a.png"}, {"a.png", "b.png", "c.png"}}) {
        TempDir dir;
        std::vector<std::string> args{"apply"};
        std::vector<std::string> before;
        for (const auto& n : names) {
            save(dir.file(n), makeImage(64, 48, 3, 8), FileFormat::Png);
            // 0640 differs from the 0644 that a new file gets under the common umask 022, so a
            // replacement that failed to copy the mode would be noticed.
            chmod(dir.file(n).c_str(), 0640);
            before.push_back(readBytes(dir.file(n)));
            args.push_back(dir.file(n));
        }
        args.push_back("--in-place");
        for (const auto& s : strongSettings()) args.push_back(s);
        RunResult r = run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        for (std::size_t i = 0; i < names.size(); ++i) {
            EXPECT_NE(readBytes(dir.file(names[i])), before[i]) << names[i];
            EXPECT_EQ(modeOf(dir.file(names[i])), mode_t(0640)) << names[i];
        }
        // Works as a direct comparison because the names above are already listed in sorted order.
        EXPECT_EQ(dir.names(), names);  // nothing beside them
    }
}

struct stat statOf(const std::string& path) {
    struct stat st {};
    stat(path.c_str(), &st);
    return st;
}

// A hard-linked input keeps its inode, so every name shows the result; the result is what a
// run into a new file gives. An input with one name is still replaced by a rename.
TEST(InPlace, HardLinksWrittenThrough) {
    TempDir dir;
    save(dir.file("a.png"), makeImage(64, 48, 3, 8), FileFormat::Png);
    save(dir.file("c.png"), makeImage(64, 48, 3, 8, 2), FileFormat::Png);
    chmod(dir.file("a.png").c_str(), 0640);
    fs::create_hard_link(dir.file("a.png"), dir.file("b.png"));
    std::vector<std::string> fresh{"apply", dir.file("a.png"), dir.file("expected.png")};
    for (const auto& s : strongSettings()) fresh.push_back(s);
    // This must run before the in-place one, while a.png still holds the unfiltered pixels.
    ASSERT_EQ(run(fresh).status, 0);
    const ino_t inode = statOf(dir.file("a.png")).st_ino;
    const ino_t single = statOf(dir.file("c.png")).st_ino;
    std::vector<std::string> args{"apply", dir.file("a.png"), dir.file("c.png"), "--in-place"};
    for (const auto& s : strongSettings()) args.push_back(s);
    RunResult r = run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readBytes(dir.file("a.png")), readBytes(dir.file("expected.png")));
    // b.png was never named on the command line; it changes only because it shares a.png's inode.
    EXPECT_EQ(readBytes(dir.file("b.png")), readBytes(dir.file("expected.png")));
    EXPECT_EQ(statOf(dir.file("a.png")).st_ino, inode);
    // A rename over a.png would have left it with one link and b.png with the old pixels.
    EXPECT_EQ(statOf(dir.file("a.png")).st_nlink, nlink_t(2));
    EXPECT_EQ(modeOf(dir.file("a.png")), mode_t(0640));
    // The old file still exists while its replacement is being written, so the two cannot share an
    // inode number.
    EXPECT_NE(statOf(dir.file("c.png")).st_ino, single);
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"a.png", "b.png", "c.png", "expected.png"}));
}

// Written over but not writable: refused before a byte changes, nothing left beside it.
TEST(InPlace, HardLinkedInputThatCannotBeWritten) {
    if (geteuid() == 0) GTEST_SKIP() << "root writes every file";
    TempDir dir;
    save(dir.file("a.png"), makeImage(64, 48, 3, 8), FileFormat::Png);
    fs::create_hard_link(dir.file("a.png"), dir.file("b.png"));
    // The mode belongs to the inode, so this makes b.png read-only as well.
    chmod(dir.file("a.png").c_str(), 0440);
    const std::string bytes = readBytes(dir.file("a.png"));
    RunResult r = run({"apply", dir.file("a.png"), "--in-place", "--set", "ShadowAmount=30"});
    // A file that cannot be written gives status 1, while the refused argument combinations below
    // give 2.
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("a.png: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Permission denied; nothing written"), std::string::npos) << r.err;
    EXPECT_EQ(readBytes(dir.file("a.png")), bytes);
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"a.png", "b.png"}));
}

struct RefusalCase {
    const char* name;
    std::vector<std::string> extra;  // after "apply in.png"
    std::string message;
};

class InPlaceRefusals : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(InPlaceRefusals, NothingWritten) {
    const RefusalCase& c = GetParam();
    TempDir dir;
    save(dir.file("in.png"), makeImage(64, 48, 3, 8), FileFormat::Png);
    const std::string bytes = readBytes(dir.file("in.png"));
    std::vector<std::string> args{"apply", dir.file("in.png")};
    // Image names and the directory "done" become paths inside the temporary directory; options
    // and their values pass unchanged. So {"new.png", "--in-place"} becomes the full path of
    // new.png followed by the option. A new case with another kind of path must extend this
    // condition.
    for (const auto& e : c.extra) args.push_back(e.ends_with(".png") || e == "done" ? dir.file(e) : e);
    RunResult r = run(args);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(readBytes(dir.file("in.png")), bytes);
    // Also proves that neither new.png nor the directory done was created.
    EXPECT_EQ(dir.names(), std::vector<std::string>{"in.png"});
}

INSTANTIATE_TEST_SUITE_P(
    Cli, InPlaceRefusals,
    ::testing::Values(RefusalCase{"output_that_is_no_file",
                                  {"new.png", "--in-place"},
                                  "new.png does not exist (to write a new file, drop --in-place)"},
                      RefusalCase{"out_dir", {"--in-place", "--out-dir", "done"}, "--out-dir names other outputs"},
                      RefusalCase{"format", {"--in-place", "--format", "jpg"}, "--format names other outputs"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
