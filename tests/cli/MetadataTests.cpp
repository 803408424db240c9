// Metadata kept exactly: a camera-style photo (EXIF with orientation, artist and GPS, XMP
// with rating and keywords, IPTC keywords, an ICC profile, 300 dpi) through every pair of
// formats, read back with Exiv2; what a format cannot hold is named once on stderr. Also the
// PNG colour chunks and text, a single eXIf chunk, orientation as a tag with the pixels as
// they were, and the JPEG chroma and quality rules.
#include <gtest/gtest.h>
#include <exiv2/exiv2.hpp>

#include "CliTestSupport.h"

using namespace clitest;
using cli::FileFormat;

namespace {

// Each field holds the text Exiv2 prints for one tag. A field stays empty when its key is absent,
// so a lost tag shows up as a mismatch with the expected string.
struct Read {
    std::string orientation, artist, gpsRef, gpsLat, rating, subject, keywords;
};

// Reads the file with Exiv2 itself rather than with load(), so the metadata checks do not rest on
// the program's own reader.
Read readBack(const std::string& path) {
    auto image = Exiv2::ImageFactory::open(path);
    image->readMetadata();
    Read r;
    // findKey gives end() for a key that is not there, and end() must not be dereferenced. The XMP
    // and IPTC lookups below make the same test.
    auto exif = [&](const char* key) {
        auto it = image->exifData().findKey(Exiv2::ExifKey(key));
        return it == image->exifData().end() ? std::string() : it->toString();
    };
    r.orientation = exif("Exif.Image.Orientation");
    r.artist = exif("Exif.Image.Artist");
    r.gpsRef = exif("Exif.GPSInfo.GPSLatitudeRef");
    r.gpsLat = exif("Exif.GPSInfo.GPSLatitude");
    auto xr = image->xmpData().findKey(Exiv2::XmpKey("Xmp.xmp.Rating"));
    if (xr != image->xmpData().end()) r.rating = xr->toString();
    auto xs = image->xmpData().findKey(Exiv2::XmpKey("Xmp.dc.subject"));
    if (xs != image->xmpData().end()) r.subject = xs->toString();
    auto ik = image->iptcData().findKey(Exiv2::IptcKey("Iptc.Application2.Keywords"));
    if (ik != image->iptcData().end()) r.keywords = ik->toString();
    return r;
}

// With both stages off the samples can be compared exactly. There is no --quiet here, because the
// tests that add these settings also look at the notes on stderr.
const std::vector<std::string> off{"--set", "DynamicEnable=0", "--set", "SharpEnable=0"};

struct Pair {
    const char* in;
    const char* out;
};
// GoogleTest finds this function by argument-dependent lookup, so it has to stay in the same
// namespace as Pair. Without it a failing parameter would be printed as raw bytes.
void PrintTo(const Pair& p, std::ostream* os) { *os << p.in << "_to_" << p.out; }

// The result is dereferenced unchecked, so ext must be an extension the program knows. It is given
// without a dot: "png" is looked up as "x.png".
FileFormat formatOf(const std::string& ext) { return *cli::formatForExtension("x." + ext); }

class MetadataPairs : public ::testing::TestWithParam<Pair> {};

// Two outcomes are possible for a pair. Into Netpbm every kind of metadata must be named on stderr
// and the test returns early; into the other formats stderr must be empty and each value must read
// back as makeCameraFile wrote it.
TEST_P(MetadataPairs, KeptWhereTheFormatHoldsItAndNamedWhereNot) {
    const Pair& p = GetParam();
    TempDir dir;
    const std::string in = dir.file(std::string("in.") + p.in), out = dir.file(std::string("out.") + p.out);
    makeCameraFile(in, formatOf(p.in));
    std::vector<std::string> args{"apply", in, out};
    args.insert(args.end(), off.begin(), off.end());
    RunResult r = run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const cli::Image src = load(in), got = load(out);
    // Orientation is a tag: the pixels are stored as they were, not turned.
    EXPECT_EQ(got.width, src.width);
    EXPECT_EQ(got.height, src.height);
    // Encoding to JPEG is lossy, so samples are compared only when neither end is a JPEG. The size
    // checks above hold for every pair.
    if (formatOf(p.out) != FileFormat::Jpeg && formatOf(p.in) != FileFormat::Jpeg) {
        EXPECT_EQ(samples(got), samples(src));
    }
    const bool pnm = formatOf(p.out) == FileFormat::Ppm || formatOf(p.out) == FileFormat::Pam;
    if (pnm) {
        for (const char* what : {"EXIF", "XMP", "IPTC", "ICC profile", "resolution"})
            EXPECT_NE(r.err.find(what), std::string::npos) << what << "\n" << r.err;
        // Exactly one newline means that all five kinds share a single line of stderr, rather than
        // one note each.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        // The same lossy conversion with --quiet must print nothing. It writes to a name of its
        // own because out exists by now, and an existing output is refused without --overwrite.
        RunResult quiet = run({"apply", in, dir.file(std::string("q.") + p.out), "--quiet"});
        EXPECT_EQ(quiet.err, "");
        return;
    }
    EXPECT_EQ(r.err, "");
    const Read m = readBack(out);
    EXPECT_EQ(m.orientation, "6");
    EXPECT_EQ(m.artist, "A. Photographer");
    EXPECT_EQ(m.gpsRef, "N");
    // EXIF stores a latitude as three fractions for degrees, minutes and seconds, so this is 47
    // degrees 30 minutes.
    EXPECT_EQ(m.gpsLat, "47/1 30/1 0/1");
    EXPECT_EQ(m.rating, "4");
    EXPECT_EQ(m.subject, "harbour, evening");
    EXPECT_EQ(m.keywords, "harbour");
    EXPECT_EQ(got.iccProfile, testIccProfile());
    ASSERT_TRUE(got.resolution.known());
    // Unit 3 is per centimetre, as in TIFF, hence the factor 2.54. The tolerance allows for
    // formats that store whole numbers: 300 dpi is about 118.11 per centimetre, and a stored 118
    // comes back as 299.72.
    const double perInch = got.resolution.unit == 3 ? got.resolution.x * 2.54 : got.resolution.x;
    EXPECT_NEAR(perInch, 300, 0.5);
}

// Three inputs by four outputs give 12 pairs, same-format ones included. PPM is an output only,
// since it could not carry the metadata in.
std::vector<Pair> pairs() {
    std::vector<Pair> v;
    for (const char* in : {"png", "tif", "jpg"})
        for (const char* out : {"png", "tif", "jpg", "ppm"}) v.push_back({in, out});
    return v;
}

// The generator turns a pair into a name such as "png_to_ppm". Test names must be unique and free
// of dots and dashes, so a new pair has to keep to plain letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cli, MetadataPairs, ::testing::ValuesIn(pairs()),
                         [](const auto& info) { return std::string(info.param.in) + "_to_" + info.param.out; });

