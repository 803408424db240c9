// The input's resolution and its unit reach every output that can hold them, also when the
// input states it in EXIF only, as cameras do in their JPEGs.
#include <gtest/gtest.h>
#include <png.h>
#include <tiffio.h>

#include <cmath>
#include <functional>

#include "CliTestSupport.h"

using namespace clitest;
using cli::FileFormat;

namespace {

std::string le16(std::uint16_t v) { return {char(v & 0xff), char(v >> 8)}; }
std::string le32(std::uint32_t v) { return le16(std::uint16_t(v & 0xffff)) + le16(std::uint16_t(v >> 16)); }

// An EXIF block (a little-endian TIFF structure) whose first directory states only the
// resolution: `perUnit` per inch (unit 2) or per centimetre (3).
std::string exifResolution(std::uint32_t perUnit, std::uint16_t unit) {
    const std::uint32_t values = 8 + 2 + 3 * 12 + 4;
    std::string b = "II" + le16(42) + le32(8) + le16(3);
    b += le16(0x011a) + le16(5) + le32(1) + le32(values);
    b += le16(0x011b) + le16(5) + le32(1) + le32(values + 8);
    b += le16(0x0128) + le16(3) + le32(1) + le16(unit) + le16(0);
    b += le32(0) + le32(perUnit) + le32(1) + le32(perUnit) + le32(1);
    return b;
}

// A 16 x 16 JPEG as cameras write it: EXIF, and no JFIF segment.
void cameraJpeg(const std::string& path, const std::string& exif) {
    writeBytes(path, libjpegFile(makeImage(16, 16, 3, 8), {{0xe1, std::string("Exif\0\0", 6) + exif}}, false));
}

// A 16 x 16 PNG with pHYs `perMetre` and the EXIF block as its eXIf chunk.
void pngWithPhys(const std::string& path, std::uint32_t perMetre, const std::string& exif) {
    std::string rows;
    for (int y = 0; y < 16; ++y) rows += std::string(1, '\0') + std::string(48, char(0x40 + 8 * y));
    const std::string ihdr = bigEndian32(16) + bigEndian32(16) + std::string("\x08\x02\0\0\0", 5);
    writeBytes(path, std::string("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", ihdr) +
                         pngChunk("pHYs", bigEndian32(perMetre) + bigEndian32(perMetre) + "\x01") +
                         pngChunk("eXIf", exif) + pngChunk("IDAT", deflated(rows)) + pngChunk("IEND", ""));
}

struct TiffResolution {
    float x = 0, y = 0;
    std::uint16_t unit = 0;
};

TiffResolution tiffResolution(const std::string& path) {
    TiffResolution r;
    TIFF* t = TIFFOpen(path.c_str(), "r");
    if (!t) return r;
    TIFFGetField(t, TIFFTAG_XRESOLUTION, &r.x);
    TIFFGetField(t, TIFFTAG_YRESOLUTION, &r.y);
    TIFFGetField(t, TIFFTAG_RESOLUTIONUNIT, &r.unit);
    TIFFClose(t);
    return r;
}

// pHYs of a PNG: x, y per unit, unit (1 metre); zeros when there is none.
std::array<std::uint32_t, 3> pngPhys(const std::string& path) {
    const std::string b = readBytes(path);
    for (std::size_t at = 8; at + 12 <= b.size();) {
        const auto be = [&](std::size_t i) {
            return std::uint32_t(static_cast<unsigned char>(b[i])) << 24 |
                   std::uint32_t(static_cast<unsigned char>(b[i + 1])) << 16 |
                   std::uint32_t(static_cast<unsigned char>(b[i + 2])) << 8 | static_cast<unsigned char>(b[i + 3]);
        };
        const std::uint32_t length = be(at);
        if (b.compare(at + 4, 4, "pHYs") == 0)
            return {be(at + 8), be(at + 12), std::uint32_t(static_cast<unsigned char>(b[at + 16]))};
        at += 12 + length;
    }
    return {0, 0, 0};
}

struct ResolutionCase {
    const char* name;
    std::function<void(const std::string&)> make;
    const char* input;
    float tiffPerUnit;
    std::uint16_t tiffUnit;
    std::uint32_t pngPerMetre;
};

class Resolutions : public ::testing::TestWithParam<ResolutionCase> {};

TEST_P(Resolutions, KeptWithTheirUnitInTiffAndPng) {
    const ResolutionCase& c = GetParam();
    TempDir dir;
    c.make(dir.file(c.input));
    for (const char* out : {"out.tif", "out.png"}) {
        RunResult r = run({"apply", dir.file(c.input), dir.file(out)});
        ASSERT_EQ(r.status, 0) << r.err;
    }
    const TiffResolution t = tiffResolution(dir.file("out.tif"));
    EXPECT_EQ(t.unit, c.tiffUnit);
    EXPECT_FLOAT_EQ(t.x, c.tiffPerUnit);
    EXPECT_FLOAT_EQ(t.y, c.tiffPerUnit);
    const auto phys = pngPhys(dir.file("out.png"));
    EXPECT_EQ(phys, (std::array<std::uint32_t, 3>{c.pngPerMetre, c.pngPerMetre, 1}));
}

INSTANTIATE_TEST_SUITE_P(
    Cli, Resolutions,
    ::testing::Values(
        // 300 dpi said in EXIF only: TIFF in inches, PNG in metres (300 / 0.0254, rounded).
        ResolutionCase{"camera_jpeg_300_dpi", [](const std::string& p) { cameraJpeg(p, exifResolution(300, 2)); },
                       "camera.jpg", 300, 2, 11811},
        ResolutionCase{"camera_jpeg_120_per_cm", [](const std::string& p) { cameraJpeg(p, exifResolution(120, 3)); },
                       "camera.jpg", 120, 3, 12000},
        // pHYs is what 300 dpi becomes and EXIF says 300 dpi: inches, not 118.11 per cm.
        ResolutionCase{"png_phys_of_exif_inches",
                       [](const std::string& p) { pngWithPhys(p, 11811, exifResolution(300, 2)); }, "in.png", 300, 2,
                       11811},
        // pHYs that is not EXIF's figure is the file's own statement: kept, per centimetre.
        ResolutionCase{"png_phys_of_its_own",
                       [](const std::string& p) { pngWithPhys(p, 5000, exifResolution(300, 2)); }, "in.png", 50, 3,
                       5000}),
    [](const auto& info) { return std::string(info.param.name); });

// A file that states no resolution still gets the one TIFF requires.
TEST(Resolutions, TiffWithoutOneGetsTheCustomary72PerInch) {
    TempDir dir;
    save(dir.file("in.ppm"), makeImage(16, 16, 3, 8), FileFormat::Ppm);
    RunResult r = run({"apply", dir.file("in.ppm"), dir.file("out.tif")});
    ASSERT_EQ(r.status, 0) << r.err;
    const TiffResolution t = tiffResolution(dir.file("out.tif"));
    EXPECT_EQ(t.unit, 2);
    EXPECT_FLOAT_EQ(t.x, 72);
    EXPECT_FLOAT_EQ(t.y, 72);
}

}  // namespace
