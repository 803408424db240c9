// PNG inputs of every colour type and bit depth, palettes with and without transparency,
// interlaced or not, with gamma and chromaticities: with both stages off each comes back
// with the same samples (as read, expanded) and the same colour description.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <random>

#include "CliTestSupport.h"

using namespace clitest;

namespace {

// Builds PNG files straight through libpng, so that layouts such as packed 1-bit rows, palettes
// and tRNS chunks reach the program, and checks that a run with both stages off preserves them. A
// variant names one layout; the writer below turns it into a small picture whose samples are
// seeded by colour type and depth, so a failing case can be repeated. The test lists the variants,
// runs the program on one file for each, then loads input and output with the same reader and
// compares samples and colour description.
struct Variant {
    int colorType, depth;
    bool transparency;  // tRNS: palette alpha, or one grey or RGB value made transparent
    bool interlaced;
};

// Writes a w x h PNG of the variant with varied samples, gAMA 1.0 (linear) and the
// chromaticities of wide-gamut primaries.
void writeVariant(const std::string& path, const Variant& v, std::uint32_t w, std::uint32_t h) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports an error by jumping back to this point, so png, info and f are set up before
    // it and the branch releases all three.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        FAIL() << "libpng failed writing the fixture";
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, w, h, v.depth, v.colorType, v.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_gAMA_fixed(png, info, 100000);
    // The values are in units of 1/100000, as x and y pairs for white, red, green and blue: the
    // white point is 0.3127, 0.3290.
    png_set_cHRM_fixed(png, info, 31270, 32900, 73470, 26530, 11590, 82640, 15070, 2310);
    const int maxv = (1 << v.depth) - 1;
    if (v.colorType == PNG_COLOR_TYPE_PALETTE) {
        // Covers the whole index range, so that any sample written below names an existing entry:
        // 4 bits give 16 entries.
        std::vector<png_color> palette(std::size_t(maxv) + 1);
        std::vector<png_byte> alpha(palette.size());
        for (std::size_t i = 0; i < palette.size(); ++i) {
            // The casts wrap at 256, which spreads the colours: entry 7 gets red 259 - 256 = 3,
            // green 178 and blue 49.
            palette[i] = {png_byte(i * 37), png_byte(255 - i * 11), png_byte(i * i)};
            alpha[i] = png_byte(i * 53 + 7);
        }
        png_set_PLTE(png, info, palette.data(), int(palette.size()));
        if (v.transparency) png_set_tRNS(png, info, alpha.data(), int(alpha.size()), nullptr);
    } else if (v.transparency) {
        png_color_16 key{};
        // A grey image takes its transparent value from gray and an RGB image from the other three
        // fields, so filling both lets one key serve either type.
        key.gray = png_uint_16(maxv / 3);
        key.red = key.green = key.blue = png_uint_16(maxv / 3);
        png_set_tRNS(png, info, nullptr, 0, &key);
    }
    // The chunks set above go out here, ahead of the image data, so they all have to be set before
    // this call.
    png_write_info(png, info);
    const int channels = png_get_channels(png, info);
    const std::size_t rowBytes = png_get_rowbytes(png, info);
    // The rows start at zero because samples narrower than a byte are merged in with |= below.
    std::vector<std::vector<png_byte>> rows(h, std::vector<png_byte>(rowBytes));
    std::mt19937 rng(unsigned(v.colorType * 100 + v.depth));
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            for (int c = 0; c < channels; ++c) {
                // Mostly a gradient, some noise, and now and then the transparent value.
                int s = int((x * 7 + y * 3 + std::uint32_t(c) * 11 + rng() % 5) % std::uint32_t(maxv + 1));
                if ((x + y) % 9 == 0) s = maxv / 3;
                // Position of the sample in its row, counted in bits. At depth 2 with one channel,
                // x = 5 starts at bit 10, which is bit 2 of byte 1.
                const std::size_t bit = (std::size_t(x) * channels + std::size_t(c)) * std::size_t(v.depth);
                png_byte* row = rows[y].data();
                if (v.depth == 16) {
                    // The mask brings the sum back to 16 bits, and PNG stores the high byte first.
                    const int s16 = (s * 257 + int(rng() % 200)) & 0xffff;
                    row[bit / 8] = png_byte(s16 >> 8);
                    row[bit / 8 + 1] = png_byte(s16);
                } else {
                    // The leftmost pixel sits in the highest bits: for bit 10 at depth 2 the shift
                    // is 8 - 2 - 2 = 4. At depth 8 it is 0.
                    row[bit / 8] |= png_byte(s << (8 - v.depth - int(bit % 8)));
                }
            }
        }
    }
    std::vector<png_bytep> pointers;
    for (auto& r : rows) pointers.push_back(r.data());
    // Takes the whole image at once and makes the interlace passes itself, so the rows are the
    // same for both kinds.
    png_write_image(png, pointers.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
}

