// The same images and settings through the native host and both Windows hosts (the 32-bit
// and 64-bit lumadrift.exe with the lumadrift.8bf of their bitness, under Wine) give
// byte-identical outputs. The Windows trees are expected at ../win32 and ../win64 beside
// this build; the test skips when they or WINEPREFIX are missing.
#include <gtest/gtest.h>

#include <cstdlib>

#include "CliTestSupport.h"

using namespace clitest;
using cli::FileFormat;

namespace {

// Wine maps drive Z: to the Unix root by default, so this works for absolute paths only:
// /tmp/t/rgb8.ppm becomes Z:\tmp\t\rgb8.ppm.
std::string winPath(const std::string& unixPath) {
    std::string p = "Z:" + unixPath;
    for (auto& c : p)
        if (c == '/') c = '\\';
    return p;
}

class WindowsHost : public ::testing::TestWithParam<const char*> {};

TEST_P(WindowsHost, SameBytesAsNative) {
    // The parameter is the name of the tree's folder beside the build, and it also labels a
    // mismatch below.
    const fs::path exe = fs::path(buildDir()) / ".." / GetParam() / "lumadrift.exe";
    if (!std::getenv("WINEPREFIX")) GTEST_SKIP() << "WINEPREFIX is not set";
    if (!fs::exists(exe) || !fs::exists(exe.parent_path() / "lumadrift.8bf"))
        GTEST_SKIP() << exe << " or its lumadrift.8bf is not built";
    // WINEDEBUG=-all silences Wine's own diagnostics, which would otherwise mix with the host's
    // messages in r.err. The overrides switch off mscoree and winemenubuilder, which the host does
    // not need.
    const std::map<std::string, std::string> env{{"WINEDEBUG", "-all"},
                                                 {"WINEDLLOVERRIDES", "mscoree=;winemenubuilder.exe=d"}};
    TempDir dir;
    struct {
        const char* name;
        FileFormat format;
        int channels, bits;
    } cases[] = {{"rgb8.ppm", FileFormat::Ppm, 3, 8},
                 {"rgb16.ppm", FileFormat::Ppm, 3, 16},
                 {"rgba8.pam", FileFormat::Pam, 4, 8},
                 {"rgba16.pam", FileFormat::Pam, 4, 16}};
    for (const auto& c : cases) {
        save(dir.file(c.name), makeImage(64, 48, c.channels, c.bits, 11), c.format);
        std::vector<std::string> native{"apply",   dir.file(c.name), dir.file(std::string("native-") + c.name),
                                        "--quiet", "--set",          "SmoothAmount=60"};
        // These are the arguments of timeout, which run() starts in place of the native host: end
        // Wine after 120 seconds, and kill it 5 seconds later if it is still there. A hung Wine
        // process therefore fails the case instead of blocking the suite.
        std::vector<std::string> windows{"-k",
                                         "5",
                                         "120",
                                         "wine",
                                         fs::canonical(exe).string(),
                                         "apply",
                                         winPath(dir.file(c.name)),
                                         winPath(dir.file(std::string("win-") + c.name)),
                                         "--quiet",
                                         "--set",
                                         "SmoothAmount=60"};
        // Both command lines get the same settings in the same order, so a difference in the
        // output cannot come from the arguments.
        for (const auto& s : strongSettings()) {
            native.push_back(s);
            windows.push_back(s);
        }
        RunResult r = run(native);
        ASSERT_EQ(r.status, 0) << r.err;
        r = run(windows, env, "timeout");
        ASSERT_EQ(r.status, 0) << c.name << ": " << r.err;
        // Whole files are compared, not decoded samples, so the headers must match too.
        EXPECT_EQ(readBytes(dir.file(std::string("win-") + c.name)),
                  readBytes(dir.file(std::string("native-") + c.name)))
            << c.name << " differs between " << GetParam() << " and native";
    }
    // Formats without a codec in the Windows build are a clear error there.
    save(dir.file("x.ppm"), makeImage(16, 16, 3, 8), FileFormat::Ppm);
    RunResult r = run({"-k", "5", "120", "wine", fs::canonical(exe).string(), "apply", winPath(dir.file("x.ppm")),
                       winPath(dir.file("x.png"))},
                      env, "timeout");
    // A run stopped by timeout would give 124 or 137 rather than 1, and the message check below
    // tells the host's refusal from another failure with status 1.
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("PNG files are not supported by this build"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir.file("x.png")));
}

INSTANTIATE_TEST_SUITE_P(Cli, WindowsHost, ::testing::Values("win32", "win64"));

}  // namespace
