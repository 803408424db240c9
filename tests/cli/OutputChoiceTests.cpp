// What a batch user chooses about the output: depth, flattening, grey kept grey, where the
// files go and what they are called, folders as inputs, and standard input and output.
#include <gtest/gtest.h>

#include "CliTestSupport.h"

using namespace clitest;

namespace {

// These include --quiet, so a test that needs to see notes has to pass its own settings.
const std::vector<std::string> bothStagesOff{"--set", "DynamicEnable=0", "--set", "SharpEnable=0", "--quiet"};

// Puts the subcommand first and the extra settings last. A caller's extra replaces the default
// list entirely, so strongSettings() runs without the switches that turn the stages off. args is
// taken by value because it is edited here.
RunResult apply(std::vector<std::string> args, const std::vector<std::string>& extra = bothStagesOff) {
    args.insert(args.begin(), "apply");
    args.insert(args.end(), extra.begin(), extra.end());
    return run(args);
}

// A grey file comes back grey in every format that holds grey, with its samples; the
// filter itself works on RGB.
TEST(OutputChoices, GreyInputsWrittenBackAsGrey) {
    // The numbers are channels and bits per sample: 1 channel is grey, 2 is grey with alpha. The
    // formats without a 2-channel case here are PPM and JPEG.
    const std::tuple<const char*, cli::FileFormat, int, int> cases[] = {
        {"png", cli::FileFormat::Png, 1, 8},   {"png", cli::FileFormat::Png, 2, 16},
        {"tif", cli::FileFormat::Tiff, 1, 16}, {"tif", cli::FileFormat::Tiff, 2, 8},
        {"pam", cli::FileFormat::Pam, 2, 16},  {"ppm", cli::FileFormat::Ppm, 1, 8},
        {"jpg", cli::FileFormat::Jpeg, 1, 8},
    };
    for (const auto& [ext, format, channels, bits] : cases) {
        SCOPED_TRACE(std::string(ext) + " " + std::to_string(channels) + " x " + std::to_string(bits));
        TempDir dir;
        const std::string in = dir.file(std::string("in.") + ext), out = dir.file(std::string("out.") + ext);
        save(in, makeImage(33, 21, channels, bits, 3), format);
        // load() must flag the fixture as grey, or the later checks would not be testing a grey
        // input at all.
        ASSERT_TRUE(load(in).greyInput);
        RunResult r = apply({in, out});
        ASSERT_EQ(r.status, 0) << r.err;
        const cli::Image a = load(in), b = load(out);
        EXPECT_TRUE(b.greyInput);
        EXPECT_EQ(b.channels, a.channels);
        EXPECT_EQ(b.bits, a.bits);
        // JPEG output is encoded anew with loss, so only the other formats must return identical
        // samples.
        if (format != cli::FileFormat::Jpeg) EXPECT_EQ(samples(b), samples(a));
        // Filtered, the picture is still grey and still written so.
        r = apply({in, dir.file(std::string("strong.") + ext)}, strongSettings());
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(load(dir.file(std::string("strong.") + ext)).greyInput);
    }
    // A PPM's grey is a PGM (P5).
    TempDir dir;
    save(dir.file("g.ppm"), makeImage(8, 8, 1, 8), cli::FileFormat::Ppm);
    ASSERT_EQ(apply({dir.file("g.ppm"), dir.file("o.ppm")}).status, 0);
    // "P5" is the magic number of a binary grey map, and "P6" would be colour. The file keeps its
    // .ppm name although its content is grey.
    EXPECT_EQ(readBytes(dir.file("o.ppm")).substr(0, 2), "P5");
}

// toGreyIfGrey edits the image in place and returns whether it did. It needs both greyInput set
// and equal red, green and blue in every pixel; if either is missing, the channel count stays as
// it was.
TEST(OutputChoices, GreyOnlyWhenEveryPixelStillIs) {
    cli::Image img = makeImage(4, 3, 3, 8);
    for (std::size_t p = 0; p < 12; ++p) img.samples8[p * 3 + 1] = img.samples8[p * 3 + 2] = img.samples8[p * 3];
    cli::Image colourFile = img;  // a colour file whose pixels happen to be grey stays colour
    EXPECT_FALSE(cli::toGreyIfGrey(colourFile));
    EXPECT_EQ(colourFile.channels, 3);
    img.greyInput = true;
    cli::Image oneOff = img;
    // The index is 11 * 3 + 2 = 35, the last of 36 samples, and only its lowest bit changes. A
    // check that stopped early or allowed a small difference would miss it.
    oneOff.samples8[11 * 3 + 2] ^= 1;  // the last pixel's blue
    EXPECT_FALSE(cli::toGreyIfGrey(oneOff));
    EXPECT_EQ(oneOff.channels, 3);
    cli::Image grey = img;
    ASSERT_TRUE(cli::toGreyIfGrey(grey));
    EXPECT_EQ(grey.channels, 1);
    ASSERT_EQ(grey.samples8.size(), 12u);
    for (std::size_t p = 0; p < 12; ++p) EXPECT_EQ(grey.samples8[p], img.samples8[p * 3]);
    cli::Image withAlpha = makeImage(3, 2, 4, 16);
    withAlpha.greyInput = true;
    for (std::size_t p = 0; p < 6; ++p)
        withAlpha.samples16[p * 4 + 1] = withAlpha.samples16[p * 4 + 2] = withAlpha.samples16[p * 4];
    // The conversion overwrites its argument, so the expected values need a copy made beforehand.
    const cli::Image before = withAlpha;
    ASSERT_TRUE(cli::toGreyIfGrey(withAlpha));
    EXPECT_EQ(withAlpha.channels, 2);
    for (std::size_t p = 0; p < 6; ++p) {
        // Going from four channels to two, grey comes from the red position and alpha moves from
        // offset 3 to offset 1, unchanged.
        EXPECT_EQ(withAlpha.samples16[p * 2], before.samples16[p * 4]);
        EXPECT_EQ(withAlpha.samples16[p * 2 + 1], before.samples16[p * 4 + 3]);
    }
}

// A 16-bit master with alpha straight to JPEG: --depth 8 and --flatten, each sample
// rounded to nearest; without them JPEG refuses, before any work.
TEST(OutputChoices, DepthAndFlatten) {
    TempDir dir;
    const cli::Image master = makeImage(29, 17, 4, 16, 9);
    save(dir.file("m.tif"), master, cli::FileFormat::Tiff);
    RunResult r = apply({dir.file("m.tif"), dir.file("m.jpg")});
    // The refusal gives 1, the status of a file that could not be done, and not the 2 that
    // malformed options give further down.
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(fs::exists(dir.file("m.jpg")));
    r = apply({dir.file("m.tif"), dir.file("m.jpg"), "--depth", "8", "--flatten"});
    ASSERT_EQ(r.status, 0) << r.err;

    // Each option is paired with the 8-bit background it must produce. A bare --flatten means
    // white, and the hex form reads as pairs: ff, 80, 01 is 255, 128, 1.
    const std::pair<std::vector<std::string>, std::array<int, 3>> flattens[] = {
        {{"--flatten"}, {255, 255, 255}},
        {{"--flatten=black"}, {0, 0, 0}},
        {{"--flatten=#ff8001"}, {255, 128, 1}},
        {{"--flatten=10,20,30"}, {10, 20, 30}},
    };
    for (const auto& [option, bg] : flattens) {
        SCOPED_TRACE(option[0]);
        // Every round writes the same flat.png, so --overwrite is needed from the second one on.
        std::vector<std::string> args{dir.file("m.tif"), dir.file("flat.png"), "--overwrite", "--depth", "8"};
        args.insert(args.end(), option.begin(), option.end());
        r = apply(args);
        ASSERT_EQ(r.status, 0) << r.err;
        const cli::Image out = load(dir.file("flat.png"));
        ASSERT_EQ(out.channels, 3);
        ASSERT_EQ(out.bits, 8);
        for (std::size_t p = 0; p < std::size_t(29 * 17); ++p) {
            // 64 bits are needed because a product can reach 65535 * 65535 = 4294836225, which a
            // 32-bit int cannot hold, and 16-bit samples are promoted to int when multiplied.
            const std::uint64_t a = master.samples16[p * 4 + 3];
            for (std::size_t c = 0; c < 3; ++c) {
                // Blends at 16 bits, with the background scaled by 257, and only then reduces to 8
                // bits, rounding to nearest at both steps; the order matters for exact equality.
                // Sample 0 with alpha 32768 on white gives 32767, and then (32767 * 255 + 32767) /
                // 65535 = 127.
                const std::uint64_t v16 =
                    (master.samples16[p * 4 + c] * a + std::uint64_t(bg[c]) * 257 * (65535 - a) + 32767) / 65535;
                ASSERT_EQ(out.samples8[p * 3 + c], (v16 * 255 + 32767) / 65535) << p << " " << c;
            }
        }
    }
    // 8 to 16 bits is exact: every sample times 257.
    save(dir.file("e.png"), makeImage(9, 7, 3, 8, 2), cli::FileFormat::Png);
    ASSERT_EQ(apply({dir.file("e.png"), dir.file("e16.png"), "--depth", "16"}).status, 0);
    const cli::Image e8 = load(dir.file("e.png")), e16 = load(dir.file("e16.png"));
    ASSERT_EQ(e16.bits, 16);
    // 257 is 65535 / 255, so 0 stays 0, 128 becomes 32896 and 255 becomes 65535, with no rounding.
    for (std::size_t i = 0; i < e8.samples8.size(); ++i) ASSERT_EQ(e16.samples16[i], e8.samples8[i] * 257u);

    for (const auto& bad : std::vector<std::vector<std::string>>{
             {"--depth", "12"}, {"--flatten=pink"}, {"--flatten=1,2"}, {"--flatten=1,2,300"}}) {
        // The four lists are an unsupported depth, an unknown colour name, too few components and
        // a component above 255. All must be refused as bad arguments before a file is made.
        r = apply({dir.file("e.png"), dir.file("bad.png")}, bad);
        EXPECT_EQ(r.status, 2) << bad[0];
        EXPECT_FALSE(fs::exists(dir.file("bad.png")));
    }
}

// Folders as inputs, sub-folders mirrored with --recursive, the output folder made with
// its parents, names from the template.
TEST(OutputChoices, FoldersTemplatesAndOutputFolders) {
    TempDir dir;
    fs::create_directories(dir.path() / "shoot/day2/raw");
    save(dir.file("shoot/a.png"), makeImage(12, 10, 3, 8, 1), cli::FileFormat::Png);
    save(dir.file("shoot/day2/b.tif"), makeImage(12, 10, 3, 16, 2), cli::FileFormat::Tiff);
    save(dir.file("shoot/day2/raw/c.ppm"), makeImage(12, 10, 3, 8, 3), cli::FileFormat::Ppm);
    // A file that is no image must be passed over without failing the run.
    writeBytes(dir.file("shoot/notes.txt"), "not an image");
    // None of these three folders exists yet, so the run has to create the whole chain.
    const std::string out = dir.file("deep/er/out");

    RunResult r = apply({dir.file("shoot"), "--recursive", "--out-dir", out, "--name", "{stem}-ld.{ext}", "-j", "2"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The sub-folder of each input is kept under the output folder, while the template sets only
    // the file name: day2/b.tif becomes day2/b-ld.tif.
    for (const char* name : {"a-ld.png", "day2/b-ld.tif", "day2/raw/c-ld.ppm"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(fs::exists(out + "/" + name));
    }
    EXPECT_EQ(samples(load(out + "/day2/b-ld.tif")), samples(load(dir.file("shoot/day2/b.tif"))));
    EXPECT_FALSE(fs::exists(out + "/notes.txt"));

    // Without --recursive a folder gives only the images directly in it; --format sets {ext}.
    r = apply({dir.file("shoot"), "--out-dir", dir.file("flat"), "--format", "pam", "--name", "{name}.{ext}"},
              {"--set", "DynamicEnable=0", "--set", "SharpEnable=0"});
    // This run spells out its settings instead of taking the default list, whose --quiet would
    // silence the note checked below.
    ASSERT_EQ(r.status, 0) << r.err;
    // {name} keeps the input's extension where {stem} drops it, so a.png with {ext} set to pam
    // becomes a.png.pam.
    EXPECT_TRUE(fs::exists(dir.file("flat/a.png.pam")));
    EXPECT_FALSE(fs::exists(dir.file("flat/day2")));
    // ... and says what it passed over.
    EXPECT_NE(r.err.find("shoot: note: 1 sub-folder not searched (give -r to include them)"), std::string::npos)
        << r.err;

    // A template alone writes beside each input, under the overwrite rules.
    r = apply({dir.file("shoot/a.png"), "--name", "{stem}_v2.{ext}"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(dir.file("shoot/a_v2.png")));
    // The identical command now meets the file it has just written. A template does not lift the
    // overwrite rule, so the status is 1.
    r = apply({dir.file("shoot/a.png"), "--name", "{stem}_v2.{ext}"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("exists; give --overwrite"), std::string::npos) << r.err;

    // All of these are faults of the template itself, so they give status 2, and the output folder
    // must not have been created by then. A constant name is refused because the folder holds
    // several images.
    const std::pair<std::vector<std::string>, const char*> refused[] = {
        {{"--name", "same.png"}, "gives every output the same name"},
        {{"--name", "{stem}.{colour}"}, "unknown field"},
        {{"--name", "x/{stem}.png"}, "names a file, not a folder"},
        {{"--name", "{stem}.raw"}, "no known extension"},
    };
    for (const auto& [args, message] : refused) {
        std::vector<std::string> all{dir.file("shoot"), "--out-dir", dir.file("never")};
        all.insert(all.end(), args.begin(), args.end());
        r = apply(all);
        EXPECT_EQ(r.status, 2) << message;
        EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(dir.file("never")));
    }
}

// `-` reads standard input or writes standard output; the output's format is named.
TEST(OutputChoices, StandardInputAndOutput) {
    TempDir dir;
    save(dir.file("in.png"), makeImage(20, 14, 3, 8, 4), cli::FileFormat::Png);
    // The result with named files is the reference that both piped runs must match sample for
    // sample.
    RunResult r = apply({dir.file("in.png"), dir.file("file.tif")}, strongSettings());
    ASSERT_EQ(r.status, 0) << r.err;
    // The first dash is the input and the second the output. The single quotes keep a path with
    // spaces in one piece.
    const std::string cmd = "'" + cliPath() + "' apply - - --format tif --quiet";
    std::string sets;
    // The settings go into the shell command unquoted, so they must hold no spaces or characters
    // special to the shell.
    for (const auto& s : strongSettings()) sets += " " + s;
    // The shell is run in place of the program, since the redirections need one.
    r = run({"-c", cmd + sets + " < '" + dir.file("in.png") + "' > '" + dir.file("piped.tif") + "'"}, {}, "/bin/sh");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(samples(load(dir.file("piped.tif"))), samples(load(dir.file("file.tif"))));
    // Here only the input is piped. No --format is needed, because the output's name gives it.
    r = run({"-c", "'" + cliPath() + "' apply - '" + dir.file("fromstdin.png") + "' --quiet" + sets + " < '" +
                       dir.file("in.png") + "'"},
            {}, "/bin/sh");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(samples(load(dir.file("fromstdin.png"))), samples(load(dir.file("file.tif"))));
    // The four are in.png, file.tif, piped.tif and fromstdin.png; a temporary file left behind
    // would make five.
    EXPECT_EQ(dir.names().size(), 4u);  // nothing left beside them

    // A dash has no extension to take the format from, so leaving out --format is an error in the
    // arguments.
    r = run({"apply", dir.file("in.png"), "-"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("needs the format named"), std::string::npos) << r.err;
    // With --out-dir both arguments are inputs, and a dash among them is refused.
    r = run({"apply", "-", dir.file("x.png"), "--out-dir", dir.file("o")});
    EXPECT_EQ(r.status, 2);
}

}  // namespace
