// Damaged files whose headers promise far more than they hold: each is refused from the
// header with the reason, before the host allocates for the promise, and leaves nothing
// behind. Without a sanitizer the runs get an address-space limit, so that a reader that
// allocates first fails with the wrong reason instead of taking the machine's memory.
#include <gtest/gtest.h>
#include <tiffio.h>
#include <cstdio>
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

const std::string pngSignature("\x89PNG\r\n\x1a\n", 8);

std::string pngHeader(std::uint32_t width, std::uint32_t height) {
    return pngSignature + pngChunk("IHDR", bigEndian32(width) + bigEndian32(height) + std::string("\x08\x02\0\0\0", 5));
}

// The input the fuzz step found: the header and colour chunks of a valid 3 x 2 RGB PNG, then a
// tEXt chunk that claims 1,862,270,988 bytes, in 384 bytes. Read trusting that length, it
// cost 1.8 GB for a second before the file ran out.
std::string textLengthBomb() {
    std::string f = pngHeader(3, 2) + pngChunk("gAMA", bigEndian32(45455));
    std::string chromaticities;
    for (std::uint32_t v : {31270, 32900, 64000, 33000, 30000, 60000, 15000, 6000}) chromaticities += bigEndian32(v);
    f += pngChunk("cHRM", chromaticities) + pngChunk("sRGB", std::string(1, '\0'));
    f += pngChunk("pHYs", bigEndian32(2835) + bigEndian32(2835) + "\x01");
    const auto profile = testIccProfile();
    const std::string compressed = deflated(std::string(profile.begin(), profile.end()));
    f += pngChunk("iCCP", std::string("icc\0\0", 5) + compressed.substr(0, 27));
    f += bigEndian32(1862270988) + "tEXt" + std::string("Comment\0", 8);
    f.resize(384, 'x');
    return f;
}

// An 8 x 8 PNG with `chunks` before its pixels.
std::string pngWith(const std::string& chunks) {
    std::string rows;
    for (int y = 0; y < 8; ++y) rows += std::string(1, '\0') + std::string(24, char(0x80 + y));
    return pngHeader(8, 8) + chunks + pngChunk("IDAT", deflated(rows)) + pngChunk("IEND", "");
}

// `count` small tEXt chunks.
std::string textChunks(int count) {
    std::string chunks;
    for (int i = 0; i < count; ++i) chunks += pngChunk("tEXt", "Note" + std::string(1, '\0') + std::to_string(i));
    return chunks;
}

// One byte past the bound of one metadata block.
constexpr std::uint64_t pastBlockBound = (std::uint64_t(64) << 20) + 1;

// An 8 x 8 grey LZW TIFF whose one strip claims `stripBytes` at offset 8 of a file of 250 bytes.
std::string tiffWithStripOf(std::uint32_t stripBytes) {
    auto le16 = [](std::uint16_t v) { return std::string{char(v & 0xff), char(v >> 8)}; };
    auto le32 = [&](std::uint32_t v) { return le16(std::uint16_t(v & 0xffff)) + le16(std::uint16_t(v >> 16)); };
    auto entry = [&](std::uint16_t tag, std::uint16_t type, std::uint32_t value) {
        return le16(tag) + le16(type) + le32(1) + (type == 3 ? le16(std::uint16_t(value)) + le16(0) : le32(value));
    };
    std::string f = "II*" + std::string(1, '\0') + le32(8 + 64) + std::string(64, '\x40');
    f += le16(9) + entry(256, 3, 8) + entry(257, 3, 8) + entry(258, 3, 8) + entry(259, 3, 5) + entry(262, 3, 1) +
         entry(273, 4, 8) + entry(277, 3, 1) + entry(278, 3, 8) + entry(279, 4, stripBytes) + le32(0);
    f.resize(250, '\0');
    return f;
}

