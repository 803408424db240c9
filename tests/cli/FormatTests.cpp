// Every format and depth in and out: the same pixels filtered from any lossless format give
// the same result as from PAM, the output keeps the input's depth and alpha, alpha comes
// back exactly, and 16-bit samples the run leaves alone survive bit for bit.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>

#include "CliTestSupport.h"
#include "hostside/SampleMapping.h"

using namespace clitest;
using cli::FileFormat;

namespace {

// Runs the command-line program on small generated images in temporary directories, then decodes
// what it wrote and checks it against the input or a second run. The table of format cases drives
// one parameterised test, which saves the same pixels twice, as the format under test and as PAM,
// and filters both with the same settings. The other tests stand alone and build inputs the table
// cannot express: JPEG with metadata, low-depth and palette PNGs, and an output that is its own
// input. Within each test the files must be saved before the run that reads them.
struct FormatCase {
    const char* name;
    FileFormat format;
    const char* extension;
    int channels;
    int bits;
    std::uint16_t tiffCompression;  // 1 none, 5 LZW, 8 Deflate
};

// The compression column matters for the TIFF rows alone; the others carry 1. The name becomes
// part of the test name, so it must be unique and hold only letters, digits and underscores.
const FormatCase formatCases[] = {
    {"png8_rgb", FileFormat::Png, "png", 3, 8, 1},
    {"png16_rgb", FileFormat::Png, "png", 3, 16, 1},
    {"png8_rgba", FileFormat::Png, "png", 4, 8, 1},
    {"png16_rgba", FileFormat::Png, "png", 4, 16, 1},
    {"tif8_none", FileFormat::Tiff, "tif", 3, 8, 1},
    {"tif16_lzw", FileFormat::Tiff, "tif", 3, 16, 5},
    {"tif8a_deflate", FileFormat::Tiff, "tiff", 4, 8, 8},
    {"tif16a_lzw", FileFormat::Tiff, "tif", 4, 16, 5},
    {"ppm8", FileFormat::Ppm, "ppm", 3, 8, 1},
    {"ppm16", FileFormat::Ppm, "ppm", 3, 16, 1},
    {"pam8a", FileFormat::Pam, "pam", 4, 8, 1},
    {"pam16", FileFormat::Pam, "pam", 3, 16, 1},
};

class Formats : public ::testing::TestWithParam<FormatCase> {};

TEST_P(Formats, SameResultAsPamAndKeepsDepthAndAlpha) {
    const FormatCase& c = GetParam();
    TempDir dir;
    const cli::Image img = makeImage(40, 30, c.channels, c.bits, 7);
    const std::string in = dir.file(std::string("in.") + c.extension);
    save(in, img, c.format, c.tiffCompression);
    // Both files come from the one in-memory image, so a difference between the two results can
    // only arise in reading, filtering or writing the tested format.
    save(dir.file("ref.pam"), img, FileFormat::Pam);

    auto settings = strongSettings();
    // Both runs go through this helper, so they differ in their paths and nothing else. The
    // settings must stay equal or the sample comparison below means nothing.
    auto args = [&](const std::string& i, const std::string& o) {
        std::vector<std::string> a{"apply", i, o, "--quiet"};
        a.insert(a.end(), settings.begin(), settings.end());
        return a;
    };
    // No format option is given: the extension alone selects the output format, here the same as
    // the input's.
    const std::string out = dir.file(std::string("out.") + c.extension);
    RunResult r = run(args(in, out));
    ASSERT_EQ(r.status, 0) << r.err;
    r = run(args(dir.file("ref.pam"), dir.file("ref-out.pam")));
    ASSERT_EQ(r.status, 0) << r.err;

    const cli::Image got = load(out), ref = load(dir.file("ref-out.pam"));
    EXPECT_EQ(got.width, img.width);
    EXPECT_EQ(got.height, img.height);
    EXPECT_EQ(got.channels, c.channels);
    EXPECT_EQ(got.bits, c.bits);
    // Decoded samples are compared, not file bytes, because the two files are in different
    // containers.
    EXPECT_EQ(samples(got), samples(ref));
    if (c.format == FileFormat::Tiff) {
        // The output keeps the input's compression; decoding it back was checked above.
        EXPECT_EQ(got.hints.tiffCompression, c.tiffCompression);
    }
    // Alpha is the input's, sample for sample.
    if (c.channels == 4) {
        // Samples are interleaved, so alpha sits at indexes 3, 7, 11 and so on. Index 7 divided by
        // 4 gives 1, the second pixel, which is the number printed on failure.
        const auto a = samples(img), b = samples(got);
        for (std::size_t i = 3; i < a.size(); i += 4) ASSERT_EQ(a[i], b[i]) << "alpha sample " << i / 4;
    }
}

// The prefix registers this suite as Cli/Formats, which keeps it apart from the plain Formats
// tests below.
INSTANTIATE_TEST_SUITE_P(Cli, Formats, ::testing::ValuesIn(formatCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Output format by extension, from one 8-bit RGB input into every format.
TEST(Formats, OutputFormatFollowsExtension) {
    TempDir dir;
    save(dir.file("in.ppm"), makeImage(24, 20, 3, 8), FileFormat::Ppm);
    // The upper-case TIF shows that case does not matter, jpg and jpeg must agree, and pnm with
    // three channels must come out as PPM.
    const std::pair<const char*, FileFormat> outs[] = {{"a.png", FileFormat::Png},  {"a.TIF", FileFormat::Tiff},
                                                       {"a.jpg", FileFormat::Jpeg}, {"a.jpeg", FileFormat::Jpeg},
                                                       {"a.pam", FileFormat::Pam},  {"a.pnm", FileFormat::Ppm}};
    for (const auto& [name, format] : outs) {
        RunResult r = run({"apply", dir.file("in.ppm"), dir.file(name), "--quiet"});
        ASSERT_EQ(r.status, 0) << name << ": " << r.err;
        const cli::Image got = load(dir.file(name));
        // Pixels are not compared with the input: JPEG is lossy, so exact equality could not hold
        // for every row of the list.
        EXPECT_EQ(got.hints.format, format) << name;
        EXPECT_EQ(got.width, 24u);
        EXPECT_EQ(got.channels, 3);
    }
}

// JPEG in and out; ICC profile and EXIF survive, also across formats.
TEST(Formats, JpegAndMetadataKept) {
    TempDir dir;
    cli::Image img = makeImage(48, 32, 3, 8);
    // A display profile header without tags, as libpng checks it, then filler.
    img.iccProfile.assign(600, 0);
    // Copies exactly four characters and leaves out the string's terminating zero, which would
    // otherwise overwrite the byte after the field.
    auto put = [&](std::size_t at, const char* four) {
        for (int i = 0; i < 4; ++i) img.iccProfile[at + std::size_t(i)] = std::uint8_t(four[i]);
    };
    // The length field is big-endian in bytes 0 to 3: 0x02 * 256 + 0x58 = 600. It must equal the
    // size assigned above, so change the two together, or libpng refuses the profile.
    img.iccProfile[2] = 0x02;
    img.iccProfile[3] = 0x58;  // length 600
    img.iccProfile[8] = 0x02;  // version 2
    put(12, "mntr");
    put(16, "RGB ");
    put(20, "XYZ ");
    put(36, "acsp");
    const std::uint8_t d50[12] = {0, 0, 0xf6, 0xd6, 0, 1, 0, 0, 0, 0, 0xd3, 0x2d};
    std::copy(std::begin(d50), std::end(d50), img.iccProfile.begin() + 68);
    // The ICC header takes 128 bytes and the tag count the next four, so filling starts at 132 to
    // leave that count zero. The values vary, for example 132 * 7 = 924, stored as 156, so a
    // shifted or cut profile would not compare equal.
    for (std::size_t i = 132; i < img.iccProfile.size(); ++i) img.iccProfile[i] = std::uint8_t(i * 7);
    const std::uint8_t exif[] = {'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    img.exif.assign(std::begin(exif), std::end(exif));
    save(dir.file("in.jpg"), img, FileFormat::Jpeg);
    save(dir.file("in.tif"), img, FileFormat::Tiff, 5);

    for (const char* out : {"out.jpg", "out.png"}) {
        RunResult r = run({"apply", dir.file("in.jpg"), dir.file(out), "--quiet"});
        ASSERT_EQ(r.status, 0) << r.err;
        const cli::Image got = load(dir.file(out));
        // Whole-vector comparison: the profile must come back with the same length and bytes from
        // JPEG to JPEG and from JPEG to PNG.
        EXPECT_EQ(got.iccProfile, img.iccProfile) << out;
        EXPECT_EQ(got.exif, img.exif) << out;
        EXPECT_EQ(got.width, 48u);
    }
    RunResult r = run({"apply", dir.file("in.tif"), dir.file("tif-out.tif"), "--quiet"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(load(dir.file("tif-out.tif")).iccProfile, img.iccProfile);
}

// Grey (with and without alpha, 1..16 bits) and palette PNGs come in as RGB(A).
void writeSpecialPng(const std::string& path, int colorType, int depth, std::uint32_t w, std::uint32_t h) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f);
    png_set_IHDR(png, info, w, h, depth, colorType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (colorType == PNG_COLOR_TYPE_PALETTE) {
        png_color pal[4] = {{0, 0, 0}, {200, 30, 30}, {30, 200, 30}, {250, 250, 250}};
        png_set_PLTE(png, info, pal, 4);
        // One alpha value per palette entry, in palette order. These make the palette image load
        // with four channels instead of three. Palette and transparency must both be set before
        // png_write_info, which writes them out.
        png_byte trans[4] = {255, 128, 0, 255};
        png_set_tRNS(png, info, trans, 4, nullptr);
    }
    png_write_info(png, info);
    const int channels = colorType == PNG_COLOR_TYPE_GRAY_ALPHA ? 2 : 1;
    // Two bytes per sample plus slack covers the widest case. A 2-bit row of 20 pixels uses just
    // the first 5 bytes.
    std::vector<png_byte> row(std::size_t(w) * channels * 2 + 8);
    for (std::uint32_t y = 0; y < h; ++y) {
        // The 2-bit branch ORs its pixels into the row, so bits left from the previous row would
        // corrupt this one.
        std::fill(row.begin(), row.end(), 0);
        for (std::uint32_t x = 0; x < w; ++x) {
            const unsigned v = (x * 37 + y * 11) % 4;
            // PNG packs the leftmost pixel into the highest bits. In row 0 the first four values
            // are 0, 1, 2, 3, shifted by 6, 4, 2, 0, which gives 0x1b. The remainder by 4 keeps
            // each value within two bits and within the four palette entries.
            if (depth == 2) row[x / 4] |= png_byte(v << (6 - 2 * (x % 4)));
            if (depth == 8) {
                row[x * channels] = png_byte(x * 9 + y * 3);
                if (channels == 2) row[x * 2 + 1] = png_byte(x * 5);
            }
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    // libpng uses the FILE but does not own it, so it is closed here, after png_write_end.
    std::fclose(f);
}

TEST(Formats, GreyAndPalettePngExpandToRgb) {
    TempDir dir;
    struct {
        const char* name;
        int colorType, depth, channels;
    } cases[] = {{"grey2.png", PNG_COLOR_TYPE_GRAY, 2, 3},
                 {"grey8a.png", PNG_COLOR_TYPE_GRAY_ALPHA, 8, 4},
                 {"palette.png", PNG_COLOR_TYPE_PALETTE, 2, 4}};
    for (const auto& c : cases) {
        writeSpecialPng(dir.file(c.name), c.colorType, c.depth, 20, 12);
        // The loaded input serves as the reference for alpha below, since the palette file itself
        // stores indexes and not alpha samples.
        const cli::Image in = load(dir.file(c.name));
        ASSERT_EQ(in.channels, c.channels) << c.name;
        RunResult r = run({"apply", dir.file(c.name), dir.file(std::string("out-") + c.name), "--quiet"});
        ASSERT_EQ(r.status, 0) << c.name << ": " << r.err;
        const cli::Image got = load(dir.file(std::string("out-") + c.name));
        EXPECT_EQ(got.channels, c.channels) << c.name;
        // The 2-bit inputs are widened too: their outputs have 8 bits per sample.
        EXPECT_EQ(got.bits, 8);
        if (c.channels == 4) {
            for (std::size_t i = 3; i < got.samples8.size(); i += 4) ASSERT_EQ(got.samples8[i], in.samples8[i]);
        }
    }
}

// 16-bit: with both passes off the module hands every sample back unchanged, and the file
// keeps its own values, odd low bits included. With the filter on, every sample is either
// the file's own or exactly a mapped-back host level.
TEST(Formats, SixteenBitMappingKeepsUntouchedSamples) {
    TempDir dir;
    const cli::Image img = makeImage(32, 24, 4, 16, 3);
    save(dir.file("in.png"), img, FileFormat::Png);
    RunResult r = run({"apply", dir.file("in.png"), dir.file("off.png"), "--quiet", "--set", "DynamicEnable=0", "--set",
                       "SharpEnable=0"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(load(dir.file("off.png")).samples16, img.samples16);

    auto on = std::vector<std::string>{"apply", dir.file("in.png"), dir.file("on.png"), "--quiet"};
    for (const auto& s : strongSettings()) on.push_back(s);
    r = run(on);
    ASSERT_EQ(r.status, 0) << r.err;
    const auto got = load(dir.file("on.png")).samples16;
    ASSERT_EQ(got.size(), img.samples16.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        if (got[i] == img.samples16[i]) continue;
        // A round trip through the host's range must return the same value. A sample that mixed a
        // host level with leftover low bits of the file would land elsewhere and fail.
        ASSERT_EQ(hostside::hostToFile(hostside::fileToHost(got[i])), got[i]) << "sample " << i;
    }
}

// OUTPUT may be INPUT with --in-place: the file is replaced as a whole.
TEST(Formats, OutputMayBeInput) {
    TempDir dir;
    save(dir.file("a.ppm"), makeImage(20, 20, 3, 8), FileFormat::Ppm);
    // The same image under a second name gives the in-place run a twin whose ordinary output it
    // must match.
    save(dir.file("b.ppm"), makeImage(20, 20, 3, 8), FileFormat::Ppm);
    auto args = std::vector<std::string>{"apply", dir.file("a.ppm"), dir.file("a.ppm"), "--quiet", "--in-place"};
    auto ref = std::vector<std::string>{"apply", dir.file("b.ppm"), dir.file("b-out.ppm"), "--quiet"};
    for (const auto& s : strongSettings()) {
        args.push_back(s);
        ref.push_back(s);
    }
    ASSERT_EQ(run(args).status, 0);
    ASSERT_EQ(run(ref).status, 0);
    // File bytes are compared here, header included, as both outputs are PPM.
    EXPECT_EQ(readBytes(dir.file("a.ppm")), readBytes(dir.file("b-out.ppm")));
    // A leftover temporary file would show up as an extra name. The list is in byte order, where
    // '-' comes before '.'.
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"a.ppm", "b-out.ppm", "b.ppm"}));
}

}  // namespace