// PPM and PAM carry no metadata: reading one says nothing about metadata it could not read.
TEST(Metadata, NetpbmInputDrawsNoNote) {
    for (const char* in : {"ppm", "pam"})
        for (const char* out : {"png", "pam"}) {
            TempDir dir;
            save(dir.file(std::string("in.") + in), makeImage(16, 12, 3, 8), formatOf(in));
            // Settings that change the picture: the defaults would draw the note that nothing changed.
            std::vector<std::string> args{"apply", dir.file(std::string("in.") + in),
                                          dir.file(std::string("out.") + out)};
            for (const auto& s : strongSettings()) args.push_back(s);
            RunResult r = run(args);
            EXPECT_EQ(r.status, 0) << in << " to " << out << ": " << r.err;
            EXPECT_EQ(r.err, "") << in << " to " << out;
        }
}

// The chunks of a PNG, in order.
std::vector<std::string> chunkTypes(const std::string& bytes) {
    std::vector<std::string> types;
    // Chunks start after the 8-byte signature. Each has a 4-byte length, a 4-byte type, the data
    // and a 4-byte CRC, so the step is 12 + n: IHDR at 8 has 13 bytes of data, which puts the next
    // chunk at 33. The condition keeps the length and type reads inside the string.
    for (std::size_t at = 8; at + 8 <= bytes.size();) {
        // Each byte goes through uint8_t first; where char is signed, a byte of 0x80 or more would
        // otherwise spread its sign into the higher bits.
        const std::uint32_t n = (std::uint32_t(std::uint8_t(bytes[at])) << 24) |
                                (std::uint32_t(std::uint8_t(bytes[at + 1])) << 16) |
                                (std::uint32_t(std::uint8_t(bytes[at + 2])) << 8) | std::uint8_t(bytes[at + 3]);
        types.push_back(bytes.substr(at + 4, 4));
        at += 12 + n;
    }
    return types;
}

