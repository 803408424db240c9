// The kind of file an output is, beyond its format: the zlib level of PNG and TIFF (lossless
// at every level), a palette PNG written with a palette again while its result fits one,
// PGM and PBM for grey, and a lossy WebP input kept lossy at about its quality.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstring>
#include <set>

#include "CliTestSupport.h"

using namespace clitest;
using cli::FileFormat;

namespace {

RunResult apply(std::vector<std::string> args, const std::vector<std::string>& extra = {}) {
    args.insert(args.begin(), "apply");
    args.push_back("--quiet");
    args.insert(args.end(), extra.begin(), extra.end());
    return run(args);
}

std::uint16_t tiffCompression(const std::string& path) {
    TIFF* t = TIFFOpen(path.c_str(), "r");
    if (!t) return 0;
    std::uint16_t c = 0;
    TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &c);
    TIFFClose(t);
    return c;
}

// IHDR's colour type: 0 grey, 2 RGB, 3 palette, 4 grey and alpha, 6 RGB and alpha.
int pngColourType(const std::string& path) {
    const std::string b = readBytes(path);
    return b.size() > 25 ? static_cast<unsigned char>(b[25]) : -1;
}

// Every level, and the default, gives the samples of the same run into PAM (which has no
// compression at all), in 8 and 16 bits; a TIFF is Deflate at the level asked, none at 0.
TEST(OutputKinds, EveryCompressionLevelDecodesToTheSameSamples) {
    struct Case {
        const char* ext;
        std::vector<std::string> level;
        std::uint16_t tiff;  // the TIFF compression expected, 0 for PNG
    };
    const Case cases[] = {
        {"png", {}, 0},
        {"png", {"--compression", "0"}, 0},
        {"png", {"--compression", "1"}, 0},
        {"png", {"--compression", "6"}, 0},
        {"png", {"--compression", "9"}, 0},
        {"tif", {"--compression", "0"}, COMPRESSION_NONE},
        {"tif", {"--compression", "1"}, COMPRESSION_ADOBE_DEFLATE},
        {"tif", {"--compression", "9"}, COMPRESSION_ADOBE_DEFLATE},
    };
    for (int bits : {8, 16}) {
        TempDir dir;
        const std::string in = dir.file("in.pam");
        save(in, makeImage(61, 37, 4, bits, 5), FileFormat::Pam);
        ASSERT_EQ(apply({in, dir.file("ref.pam")}, strongSettings()).status, 0);
        const auto ref = samples(load(dir.file("ref.pam")));
        std::set<std::size_t> pngSizes;
        for (const Case& c : cases) {
            const std::string label = std::string(c.ext) + (c.level.empty() ? " default" : " " + c.level[1]);
            SCOPED_TRACE(label + ", " + std::to_string(bits) + " bits");
            const std::string out = dir.file("out-" + (c.level.empty() ? "d" : c.level[1]) + "." + c.ext);
            auto args = strongSettings();
            args.insert(args.end(), c.level.begin(), c.level.end());
            RunResult r = apply({in, out}, args);
            ASSERT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(samples(load(out)), ref);
            if (c.tiff) EXPECT_EQ(tiffCompression(out), c.tiff);
            if (!c.tiff) pngSizes.insert(readBytes(out).size());
        }
        // The levels are really handed to zlib: level 0 stores, the others compress.
        EXPECT_GT(pngSizes.size(), 2u);
    }
}

