// Which outputs may be written: an existing file only with --overwrite, the input itself only
// with --in-place, the same in a batch (checked for every output before any work), and an
// output that is a symbolic link is written through to its target.
#include <gtest/gtest.h>

#include "CliTestSupport.h"

using namespace clitest;
using cli::FileFormat;

namespace {

TEST(OutputRules, SymbolicLinkIsWrittenThrough) {
    TempDir dir;
    save(dir.file("in.ppm"), makeImage(20, 20, 3, 8), FileFormat::Ppm);
    fs::create_directory(dir.path() / "store");
    fs::create_symlink("store/target.png", dir.path() / "link.png");  // dangling: the target is created
    ASSERT_EQ(run({"apply", dir.file("in.ppm"), dir.file("link.png"), "--quiet"}).status, 0);
    EXPECT_TRUE(fs::is_symlink(dir.path() / "link.png"));
    ASSERT_TRUE(fs::is_regular_file(dir.path() / "store/target.png"));
    const std::string first = readBytes(dir.file("store/target.png"));
    // Now the target exists: replacing it needs --overwrite, and the link stays a link.
    RunResult r = run({"apply", dir.file("in.ppm"), dir.file("link.png"), "--set", "Gamma=20"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("exists; give --overwrite"), std::string::npos) << r.err;
    ASSERT_EQ(
        run({"apply", dir.file("in.ppm"), dir.file("link.png"), "--set", "Gamma=20", "--overwrite", "--quiet"}).status,
        0);
    EXPECT_TRUE(fs::is_symlink(dir.path() / "link.png"));
    EXPECT_NE(readBytes(dir.file("store/target.png")), first);
    EXPECT_EQ(load(dir.file("store/target.png")).width, 20u);
}

TEST(OutputRules, BatchRefusesExistingOutputsBeforeAnyWork) {
    TempDir dir;
    save(dir.file("a.png"), makeImage(20, 20, 3, 8, 1), FileFormat::Png);
    save(dir.file("b.png"), makeImage(20, 20, 3, 8, 2), FileFormat::Png);
    // The two-photo folder: `apply *.png` is no longer "a.png onto b.png".
    const std::string b = readBytes(dir.file("b.png"));
    RunResult r = run({"apply", dir.file("a.png"), dir.file("b.png")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(readBytes(dir.file("b.png")), b);

    fs::create_directory(dir.path() / "out");
    save(dir.file("out/b.png"), makeImage(8, 8, 3, 8), FileFormat::Png);
    const std::string old = readBytes(dir.file("out/b.png"));
    r = run({"apply", dir.file("a.png"), dir.file("b.png"), "--out-dir", dir.file("out")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("out/b.png: exists; give --overwrite"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir.file("out/a.png")));  // nothing at all was written
    EXPECT_EQ(readBytes(dir.file("out/b.png")), old);
    r = run({"apply", dir.file("a.png"), dir.file("b.png"), "--out-dir", dir.file("out"), "--overwrite", "--quiet"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(readBytes(dir.file("out/b.png")), old);
    // A batch into the inputs' own folder writes over them only with --in-place.
    r = run({"apply", dir.file("a.png"), "--out-dir", dir.path().string(), "--overwrite"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("is the input; give --in-place"), std::string::npos) << r.err;
}

}  // namespace