TEST(Metadata, PngGetsOneExifChunk) {
    TempDir dir;
    makeCameraFile(dir.file("in.jpg"), FileFormat::Jpeg);
    // The order matters, as the second round reads the PNG written by the first. That covers both
    // EXIF arriving from a JPEG and EXIF already in an eXIf chunk, which must be replaced and not
    // doubled.
    for (const char* in : {"in.jpg", "out1.png"}) {
        const std::string out = std::string(in) == "in.jpg" ? "out1.png" : "out2.png";
        ASSERT_EQ(run({"apply", dir.file(in), dir.file(out), "--quiet"}).status, 0);
        const auto types = chunkTypes(readBytes(dir.file(out)));
        EXPECT_EQ(std::count(types.begin(), types.end(), "eXIf"), 1) << out;
    }
}

// Colour chunks and text of a PNG come back as they were; samples equal with both stages off.
TEST(Metadata, PngColourDescriptionAndTextKept) {
    TempDir dir;
    struct Case {
        const char* name;
        // Gamma is in PNG's units of 1/100000, so 45455 stands for 1/2.2. An intent of -1 means
        // that the image has no sRGB intent.
        int gamma, intent;
        bool chrm;
    } cases[] = {{"linear", 100000, -1, true}, {"srgb", 45455, 0, true}, {"gamma-only", 55555, -1, false}};
    for (const auto& c : cases) {
        cli::Image img = makeImage(20, 16, 4, 16);
        img.colour.gamma = c.gamma;
        img.colour.srgbIntent = c.intent;
        img.colour.hasChromaticities = c.chrm;
        // PNG's order is x and y of white, red, green and blue, times 100000: 31270 is 0.3127. The
        // values are set in every case, but compared only where the flag says they count.
        const std::int32_t chrm[8] = {31270, 32900, 64000, 33000, 30000, 60000, 15000, 6000};
        std::copy(std::begin(chrm), std::end(chrm), img.colour.chromaticities);
        img.text = {{"Title", "Harbour at dusk", "", "", -1}, {"Comment", std::string(400, 'c'), "", "", 0}};
        const std::string in = dir.file(std::string(c.name) + ".png"), out = dir.file(std::string(c.name) + "-out.png");
        save(in, img, FileFormat::Png);
        std::vector<std::string> args{"apply", in, out};
        args.insert(args.end(), off.begin(), off.end());
        RunResult r = run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        const cli::Image got = load(out);
        EXPECT_EQ(got.samples16, img.samples16) << c.name;
        EXPECT_EQ(got.colour.gamma, c.gamma) << c.name;
        EXPECT_EQ(got.colour.srgbIntent, c.intent) << c.name;
        EXPECT_EQ(got.colour.hasChromaticities, c.chrm) << c.name;
        if (c.chrm) {
            EXPECT_TRUE(std::equal(std::begin(chrm), std::end(chrm), got.colour.chromaticities)) << c.name;
        }
        // This must stop the test on failure, because the next lines index both entries.
        ASSERT_EQ(got.text.size(), 2u) << c.name;
        EXPECT_EQ(got.text[0].text, "Harbour at dusk");
        EXPECT_EQ(got.text[1].text, std::string(400, 'c'));
        // Into TIFF the colour description is named as not carried.
        RunResult t = run({"apply", in, dir.file(std::string(c.name) + ".tif")});
        // The note names the three together, so the same words are expected even for the case that
        // has only a gamma.
        EXPECT_NE(t.err.find("gamma, chromaticities and sRGB intent"), std::string::npos) << t.err;
        EXPECT_NE(t.err.find("PNG text chunks"), std::string::npos) << t.err;
    }
}