// A palette PNG stays one while the result has at most 256 colours (here: fewer pixels than
// that, whatever the settings do), with the palette it had when every colour is still in it;
// beyond 256 it is RGB. Its pixels are the RGB output's either way.
TEST(OutputKinds, PalettePngKeepsItsPaletteWhileTheResultFits) {
    struct Case {
        const char* name;
        std::uint32_t w, h;
        int colours, channels;  // of the palette fixture
        std::vector<std::string> settings;
        int colourType;
        bool samePalette;
    };
    const std::vector<std::string> off{"--set", "DynamicEnable=0", "--set", "SharpEnable=0"};
    const std::vector<std::string> flatten{"--set", "DynamicEnable=0", "--set", "SharpEnable=0", "--flatten"};
    const Case cases[] = {
        {"unchanged", 40, 30, 12, 3, off, 3, true},
        {"unchanged_trns", 40, 30, 200, 4, off, 3, true},
        {"filtered_small", 15, 15, 16, 4, strongSettings(), 3, false},
        {"flattened", 15, 15, 16, 4, flatten, 3, false},
        {"filtered_beyond_256", 64, 48, 250, 3, strongSettings(), 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // Colours of the gradient image folded onto a palette of `colours` entries.
        cli::Image img = makeImage(c.w, c.h, c.channels, 8, 9);
        std::vector<std::array<std::uint8_t, 4>> palette;
        for (int i = 0; i < c.colours; ++i)
            palette.push_back({std::uint8_t(i * 37), std::uint8_t(255 - i * 5), std::uint8_t(i * i),
                               std::uint8_t(c.channels == 4 && i % 3 ? i * 11 : 255)});
        for (std::size_t p = 0; p < std::size_t(c.w) * c.h; ++p) {
            const auto& e = palette[(p * 7 + p / c.w) % palette.size()];
            for (int k = 0; k < c.channels; ++k) img.samples8[p * std::size_t(c.channels) + std::size_t(k)] = e[k];
        }
        img.hints.pngPalette = palette;
        save(dir.file("in.png"), img, FileFormat::Png);
        ASSERT_EQ(pngColourType(dir.file("in.png")), 3);
        for (const char* out : {"out.png", "out.pam"})
            ASSERT_EQ(apply({dir.file("in.png"), dir.file(out)}, c.settings).status, 0);
        const cli::Image got = load(dir.file("out.png"));
        EXPECT_EQ(pngColourType(dir.file("out.png")), c.colourType);
        EXPECT_EQ(samples(got), samples(load(dir.file("out.pam"))));
        if (c.samePalette) EXPECT_EQ(got.hints.pngPalette, palette);
        if (c.colourType == 3) EXPECT_LE(got.hints.pngPalette.size(), 256u);
    }
}

// PGM and PBM hold grey: a grey result goes out in its depth (16 bits as maxval 65535), a
// black and white one as PBM; anything else is refused with the format that would hold it.
TEST(OutputKinds, GreyIntoPgmAndBlackAndWhiteIntoPbm) {
    struct Case {
        const char* name;
        int channels, bits;
        bool blackAndWhite;
        const char* out;
        const char* header;  // of the file written, or "" when refused
        const char* message;
    };
    const Case cases[] = {
        {"grey8", 1, 8, false, "o.pgm", "P5\n17 9\n255\n", ""},
        {"grey16", 1, 16, false, "o.pgm", "P5\n17 9\n65535\n", ""},
        {"bilevel", 1, 8, true, "o.pbm", "P4\n17 9\n", ""},
        {"bilevel16", 1, 16, true, "o.pbm", "P4\n17 9\n", ""},
        {"bilevel_as_pgm", 1, 8, true, "o.pgm", "P5\n17 9\n255\n", ""},
        {"grey_to_pbm", 1, 8, false, "o.pbm", "",
         "PBM holds black and white only; the result has shades of grey "
         "(write .pgm instead)"},
        {"colour_to_pgm", 3, 8, false, "o.pgm", "", "PGM holds grey only; the image is colour (write .ppm"},
        {"alpha_to_pgm", 2, 8, false, "o.pgm", "", "PGM holds no alpha"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        cli::Image img = makeImage(17, 9, c.channels, c.bits, 4);
        if (c.blackAndWhite)
            for (std::size_t i = 0; i < img.sampleCount(); ++i) {
                const bool white = (i * 5 + i / 17) % 3 == 0;
                if (c.bits == 16)
                    img.samples16[i] = white ? 65535 : 0;
                else
                    img.samples8[i] = white ? 255 : 0;
            }
        save(dir.file("in.pam"), img, FileFormat::Pam);
        const std::vector<std::string> off{"--set", "DynamicEnable=0", "--set", "SharpEnable=0"};
        RunResult r = apply({dir.file("in.pam"), dir.file(c.out)}, off);
        if (!*c.header) {
            EXPECT_EQ(r.status, 1);
            EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
            EXPECT_EQ(dir.names(), std::vector<std::string>{"in.pam"});
            continue;
        }
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(readBytes(dir.file(c.out)).substr(0, std::strlen(c.header)), c.header);
        // Read back (PBM by this reader too) the samples are the input's.
        const cli::Image back = load(dir.file(c.out));
        EXPECT_TRUE(back.greyInput);
        cli::Image expected = img;
        if (std::string(c.out) == "o.pbm") cli::convertDepth(expected, 8);
        cli::Image grey = back;
        cli::toGreyIfGrey(grey);
        EXPECT_EQ(samples(grey), samples(expected));
    }
}

// A lossy WebP comes out lossy (a VP8 chunk, not VP8L) at about its quality, so about its
// size, unless --lossless; a lossless one stays lossless.
TEST(OutputKinds, LossyWebpStaysLossyAtItsQuality) {
    TempDir dir;
    const cli::Image img = load(photoPath());
    save(dir.file("lossless.webp"), img, FileFormat::Webp);
    const std::vector<std::string> off{"--set", "DynamicEnable=0", "--set", "SharpEnable=0"};
    const auto has = [](const std::string& bytes, const char* fourcc) {
        return bytes.find(fourcc) != std::string::npos;
    };
    for (int quality : {30, 60, 85}) {
        SCOPED_TRACE("quality " + std::to_string(quality));
        const std::string in = dir.file("q" + std::to_string(quality) + ".webp");
        ASSERT_EQ(apply({dir.file("lossless.webp"), in}, {"--quality", std::to_string(quality)}).status, 0);
        const std::string input = readBytes(in);
        EXPECT_NEAR(cli::webpLossyQuality(reinterpret_cast<const unsigned char*>(input.data()), input.size()), quality,
                    6);
        ASSERT_EQ(apply({in, dir.file("kept.webp")}, off).status, 0);
        const std::string kept = readBytes(dir.file("kept.webp"));
        EXPECT_TRUE(has(kept, "VP8 ") && !has(kept, "VP8L"));
        EXPECT_GT(kept.size(), input.size() * 2 / 3);
        EXPECT_LT(kept.size(), input.size() * 3 / 2);
        ASSERT_EQ(apply({in, dir.file("lossless-out.webp")}, {"--lossless", "--overwrite"}).status, 0);
        EXPECT_TRUE(has(readBytes(dir.file("lossless-out.webp")), "VP8L"));
        fs::remove(dir.file("kept.webp"));
    }
    ASSERT_EQ(apply({dir.file("lossless.webp"), dir.file("again.webp")}, off).status, 0);
    EXPECT_TRUE(has(readBytes(dir.file("again.webp")), "VP8L"));
    EXPECT_EQ(cli::webpLossyQuality(reinterpret_cast<const unsigned char*>(readBytes(dir.file("again.webp")).data()),
                                    readBytes(dir.file("again.webp")).size()),
              0);
}

// The options that choose an output's kind are refused where no output has that kind.
TEST(OutputKinds, KindOptionsRefusedWhereTheyDoNotApply) {
    const std::pair<std::vector<std::string>, const char*> cases[] = {
        {{"apply", "in.png", "out.jpg", "--compression", "6"},
         "--compression applies to PNG and TIFF output only, and out.jpg is not a PNG or TIFF"},
        {{"apply", "a.png", "b.webp", "--out-dir", "o", "--compression", "6"},
         "not every output of this batch is a PNG or TIFF (--format png makes them so)"},
        {{"apply", "in.png", "out.png", "--compression", "10"}, "--compression takes a number from 0 to 9"},
        {{"apply", "in.webp", "out.png", "--lossless"}, "--lossless applies to WebP output only"},
        {{"apply", "in.webp", "out.webp", "--lossless", "--quality", "80"},
         "--lossless and --quality contradict each other"},
    };
    for (const auto& [args, message] : cases) {
        RunResult r = run(args);
        EXPECT_EQ(r.status, 2) << args.back();
        EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
    }
}

}  // namespace
