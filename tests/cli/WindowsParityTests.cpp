// The Windows command-line hosts (the 32-bit and 64-bit lumadrift.exe with the lumadrift.8bf
// of their bitness, under Wine) against the native one: a table of conversions across every
// format gives byte-identical files, metadata included; names with accents and a CJK
// character, the overwrite and in-place rules, batches with -j, standard input and output and
// Ctrl-C behave as on Linux, and the zip of the build works where it is unpacked. The Windows
// trees are expected at ../win32 and ../win64 beside this build; the tests skip when they or
// WINEPREFIX are missing.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "CliTestSupport.h"

using namespace clitest;
using cli::FileFormat;

namespace {

std::string winPath(const std::string& unixPath) {
    std::string p = "Z:" + unixPath;
    for (auto& c : p)
        if (c == '/') c = '\\';
    return p;
}

// Two files with the same bytes; otherwise where they part (the bytes themselves would flood
// the log).
::testing::AssertionResult sameBytes(const std::string& got, const std::string& want) {
    // Both files are read whole and compared at once; the walk below runs just for files that
    // differ.
    const std::string a = readBytes(got), b = readBytes(want);
    if (a == b) return ::testing::AssertionSuccess();
    // Counts the bytes the two have in common at the start, so it is the zero-based offset of the
    // first difference. If one file is a prefix of the other, it stops at the shorter length: 100
    // bytes against 120 with the same first 100 give 100.
    std::size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
    return ::testing::AssertionFailure() << fs::path(got).filename() << " (" << a.size() << " bytes) and "
                                         << fs::path(want).filename() << " (" << b.size() << " bytes) differ from byte "
                                         << at;
}

// Wine reads its command line in the locale's character set: UTF-8, as the names are.
const std::map<std::string, std::string> wineEnv{
    {"WINEDEBUG", "-all"}, {"WINEDLLOVERRIDES", "mscoree=;winemenubuilder.exe=d"}, {"LC_ALL", "C.UTF-8"}};

// The parameter is the name of the build directory beside this one, "win32" or "win64". SetUp
// turns it into exe_, which the helpers and the tests then use, so nothing may read exe_ before
// SetUp has run.
class WindowsHost : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        exe_ = fs::path(buildDir()) / ".." / GetParam() / "lumadrift.exe";
        // GTEST_SKIP returns from SetUp at once, and a test skipped there never enters its body.
        // The bodies can therefore rely on a Wine prefix and on both built files.
        if (!std::getenv("WINEPREFIX")) GTEST_SKIP() << "WINEPREFIX is not set";
        if (!fs::exists(exe_) || !fs::exists(exe_.parent_path() / "lumadrift.8bf"))
            GTEST_SKIP() << exe_ << " or its lumadrift.8bf is not built";
        // canonical throws for a path that does not exist, so it has to follow the check above. It
        // removes the ".." and gives an absolute path, from which PackageWorksWhereUnpacked later
        // takes the parent directory.
        exe_ = fs::canonical(exe_);
    }
    // The command line of the Windows host under Wine, ended after two minutes.
    std::vector<std::string> windows(const std::vector<std::string>& args) const {
        // These are arguments for timeout, not for wine: the run gets a TERM signal after 120
        // seconds and a KILL 5 seconds later if it is still there. A run that is cut off ends with
        // a status other than 0, so it cannot pass for a success. The program is named by its Unix
        // path, but file arguments must already have been through winPath.
        std::vector<std::string> all{"-k", "5", "120", "wine", exe_.string()};
        all.insert(all.end(), args.begin(), args.end());
        return all;
    }
    RunResult runWindows(const std::vector<std::string>& args) const { return run(windows(args), wineEnv, "timeout"); }

    fs::path exe_;
};

// The settings go at the end, so the positions of the arguments before them stay as they were;
// SameBytesAsNative relies on that when it swaps its paths.
std::vector<std::string> withStrong(std::vector<std::string> args) {
    for (const auto& s : strongSettings()) args.push_back(s);
    return args;
}