// A TIFF's own Orientation tag (no EXIF) stays, in TIFF out, with the pixels untouched.
TEST(Metadata, TiffOrientationTagKept) {
    TempDir dir;
    cli::Image img = makeImage(30, 20, 3, 8);
    img.orientation = 8;
    save(dir.file("in.tif"), img, FileFormat::Tiff);
    // Checks the fixture first, so that a tag lost in saving or loading is not taken for a fault
    // of the apply run.
    ASSERT_EQ(load(dir.file("in.tif")).orientation, 8);
    std::vector<std::string> args{"apply", dir.file("in.tif"), dir.file("out.tif")};
    args.insert(args.end(), off.begin(), off.end());
    ASSERT_EQ(run(args).status, 0);
    const cli::Image got = load(dir.file("out.tif"));
    EXPECT_EQ(got.orientation, 8);
    EXPECT_EQ(got.samples8, img.samples8);
}

// Chroma: a JPEG input keeps its sampling; otherwise --quality decides (4:4:4 from 90 up).
// --quality where the output has no quality is refused, and nothing is written.
TEST(Metadata, JpegChromaAndQuality) {
    TempDir dir;
    const cli::Image img = makeImage(64, 48, 3, 8);
    // At quality 80, given explicitly, the writer halves the chroma; default options leave it at
    // full size. These two files are the JPEG inputs below.
    cli::WriteOptions sub;
    sub.jpegQuality = 80;
    sub.jpegQualityGiven = true;
    cli::writeImage(dir.file("420.jpg"), img, FileFormat::Jpeg, sub);
    cli::writeImage(dir.file("444.jpg"), img, FileFormat::Jpeg, {});
    save(dir.file("in.png"), img, FileFormat::Png);
    // The last case shows the precedence: a 4:4:4 input at --quality 70 comes out subsampled, so
    // an explicit quality overrides the input's sampling.
    struct Case {
        const char* in;
        std::vector<std::string> extra;
        // The expected luma sampling factor, used for both directions: 2 is 4:2:0 and 1 is 4:4:4.
        int luma;
    } cases[] = {{"420.jpg", {}, 2},
                 {"444.jpg", {}, 1},
                 {"in.png", {}, 1},
                 {"in.png", {"--quality", "85"}, 2},
                 {"in.png", {"--quality", "90"}, 1},
                 {"444.jpg", {"--quality", "70"}, 2}};
    ASSERT_EQ(load(dir.file("420.jpg")).hints.jpegLumaH, 2);
    int n = 0;
    for (const auto& c : cases) {
        const std::string out = dir.file("o" + std::to_string(n++) + ".jpg");
        std::vector<std::string> args{"apply", dir.file(c.in), out, "--quiet"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        RunResult r = run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        const cli::Image got = load(out);
        EXPECT_EQ(got.hints.jpegLumaH, c.luma) << c.in << " " << (c.extra.empty() ? "" : c.extra[1]);
        EXPECT_EQ(got.hints.jpegLumaV, c.luma) << c.in;
    }
    // Taken before the two refused runs and compared after both, so a stray q.png or batch folder
    // would show.
    const auto before = dir.names();
    RunResult r = run({"apply", dir.file("in.png"), dir.file("q.png"), "--quality", "80"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("--quality applies to JPEG output only"), std::string::npos) << r.err;
    r = run({"apply", dir.file("in.png"), "--out-dir", dir.file("batch"), "--quality", "80"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(dir.names(), before);
}

}  // namespace