// A progressive 16 x 16 JPEG whose second scan (the first pass over the lowest AC band of
// luma, which reads the same however often it comes) comes `copies` more times: each is a
// pass over the whole image that adds nothing.
std::string jpegWithScans(int copies) {
    const std::string file = libjpegFile(makeImage(16, 16, 3, 8), {}, true, true);
    const std::size_t scan = file.find("\xff\xda", file.find("\xff\xda") + 2);
    std::size_t end = scan + 2;  // the next marker: 0xff not followed by a stuffed zero
    while (!(file[end] == '\xff' && file[end + 1] != 0)) ++end;
    std::string copied;
    for (int i = 0; i < copies; ++i) copied += file.substr(scan, end - scan);
    return file.substr(0, end) + copied + file.substr(end);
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
        {"png_text_length_beyond_file", [](const TempDir& d) { writeBytes(d.file("bomb.png"), textLengthBomb()); },
         "bomb.png", "out.png",
         "bomb.png: corrupt PNG: the tEXt chunk claims 1862270988 bytes, more than the 201 left in the file\n"},
        {"png_ztxt_expanding_past_bound",
         [](const TempDir& d) {
             writeBytes(d.file("z.png"),
                        pngWith(pngChunk("zTXt", std::string("Comment\0\0", 9) + deflatedRun(pastBlockBound, 'z'))));
         },
         "z.png", "out.png", "z.png: corrupt PNG: the zTXt chunk expands to more than the 64 MB"},
        {"png_itxt_expanding_past_bound",
         [](const TempDir& d) {
             writeBytes(d.file("i.png"), pngWith(pngChunk("iTXt", std::string("Comment\0\1\0en\0\0", 14) +
                                                                      deflatedRun(pastBlockBound, 'i'))));
         },
         "i.png", "out.png", "i.png: corrupt PNG: the iTXt chunk expands to more than the 64 MB"},
        {"png_profile_claiming_past_bound",
         [](const TempDir& d) {
             auto profile = testIccProfile();
             const std::string size = bigEndian32(std::uint32_t(pastBlockBound));
             std::copy(size.begin(), size.end(), profile.begin());
             writeBytes(d.file("p.png"), pngWith(pngChunk("iCCP", std::string("big\0\0", 5) +
                                                                      deflated({profile.begin(), profile.end()}))));
         },
         "p.png", "out.png", "p.png: corrupt PNG: the iCCP chunk expands to more than the 64 MB"},
        {"png_text_chunks_beyond_bound",
         [](const TempDir& d) { writeBytes(d.file("notes.png"), pngWith(textChunks(1001))); }, "notes.png", "out.png",
         "notes.png: corrupt PNG: more than 1000 text chunks"},
        {"jpeg_scans_beyond_bound", [](const TempDir& d) { writeBytes(d.file("scans.jpg"), jpegWithScans(1000)); },
         "scans.jpg", "out.jpg", "scans.jpg: corrupt or truncated JPEG: more than 1000 scans"},
        {"tiff_strip_past_end_of_file",
         [](const TempDir& d) { writeBytes(d.file("strip.tif"), tiffWithStripOf(1862270988)); }, "strip.tif", "out.tif",
         "strip.tif: corrupt TIFF: strip 1 of 1 claims 1862270988 bytes at offset 8, past the end of the file (250 "
         "bytes)"},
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

namespace {

// Metadata as large as real files carry passes the bounds whole: text that expands to
// 40 MB (libpng's own default bound is 8 MB, past which it dropped such a chunk unsaid)
// and a profile of a few kilobytes, PNG to PNG.
TEST(ReaderBounds, LargeMetadataBelowTheBoundsIsKept) {
    TempDir dir;
    const std::uint64_t textBytes = std::uint64_t(40) << 20;
    auto profile = testIccProfile();
    writeBytes(dir.file("big.png"),
               pngWith(pngChunk("iCCP", std::string("icc\0\0", 5) + deflated({profile.begin(), profile.end()})) +
                       pngChunk("zTXt", std::string("Comment\0\0", 9) + deflatedRun(textBytes, 't'))));
    RunResult r = run({"apply", dir.file("big.png"), dir.file("out.png")});
    ASSERT_EQ(r.status, 0) << r.err;
    const cli::Image out = load(dir.file("out.png"));
    ASSERT_EQ(out.text.size(), 1u);
    EXPECT_EQ(out.text[0].key, "Comment");
    EXPECT_EQ(out.text[0].text, std::string(textBytes, 't'));
    EXPECT_EQ(out.iccProfile, profile);
}

// As many text chunks as the bound allows, libpng's default limit (one fewer) passed, all kept.
TEST(ReaderBounds, TextChunksUpToTheBoundAreKept) {
    TempDir dir;
    writeBytes(dir.file("notes.png"), pngWith(textChunks(1000)));
    RunResult r = run({"apply", dir.file("notes.png"), dir.file("out.png")});
    ASSERT_EQ(r.status, 0) << r.err;
    const cli::Image out = load(dir.file("out.png"));
    std::vector<std::string> texts, expected;
    for (const auto& t : out.text) texts.push_back(t.text);
    for (int i = 0; i < 1000; ++i) expected.push_back(std::to_string(i));
    EXPECT_EQ(texts, expected);
}

}  // namespace

namespace {

// The same repeated scan below the bound is read (libjpeg notes the odd progression and
// goes on), so the refusal above is the bound's.
TEST(ReaderBounds, ScansBelowTheBoundAreRead) {
    TempDir dir;
    writeBytes(dir.file("scans.jpg"), jpegWithScans(200));
    RunResult r = run({"apply", dir.file("scans.jpg"), dir.file("out.png")});
    EXPECT_EQ(r.status, 0) << r.err;
}

}  // namespace

namespace {

// Exiv2 stops at 128 KB of expanded PNG text and then reads none of the file's metadata:
// the packet the PNG reader found still reaches a TIFF, and the note says what happened.
TEST(ReaderBounds, CompressedXmpBeyondExiv2sLimitReachesTiff) {
    TempDir dir;
    const std::string packet =
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
        "<rdf:Description xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:source>" +
        std::string(300000, 's') + "</dc:source></rdf:Description></rdf:RDF></x:xmpmeta>";
    writeBytes(dir.file("xmp.png"),
               pngWith(pngChunk("iTXt", std::string("XML:com.adobe.xmp\0\1\0\0\0", 22) + deflated(packet))));
    RunResult r = run({"apply", dir.file("xmp.png"), dir.file("out.tif")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("xmp.png: note: its EXIF, XMP and IPTC could not be read in full"), std::string::npos)
        << r.err;
    TIFF* t = TIFFOpen(dir.file("out.tif").c_str(), "r");
    ASSERT_TRUE(t);
    std::uint32_t length = 0;
    void* xmp = nullptr;
    ASSERT_EQ(TIFFGetField(t, TIFFTAG_XMLPACKET, &length, &xmp), 1);
    EXPECT_NE(std::string(static_cast<const char*>(xmp), length).find(std::string(300000, 's')), std::string::npos);
    TIFFClose(t);
}

}  // namespace