TEST(PngVariants, EveryKindComesBackEqualWithBothStagesOff) {
    std::vector<Variant> variants;
    // Keeps to the depths PNG allows for each colour type: fewer than 8 bits for grey and palette
    // only, and no 16-bit palette. That makes 23 variants, run with and without interlacing.
    for (bool interlaced : {false, true}) {
        for (int d : {1, 2, 4, 8, 16}) variants.push_back({PNG_COLOR_TYPE_GRAY, d, false, interlaced});
        for (int d : {8, 16}) variants.push_back({PNG_COLOR_TYPE_GRAY, d, true, interlaced});
        for (int d : {8, 16}) variants.push_back({PNG_COLOR_TYPE_GRAY_ALPHA, d, false, interlaced});
        for (int d : {8, 16})
            for (bool t : {false, true}) variants.push_back({PNG_COLOR_TYPE_RGB, d, t, interlaced});
        for (int d : {8, 16}) variants.push_back({PNG_COLOR_TYPE_RGB_ALPHA, d, false, interlaced});
        for (int d : {1, 2, 4, 8})
            for (bool t : {false, true}) variants.push_back({PNG_COLOR_TYPE_PALETTE, d, t, interlaced});
    }
    for (const Variant& v : variants) {
        SCOPED_TRACE("colour type " + std::to_string(v.colorType) + ", " + std::to_string(v.depth) + " bits" +
                     (v.transparency ? ", tRNS" : "") + (v.interlaced ? ", interlaced" : ""));
        TempDir dir;
        // A width of 19 is no multiple of 8, so rows of 1, 2 or 4 bits end inside a byte: 19
        // one-bit pixels fill 3 bits of the third.
        writeVariant(dir.file("in.png"), v, 19, 13);
        RunResult r = run({"apply", dir.file("in.png"), dir.file("out.png"), "--set", "DynamicEnable=0", "--set",
                           "SharpEnable=0", "--quiet"});
        ASSERT_EQ(r.status, 0) << r.err;
        const cli::Image a = load(dir.file("in.png")), b = load(dir.file("out.png"));
        EXPECT_EQ(b.channels, a.channels);
        EXPECT_EQ(b.bits, a.bits);
        EXPECT_EQ(samples(b), samples(a));
        EXPECT_EQ(b.greyInput, a.greyInput);
        // Compared with the written value too, since a reader that lost gAMA from both files would
        // pass the comparison with a.
        EXPECT_EQ(b.colour.gamma, 100000);
        EXPECT_EQ(b.colour.gamma, a.colour.gamma);
        EXPECT_TRUE(b.colour.hasChromaticities);
        for (int i = 0; i < 8; ++i) EXPECT_EQ(b.colour.chromaticities[i], a.colour.chromaticities[i]) << i;
        EXPECT_EQ(b.colour.srgbIntent, a.colour.srgbIntent);
    }
}

}  // namespace