TEST_P(WindowsHost, SameBytesAsNative) {
    // Each case runs twice with the same argument list, first native and then under Wine, with
    // just the two paths changed. The native file is the reference, so a failure shows a
    // difference between the hosts and not which of them is right.
    TempDir dir;
    // Inputs: plain images of every depth and layout, and camera files with EXIF, XMP, IPTC,
    // ICC and resolution.
    save(dir.file("rgb8.ppm"), makeImage(64, 48, 3, 8, 11), FileFormat::Ppm);
    save(dir.file("rgb16.ppm"), makeImage(64, 48, 3, 16, 11), FileFormat::Ppm);
    save(dir.file("rgba8.pam"), makeImage(64, 48, 4, 8, 11), FileFormat::Pam);
    save(dir.file("rgba16.pam"), makeImage(64, 48, 4, 16, 11), FileFormat::Pam);
    save(dir.file("rgb16.png"), makeImage(64, 48, 3, 16, 12), FileFormat::Png);
    save(dir.file("rgba8.png"), makeImage(64, 48, 4, 8, 13), FileFormat::Png);
    save(dir.file("grey8.png"), makeImage(64, 48, 1, 8, 14), FileFormat::Png);
    save(dir.file("rgb16-deflate.tif"), makeImage(64, 48, 3, 16, 15), FileFormat::Tiff, 8);
    save(dir.file("rgba8.webp"), makeImage(64, 48, 4, 8, 16), FileFormat::Webp);
    // A palette PNG: any palette makes one of the image's own colours, 192 of them at most.
    cli::Image indexed = makeImage(16, 12, 3, 8, 17);
    // A PNG palette holds at most 256 entries, so 16 x 12 = 192 pixels fit even if every one has a
    // colour of its own.
    indexed.hints.pngPalette = {{0, 0, 0, 255}};
    save(dir.file("palette.png"), indexed, FileFormat::Png);
    cli::WriteOptions lossy;
    // The WebP writer shares the quality fields of JPEG, and it is jpegQualityGiven that makes the
    // file lossy.
    lossy.jpegQuality = 70;
    lossy.jpegQualityGiven = true;
    cli::writeImage(dir.file("lossy.webp"), makeImage(64, 48, 3, 8, 18), FileFormat::Webp, lossy);
    makeCameraFile(dir.file("camera.png"), FileFormat::Png);
    makeCameraFile(dir.file("camera.tif"), FileFormat::Tiff);
    makeCameraFile(dir.file("camera.jpg"), FileFormat::Jpeg);
    // A row names an input made above, the extension that decides the output format, and options
    // for that conversion alone.
    const struct {
        const char* in;
        const char* out;
        std::vector<std::string> extra;
    } cases[] = {
        {"rgb8.ppm", "ppm", {}},
        {"rgb16.ppm", "ppm", {}},
        {"rgba8.pam", "pam", {}},
        {"rgba16.pam", "pam", {}},
        {"camera.png", "png", {}},
        {"camera.png", "tif", {}},
        {"camera.png", "jpg", {}},
        {"camera.png", "webp", {}},
        {"camera.tif", "tif", {}},
        {"camera.tif", "png", {}},
        {"camera.jpg", "jpg", {"--quality", "85"}},
        {"camera.jpg", "tif", {}},
        {"rgb16.png", "png", {}},
        {"rgb16.png", "tif", {}},
        {"rgb16-deflate.tif", "tif", {}},
        {"rgb16.png", "webp", {"--depth", "8", "--quality", "80"}},
        {"rgba8.png", "webp", {}},
        {"rgba8.webp", "png", {}},
        {"grey8.png", "jpg", {}},
        {"grey8.png", "pgm", {}},
        {"palette.png", "png", {}},
        {"lossy.webp", "webp", {}},
        {"rgb8.ppm", "png", {"--compression", "9"}},
        {"rgb16.ppm", "tif", {"--compression", "3"}},
    };
    int n = 0;
    for (const auto& c : cases) {
        // The counter keeps the names apart where an extension comes back: the first two rows give
        // 1.ppm and 2.ppm. Without it the second run would find its output already there and be
        // refused for want of --overwrite.
        const std::string base = std::to_string(++n) + "." + c.out;
        std::vector<std::string> args{"apply", dir.file(c.in), dir.file("native-" + base), "--quiet"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        args = withStrong(args);
        RunResult r = run(args);
        ASSERT_EQ(r.status, 0) << c.in << " to " << c.out << ": " << r.err;
        // Positions 1 and 2 are the input and the output, after "apply" at 0. Everything else,
        // settings included, stays as the native run had it.
        args[1] = winPath(dir.file(c.in));
        args[2] = winPath(dir.file("win-" + base));
        r = runWindows(args);
        ASSERT_EQ(r.status, 0) << c.in << " to " << c.out << ": " << r.err;
        // An expectation and not an assertion, so one differing format does not hide the result of
        // the rows after it.
        EXPECT_TRUE(sameBytes(dir.file("win-" + base), dir.file("native-" + base)))
            << c.in << " to " << c.out << " differs between " << GetParam() << " and native";
    }
}

// What exiftool reads of a file: "Tag: value" lines, numbers as numbers.
std::string exiftool(const std::string& path) {
    // With -n the orientation prints as 6 and not as a phrase, and -S leaves out the padding after
    // the tag name, so the callers can search for "Orientation: 6" as it stands.
    return run({"-S", "-n", "-Orientation", "-Artist", "-GPSLatitudeRef", "-XMP:Rating", "-XMP:Subject",
                "-IPTC:Keywords", "-XResolution", "-PixelsPerUnitX", path},
               {}, "exiftool")
        .out;
}

TEST_P(WindowsHost, MetadataKeptAsExiftoolReadsIt) {
    if (run({"-ver"}, {}, "exiftool").status != 0) GTEST_SKIP() << "exiftool is not installed (scripts/deps.sh)";
    TempDir dir;
    makeCameraFile(dir.file("in.jpg"), FileFormat::Jpeg);
    const struct {
        const char* out;
        // PNG states its resolution per metre: 300 per inch is 300 / 0.0254 = 11811.02, rounded to
        // 11811.
        const char* resolution;
    } cases[] = {
        {"out.tif", "XResolution: 300"}, {"out.jpg", "XResolution: 300"}, {"out.png", "PixelsPerUnitX: 11811"}};
    for (const auto& c : cases) {
        const RunResult r = runWindows(withStrong({"apply", winPath(dir.file("in.jpg")), winPath(dir.file(c.out))}));
        ASSERT_EQ(r.status, 0) << r.err;
        // The run is made without --quiet, so an empty error stream means that no note about
        // dropped metadata was given for this format.
        EXPECT_EQ(r.err, "") << c.out;
        const std::string tags = exiftool(dir.file(c.out));
        for (const char* want : {"Orientation: 6", "Artist: A. Photographer", "GPSLatitudeRef: N", "Rating: 4",
                                 "Subject: harbour, evening", "Keywords: harbour", c.resolution})
            EXPECT_NE(tags.find(want), std::string::npos) << c.out << " lacks " << want << ":\n" << tags;
        // With -b exiftool writes the raw profile to its standard output. The comparison is by
        // iterator range because a profile holds zero bytes, which would end a C string early.
        const std::string icc = run({"-b", "-ICC_Profile", dir.file(c.out)}, {}, "exiftool").out;
        const auto want = testIccProfile();
        EXPECT_TRUE(icc == std::string(want.begin(), want.end()))
            << c.out << ": ICC profile of " << icc.size() << " bytes";
    }
}

TEST_P(WindowsHost, NamesWithAccentsAndCjk) {
    TempDir dir;
    const std::string in = dir.file("café-ö-猫.png"), out = dir.file("résultat-ö-猫.jpg");
    makeCameraFile(in, FileFormat::Png);
    RunResult r = runWindows(withStrong({"apply", winPath(in), winPath(out), "--quiet"}));
    ASSERT_EQ(r.status, 0) << r.err;
    r = run(withStrong({"apply", in, dir.file("native.jpg"), "--quiet"}));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(sameBytes(out, dir.file("native.jpg")));
    // Messages name the file as given.
    r = runWindows({"apply", winPath(in), winPath(out)});
    // The first run has already written this output and --overwrite is not given, so the run is
    // refused, which brings the name into the error text. Finding it there in UTF-8 shows that it
    // came through both conversions whole.
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("résultat-ö-猫.jpg"), std::string::npos) << r.err;
    // A preset of such a name.
    const std::string preset = dir.file("réglage-猫.ldp");
    // The strong settings are left out of the two runs below, so the preset is the one source of
    // settings on their command lines.
    writeBytes(preset, "ShadowAmount=45;\n");
    r = runWindows({"apply", winPath(in), winPath(dir.file("preset.png")), "--preset", winPath(preset), "--quiet"});
    ASSERT_EQ(r.status, 0) << r.err;
    r = run({"apply", in, dir.file("native-preset.png"), "--preset", preset, "--quiet"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(sameBytes(dir.file("preset.png"), dir.file("native-preset.png")));
    // A batch into a folder of such a name, made by the run.
    const std::string outDir = dir.file("sortie-é-猫");
    r = runWindows({"apply", winPath(in), "--out-dir", winPath(outDir), "--quiet"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Without --format a batch keeps the name and extension of its input, so the accented name has
    // to appear again inside the new folder.
    EXPECT_TRUE(fs::exists(fs::path(outDir) / "café-ö-猫.png")) << r.err;
}

TEST_P(WindowsHost, OverwriteAndInPlaceRules) {
    TempDir dir;
    save(dir.file("in.png"), makeImage(32, 24, 3, 8, 5), FileFormat::Png);
    save(dir.file("out.png"), makeImage(8, 8, 3, 8), FileFormat::Png);
    const std::string input = readBytes(dir.file("in.png")), old = readBytes(dir.file("out.png"));
    const std::string in = winPath(dir.file("in.png")), out = winPath(dir.file("out.png"));
    // Taken once both files exist, so a temporary file left behind by either refused run would
    // show as an extra name.
    const auto before = dir.names();
    RunResult r = runWindows(withStrong({"apply", in, out}));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("exists; give --overwrite"), std::string::npos) << r.err;
    r = runWindows(withStrong({"apply", in, in}));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("is the input; give --in-place"), std::string::npos) << r.err;
    EXPECT_TRUE(readBytes(dir.file("out.png")) == old);
    EXPECT_TRUE(readBytes(dir.file("in.png")) == input);
    EXPECT_EQ(dir.names(), before);

    r = runWindows(withStrong({"apply", in, out, "--overwrite", "--quiet"}));
    ASSERT_EQ(r.status, 0) << r.err;
    // The reference must be made while in.png still holds the original, as the in-place run below
    // replaces it. Both Windows outputs are compared with this one file, since they come from the
    // same picture and settings.
    ASSERT_EQ(run(withStrong({"apply", dir.file("in.png"), dir.file("native.png"), "--quiet"})).status, 0);
    EXPECT_TRUE(sameBytes(dir.file("out.png"), dir.file("native.png")));
    r = runWindows(withStrong({"apply", in, in, "--in-place", "--quiet"}));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(sameBytes(dir.file("in.png"), dir.file("native.png")));
}

TEST_P(WindowsHost, BatchWithJobsMatchesNative) {
    TempDir dir;
    fs::create_directories(dir.path() / "in" / "sub");
    const char* names[] = {"in/a.png", "in/b.tif", "in/sub/c.jpg", "in/d.webp"};
    // Raised before each use, so the four pictures get seeds 21 to 24 and differ. Output that went
    // to the wrong name among parallel jobs would then fail the comparison.
    std::uint32_t seed = 20;
    for (const char* name : names)
        save(dir.file(name), makeImage(40, 30, 3, 8, ++seed), *cli::formatForExtension(name));
    RunResult r = run(withStrong({"apply", dir.file("in"), "--recursive", "--out-dir", dir.file("native"), "--quiet"}));
    ASSERT_EQ(r.status, 0) << r.err;
    // Three jobs for four files, so at least one job slot has to be used again; the native run is
    // given no -j.
    r = runWindows(withStrong({"apply", winPath(dir.file("in")), "--recursive", "--out-dir", winPath(dir.file("win")),
                               "-j", "3", "--quiet"}));
    ASSERT_EQ(r.status, 0) << r.err;
    // Paths relative to the input folder: the batch must rebuild "sub" below the output folder.
    for (const char* name : {"a.png", "b.tif", "sub/c.jpg", "d.webp"}) {
        ASSERT_TRUE(fs::exists(dir.file(std::string("win/") + name))) << name;
        EXPECT_TRUE(sameBytes(dir.file(std::string("win/") + name), dir.file(std::string("native/") + name))) << name;
    }
}

TEST_P(WindowsHost, StandardInputAndOutput) {
    TempDir dir;
    makeCameraFile(dir.file("in.png"), FileFormat::Png);
    RunResult r = run(withStrong({"apply", dir.file("in.png"), dir.file("native.tif"), "--quiet"}));
    ASSERT_EQ(r.status, 0) << r.err;
    // The shell is there for the redirections, and exec replaces it, so the status seen is that of
    // timeout. "-" has no extension to take a format from, hence --format. The single quotes hold
    // as long as no path or setting contains one itself.
    std::string cmd = "exec timeout -k 5 120 wine '" + exe_.string() + "' apply - - --format tif --quiet";
    for (const auto& s : strongSettings()) cmd += " '" + s + "'";
    r = run({"-c", cmd + " <'" + dir.file("in.png") + "' >'" + dir.file("win.tif") + "'"}, wineEnv, "/bin/sh");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(sameBytes(dir.file("win.tif"), dir.file("native.tif")));
}

// Wine turns SIGINT into the console's Ctrl-C event for the program.
TEST_P(WindowsHost, CtrlCStopsTheRunAndWritesNothing) {
    TempDir dir;
    save(dir.file("in.png"), makeImage(300, 200, 3, 16), FileFormat::Png);
    save(dir.file("out.png"), makeImage(8, 8, 3, 8), FileFormat::Png);
    const std::string old = readBytes(dir.file("out.png"));
    const auto before = dir.names();
    // Made after the names were listed and removed before they are compared, so the logs do not
    // count as something the run wrote.
    fs::create_directory(dir.path() / "logs");
    std::map<std::string, std::string> env = wineEnv;
    env["LUMADRIFT_TEST_PROGRESS_DELAY_MS"] = "300";
    // Started by the loader of its bitness itself: timeout would take the signal, and "wine"
    // hands a 64-bit program to a process of its own.
    const std::string loader = GetParam() == std::string("win64") ? "/usr/lib/wine/wine64" : "wine";
    std::vector<std::string> args{exe_.string(), "apply", winPath(dir.file("in.png")), winPath(dir.file("out.png")),
                                  "--overwrite"};
    args = withStrong(args);
    pid_t pid = start(args, env, dir.path() / "logs", loader);
    // Wine's start-up takes a while; the delayed progress keeps the run going for seconds.
    std::this_thread::sleep_for(std::chrono::milliseconds(4000));
    // The signal has to land while the filter is at work: too early and the program has no handler
    // yet, too late and the output is already written.
    kill(pid, SIGINT);
    RunResult r = finish(pid, dir.path() / "logs");
    // fs::remove takes an empty directory but throws on a full one, so finish must have cleared
    // its log files by now.
    fs::remove(dir.path() / "logs");
    // 130 is the shell's convention for a run ended by SIGINT: 128 + 2.
    EXPECT_EQ(r.status, 130) << r.err;
    EXPECT_NE(r.err.find("interrupted; nothing written"), std::string::npos) << r.err;
    // --overwrite was given, so this shows that the old file is not touched before the new one is
    // complete.
    EXPECT_TRUE(readBytes(dir.file("out.png")) == old);
    EXPECT_EQ(dir.names(), before);
}

// The zip of the build, unpacked as a user would: the program finds the module beside it and
// gives the native bytes.
TEST_P(WindowsHost, PackageWorksWhereUnpacked) {
    // Stays empty if the folder holds no zip, which the assertion below reports. With several, the
    // last one listed is used, and the order of listing is unspecified.
    fs::path zip;
    for (const auto& e : fs::directory_iterator(exe_.parent_path() / "package"))
        if (e.path().extension() == ".zip") zip = e.path();
    ASSERT_FALSE(zip.empty()) << "no zip in " << exe_.parent_path() / "package";
    TempDir dir;
    // The outer cmake changes into the temporary folder and starts the inner one there, as tar
    // unpacks into the current directory. No separate unzip tool is needed.
    RunResult r = run({"-E", "chdir", dir.path().string(), "cmake", "-E", "tar", "xf", zip.string()}, {}, "cmake");
    ASSERT_EQ(r.status, 0) << r.err;
    // The archive must hold one top folder with its own name: name.zip unpacks to name/.
    const fs::path folder = dir.path() / zip.stem();
    for (const char* name : {"lumadrift.exe", "lumadrift.8bf", "lumadrifthelp.html", "README.txt"})
        EXPECT_TRUE(fs::is_regular_file(folder / name)) << name << " is not in " << zip.filename();
    makeCameraFile(dir.file("in.jpg"), FileFormat::Jpeg);
    ASSERT_EQ(run(withStrong({"apply", dir.file("in.jpg"), dir.file("native.png"), "--quiet"})).status, 0);
    // Arguments for env, which drops LUMADRIFT_MODULE so that the variable cannot point the
    // program at a module elsewhere. The list is written out because windows() would start the
    // program of the build tree and not the unpacked one.
    std::vector<std::string> args{"-u",
                                  "LUMADRIFT_MODULE",
                                  "timeout",
                                  "-k",
                                  "5",
                                  "120",
                                  "wine",
                                  (folder / "lumadrift.exe").string(),
                                  "apply",
                                  winPath(dir.file("in.jpg")),
                                  winPath(dir.file("win.png")),
                                  "--quiet"};
    r = run(withStrong(args), wineEnv, "env");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(sameBytes(dir.file("win.png"), dir.file("native.png")));
}

// The values are directory names as well as labels: SetUp builds the path from them and the Ctrl-C
// test picks its loader by them.
INSTANTIATE_TEST_SUITE_P(Cli, WindowsHost, ::testing::Values("win32", "win64"));

}  // namespace
