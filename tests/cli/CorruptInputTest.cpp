// Damaged files whose headers promise far more than they hold: each is refused from the
// header with the reason, before the host allocates for the promise, and leaves nothing
// behind. Without a sanitizer the runs get an address-space limit, so that a reader that
// allocates first fails with the wrong reason instead of taking the machine's memory.
#include <gtest/gtest.h>
#include <tiffio.h>
#include <zlib.h>

#include <functional>

#include "CliTestSupport.h"

using namespace clitest;
using cli::FileFormat;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool addressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool addressSanitizer = true;
#else
constexpr bool addressSanitizer = false;
#endif
#else
constexpr bool addressSanitizer = false;
#endif

void putBe32(std::string& s, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + std::size_t(i)] = char((v >> (24 - 8 * i)) & 0xff);
}

// A valid small PNG whose IHDR then claims `width` (CRC made right, so only the size is wrong).
void pngClaimingWidth(const std::string& path, std::uint32_t width) {
    save(path, makeImage(40, 30, 4, 16), FileFormat::Png);
    std::string b = readBytes(path);
    putBe32(b, 16, width);  // signature 8, length 4, "IHDR" 4
    putBe32(b, 29, std::uint32_t(crc32(0, reinterpret_cast<const Bytef*>(b.data() + 12), 17)));
    writeBytes(path, b);
}

// A 40 x 30 TIFF with one tile of tile x tile pixels and a few bytes of data.
void tiffWithHugeTile(const std::string& path, std::uint32_t tile) {
    TIFF* t = TIFFOpen(path.c_str(), "w");
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 40u);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, 30u);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(t, TIFFTAG_TILEWIDTH, tile);
    TIFFSetField(t, TIFFTAG_TILELENGTH, tile);
    std::vector<std::uint8_t> bytes(64, 0x80);
    TIFFWriteRawTile(t, 0, bytes.data(), tmsize_t(bytes.size()));
    TIFFClose(t);
}

struct CorruptCase {
    const char* name;
    std::function<void(const TempDir&)> setup;
    std::string input, output;
    std::string message;  // "<named file>: <reason>" as the line must hold it
    bool throughPipe = false;
};

std::vector<CorruptCase> corruptCases() {
    return {
        {"png_width_at_libpng_limit", [](const TempDir& d) { pngClaimingWidth(d.file("wide.png"), 0x7fffffff); },
         "wide.png", "out.png", "wide.png: image too large: 2147483647 x 30 pixels"},
        {"tiff_tile_far_beyond_image", [](const TempDir& d) { tiffWithHugeTile(d.file("tile.tif"), 32768); },
         "tile.tif", "out.tif", "tile.tif: corrupt TIFF: tiles of 32768 x 32768 pixels for an image of 40 x 30\n"},
        {"ppm_short_of_its_header",
         [](const TempDir& d) { writeBytes(d.file("short.ppm"), "P6\n8000 8000\n65535\n" + std::string(100, 'x')); },
         "short.ppm", "out.ppm", "short.ppm: truncated image data (100 of 384000000 bytes)"},
        {"pam_short_of_its_header",
         [](const TempDir& d) {
             writeBytes(d.file("short.pam"),
                        "P7\nWIDTH 9000\nHEIGHT 9000\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n" +
                            std::string(10, 'x'));
         },
         "short.pam", "out.pam", "short.pam: truncated image data (10 of 324000000 bytes)"},
        // A pipe cannot be read twice (format check, then the reader): a clear refusal
        // rather than a misleading "corrupt" verdict on a good image.
        {"png_through_pipe", [](const TempDir& d) { save(d.file("in.png"), makeImage(40, 30, 3, 8), FileFormat::Png); },
         "in.png", "out.png", "/dev/stdin: cannot read from a pipe or device", true},
    };
}

void PrintTo(const CorruptCase& c, std::ostream* os) { *os << c.name; }

class CorruptInput : public ::testing::TestWithParam<CorruptCase> {};

TEST_P(CorruptInput, RefusedFromTheHeaderWithNothingWritten) {
    const CorruptCase& c = GetParam();
    TempDir dir;
    c.setup(dir);
    const auto before = dir.names();
    const std::string inputBytes = readBytes(dir.file(c.input));
    const std::string limit = addressSanitizer ? "" : "ulimit -v 4000000 && ";
    const std::string script = c.throughPipe ? limit + "cat \"$0\" | exec \"$1\" apply /dev/stdin \"$2\""
                                             : limit + "exec \"$1\" apply \"$0\" \"$2\"";
    RunResult r = run({"-c", script, dir.file(c.input), cliPath(), dir.file(c.output)}, {}, "/bin/sh");
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(dir.names(), before);  // no output and no temporary file
    EXPECT_EQ(readBytes(dir.file(c.input)), inputBytes);
}

INSTANTIATE_TEST_SUITE_P(Cli, CorruptInput, ::testing::ValuesIn(corruptCases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
