// WebP in and out of the command-line host: lossless by default with samples equal to a PNG
// run's, lossy with --quality (close, and smaller), alpha kept, EXIF, XMP and ICC carried in
// both directions (read back with Exiv2 and the demuxer, not with our own reader), IPTC and
// resolution named in the note, and damaged or animated files refused with nothing written.
#include <gtest/gtest.h>
#include <exiv2/exiv2.hpp>
#include <webp/demux.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <cctype>
#include <cstdlib>

#include "CliTestSupport.h"

using namespace clitest;
using cli::FileFormat;

namespace {

// Largest and mean absolute difference between two images of equal shape.
struct Difference {
    int largest = 0;
    double mean = 0;
};
Difference difference(const cli::Image& a, const cli::Image& b) {
    const auto x = samples(a), y = samples(b);
    Difference d;
    if (x.size() != y.size() || x.empty()) return {1 << 16, 1e9};
    double sum = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const int diff = std::abs(int(x[i]) - int(y[i]));
        d.largest = std::max(d.largest, diff);
        sum += diff;
    }
    d.mean = sum / double(x.size());
    return d;
}

std::vector<std::uint8_t> alphaOf(const cli::Image& img) {
    std::vector<std::uint8_t> a;
    if (img.channels != 4) return a;
    for (std::size_t i = 3; i < img.samples8.size(); i += 4) a.push_back(img.samples8[i]);
    return a;
}

std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

struct LosslessCase {
    const char* name;
    int channels;
};
void PrintTo(const LosslessCase& c, std::ostream* os) { *os << c.name; }
class WebpLossless : public ::testing::TestWithParam<LosslessCase> {};

// The filter's result through WebP, in and out, equals the result through PNG.
TEST_P(WebpLossless, InputAndOutputGiveThePngRunsSamples) {
    const LosslessCase& c = GetParam();
    TempDir dir;
    const cli::Image src = makeImage(64, 48, c.channels, 8);
    save(dir.file("in.png"), src, FileFormat::Png);
    save(dir.file("in.webp"), src, FileFormat::Webp);
    // The codec itself: a lossless file comes back as it was written, alpha and colour under
    // fully transparent pixels too.
    EXPECT_EQ(samples(load(dir.file("in.webp"))), samples(src));

    const auto settings = strongSettings();
    for (const auto& [in, out] : {std::pair{"in.png", "ref.png"}, {"in.png", "a.webp"}, {"in.webp", "b.png"}}) {
        RunResult r = run(with({"apply", dir.file(in), dir.file(out), "--quiet"}, settings));
        ASSERT_EQ(r.status, 0) << in << " to " << out << ": " << r.err;
    }
    const cli::Image ref = load(dir.file("ref.png"));
    ASSERT_NE(samples(ref), samples(src)) << "the settings must change the pixels";
    for (const char* out : {"a.webp", "b.png"}) {
        const cli::Image got = load(dir.file(out));
        EXPECT_EQ(got.channels, c.channels) << out;
        EXPECT_EQ(samples(got), samples(ref)) << out;
    }
}

INSTANTIATE_TEST_SUITE_P(Cli, WebpLossless, ::testing::Values(LosslessCase{"rgb", 3}, LosslessCase{"rgba", 4}),
                         [](const auto& info) { return std::string(info.param.name); });

// --quality N gives a lossy file near the lossless result and smaller than it, with the
// alpha kept exactly; in a batch (--format webp) too.
TEST(Webp, QualityGivesLossyCloseAndSmallerWithAlphaKept) {
    TempDir dir;
    for (int channels : {3, 4}) {
        SCOPED_TRACE(channels);
        const cli::Image src = makeImage(160, 120, channels, 8);
        save(dir.file("in.png"), src, FileFormat::Png);
        const auto off = std::vector<std::string>{"--set", "DynamicEnable=0", "--set", "SharpEnable=0", "--quiet"};
        ASSERT_EQ(run(with({"apply", dir.file("in.png"), dir.file("lossless.webp"), "--overwrite"}, off)).status, 0);
        RunResult r =
            run(with({"apply", dir.file("in.png"), dir.file("lossy.webp"), "--overwrite", "--quality", "70"}, off));
        ASSERT_EQ(r.status, 0) << r.err;
        const cli::Image lossless = load(dir.file("lossless.webp")), lossy = load(dir.file("lossy.webp"));
        EXPECT_EQ(samples(lossless), samples(src));
        ASSERT_EQ(lossy.channels, channels);
        const Difference d = difference(lossy, src);
        EXPECT_GT(d.largest, 0) << "a lossy file equal to its source";
        // The fixture is textured: a wrong channel order or a shifted row is far beyond this.
        EXPECT_LT(d.mean, 12.0);
        EXPECT_LT(readBytes(dir.file("lossy.webp")).size(), readBytes(dir.file("lossless.webp")).size());
        EXPECT_EQ(alphaOf(lossy), alphaOf(src));
    }
    // A lower quality, a smaller file.
    RunResult r = run({"apply", dir.file("in.png"), dir.file("q20.webp"), "--quality", "20", "--quiet"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_LT(readBytes(dir.file("q20.webp")).size(), readBytes(dir.file("lossy.webp")).size());

    r = run({"apply", dir.file("in.png"), "--out-dir", dir.file("batch"), "--format", "webp", "--quality", "80",
             "--quiet"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(load(dir.file("batch/in.webp")).channels, 4);
}

// The picture as a camera and an editor leave it, written as a JPEG with Exiv2.
void makeCameraJpeg(const std::string& path, const std::vector<std::uint8_t>& icc) {
    cli::Image img = makeImage(48, 32, 3, 8);
    img.iccProfile = icc;
    img.resolution = {2, 300, 300};
    save(path, img, FileFormat::Jpeg);
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    auto image = Exiv2::ImageFactory::open(path);
    image->readMetadata();
    image->exifData()["Exif.Image.Orientation"] = std::uint16_t(6);
    image->exifData()["Exif.Image.Artist"] = "A. Photographer";
    image->exifData()["Exif.GPSInfo.GPSLatitudeRef"] = "N";
    image->exifData()["Exif.GPSInfo.GPSLatitude"] = "47/1 30/1 0/1";
    image->xmpData()["Xmp.xmp.Rating"] = 4;
    image->iptcData()["Iptc.Application2.Keywords"] = "harbour";
    image->writeMetadata();
}

struct Tags {
    std::string orientation, artist, gps, rating;
};
Tags exivTags(const std::string& path) {
    auto image = Exiv2::ImageFactory::open(path);
    image->readMetadata();
    auto exif = [&](const char* key) {
        auto it = image->exifData().findKey(Exiv2::ExifKey(key));
        return it == image->exifData().end() ? std::string() : it->toString();
    };
    auto xr = image->xmpData().findKey(Exiv2::XmpKey("Xmp.xmp.Rating"));
    return {exif("Exif.Image.Orientation"), exif("Exif.Image.Artist"), exif("Exif.GPSInfo.GPSLatitude"),
            xr == image->xmpData().end() ? std::string() : xr->toString()};
}

// The ICC profile as the demuxer finds it in the container.
std::string webpChunk(const std::string& path, const char* fourcc) {
    const std::string bytes = readBytes(path);
    const WebPData data{reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
    WebPDemuxer* demux = WebPDemux(&data);
    if (!demux) return "(not a WebP container)";
    WebPChunkIterator it;
    std::string found;
    if (WebPDemuxGetChunk(demux, fourcc, 1, &it))
        found.assign(reinterpret_cast<const char*>(it.chunk.bytes), it.chunk.size);
    WebPDemuxReleaseChunkIterator(&it);
    WebPDemuxDelete(demux);
    return found;
}

TEST(Webp, ExifXmpAndIccKeptBothWaysIptcAndResolutionNamed) {
    TempDir dir;
    const std::vector<std::uint8_t> icc = testIccProfile();
    makeCameraJpeg(dir.file("in.jpg"), icc);
    const std::vector<std::string> off{"--set", "DynamicEnable=0", "--set", "SharpEnable=0"};
    RunResult r = run(with({"apply", dir.file("in.jpg"), dir.file("out.webp")}, off));
    ASSERT_EQ(r.status, 0) << r.err;
    const Tags want{"6", "A. Photographer", "47/1 30/1 0/1", "4"};
    const Tags got = exivTags(dir.file("out.webp"));
    EXPECT_EQ(got.orientation, want.orientation);
    EXPECT_EQ(got.artist, want.artist);
    EXPECT_EQ(got.gps, want.gps);
    EXPECT_EQ(got.rating, want.rating);
    EXPECT_EQ(webpChunk(dir.file("out.webp"), "ICCP"), std::string(icc.begin(), icc.end()));
    // The EXIF chunk holds the TIFF structure itself.
    const std::string exif = webpChunk(dir.file("out.webp"), "EXIF").substr(0, 4);
    EXPECT_TRUE(exif == std::string("II*\0", 4) || exif == std::string("MM\0*", 4)) << exif;
    // Orientation is a tag: the pixels are not turned.
    EXPECT_EQ(load(dir.file("out.webp")).width, 48u);
    EXPECT_NE(r.err.find("IPTC"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("resolution"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("EXIF"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("XMP"), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(run(with({"apply", dir.file("in.jpg"), dir.file("quiet.webp"), "--quiet"}, off)).err, "");

    // And back out of WebP, into a format that holds everything WebP had.
    for (const char* out : {"back.jpg", "back.png", "back.tif"}) {
        r = run(with({"apply", dir.file("out.webp"), dir.file(out)}, off));
        ASSERT_EQ(r.status, 0) << out << ": " << r.err;
        const Tags back = exivTags(dir.file(out));
        EXPECT_EQ(back.orientation, want.orientation) << out;
        EXPECT_EQ(back.artist, want.artist) << out;
        EXPECT_EQ(back.gps, want.gps) << out;
        EXPECT_EQ(back.rating, want.rating) << out;
        EXPECT_EQ(load(dir.file(out)).iccProfile, icc) << out;
        EXPECT_EQ(r.err, "") << out;
    }
}

// WebP has no resolution of its own but keeps the EXIF block: the note names the resolution
// only when EXIF does not state the one the photo has.
struct ResolutionNoteCase {
    const char* what;
    const char* exifResolution;  // XResolution = YResolution, per inch; nullptr: no such tags
    bool named;
};
void PrintTo(const ResolutionNoteCase& c, std::ostream* os) { *os << c.what; }
class WebpResolutionNote : public ::testing::TestWithParam<ResolutionNoteCase> {};

TEST_P(WebpResolutionNote, NamedOnlyWhenExifDoesNotCarryIt) {
    const ResolutionNoteCase& c = GetParam();
    TempDir dir;
    makeCameraJpeg(dir.file("in.jpg"), testIccProfile());  // JFIF: 300 per inch
    if (c.exifResolution) {
        auto image = Exiv2::ImageFactory::open(dir.file("in.jpg"));
        image->readMetadata();
        image->exifData()["Exif.Image.XResolution"] = std::string(c.exifResolution);
        image->exifData()["Exif.Image.YResolution"] = std::string(c.exifResolution);
        image->exifData()["Exif.Image.ResolutionUnit"] = std::uint16_t(2);
        image->writeMetadata();
    }
    const RunResult r = run({"apply", dir.file("in.jpg"), dir.file("out.webp"), "--set", "DynamicEnable=0"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("resolution") != std::string::npos, c.named) << c.what << ": " << r.err;
    EXPECT_NE(r.err.find("IPTC"), std::string::npos) << r.err;  // the note itself is still there
}

INSTANTIATE_TEST_SUITE_P(Cases, WebpResolutionNote,
                         ::testing::Values(ResolutionNoteCase{"JFIF only", nullptr, true},
                                           ResolutionNoteCase{"EXIF states the same", "300/1", false},
                                           ResolutionNoteCase{"EXIF states another", "72/1", true}),
                         [](const auto& info) {
                             std::string name = info.param.what;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

// A two-frame animation, as an animation tool writes it.
std::string animatedWebp() {
    WebPAnimEncoderOptions options;
    WebPAnimEncoderOptionsInit(&options);
    WebPAnimEncoder* enc = WebPAnimEncoderNew(16, 16, &options);
    WebPConfig config;
    WebPConfigInit(&config);
    config.lossless = 1;
    std::string out;
    for (int frame = 0; frame < 2; ++frame) {
        WebPPicture pic;
        WebPPictureInit(&pic);
        pic.width = pic.height = 16;
        pic.use_argb = 1;
        WebPPictureAlloc(&pic);
        for (int i = 0; i < 16 * 16; ++i) pic.argb[i] = frame ? 0xff00ff00u : 0xffff0000u;
        WebPAnimEncoderAdd(enc, &pic, frame * 100, &config);
        WebPPictureFree(&pic);
    }
    WebPAnimEncoderAdd(enc, nullptr, 200, nullptr);
    WebPData data;
    WebPDataInit(&data);
    if (WebPAnimEncoderAssemble(enc, &data)) out.assign(reinterpret_cast<const char*>(data.bytes), data.size);
    WebPDataClear(&data);
    WebPAnimEncoderDelete(enc);
    return out;
}

struct RefusedCase {
    const char* name;
    std::string (*make)(const std::string& good);
    const char* message;
};
void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }
class WebpRefused : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(WebpRefused, WithAMessageAndNoOutput) {
    const RefusedCase& c = GetParam();
    TempDir dir;
    for (const char* lossy : {"", "80"}) {
        SCOPED_TRACE(*lossy ? "lossy" : "lossless");
        cli::WriteOptions options;
        options.jpegQualityGiven = *lossy != 0;
        options.jpegQuality = 80;
        cli::writeImage(dir.file("good.webp"), makeImage(96, 64, 3, 8), FileFormat::Webp, options);
        writeBytes(dir.file("bad.webp"), c.make(readBytes(dir.file("good.webp"))));
        const auto before = dir.names();
        RunResult r = run({"apply", dir.file("bad.webp"), dir.file("out.png")});
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("bad.webp"), std::string::npos) << r.err;
        EXPECT_EQ(dir.names(), before);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cli, WebpRefused,
    ::testing::Values(RefusedCase{"truncated", [](const std::string& g) { return g.substr(0, g.size() / 2); },
                                  "corrupt or truncated WebP"},
                      RefusedCase{"header_only", [](const std::string& g) { return g.substr(0, 14); }, "corrupt WebP"},
                      // The bitstream's own signature and first bytes overwritten.
                      RefusedCase{"corrupt",
                                  [](const std::string& g) {
                                      std::string b = g;
                                      for (std::size_t i = 20; i < 40 && i < b.size(); ++i) b[i] = char(0xa5);
                                      return b;
                                  },
                                  "corrupt"},
                      RefusedCase{"animated", [](const std::string&) { return animatedWebp(); }, "animated"}),
    [](const auto& info) { return std::string(info.param.name); });

// WebP holds 8 bits a sample: a 16-bit input is refused unless --depth 8 says how.
TEST(Webp, SixteenBitsNeedDepthEight) {
    TempDir dir;
    save(dir.file("in.png"), makeImage(32, 24, 3, 16), FileFormat::Png);
    RunResult r = run({"apply", dir.file("in.png"), dir.file("out.webp")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("WebP holds 8-bit samples only"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir.file("out.webp")));
    r = run({"apply", dir.file("in.png"), dir.file("out.webp"), "--depth", "8", "--quiet"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(load(dir.file("out.webp")).bits, 8);
}

}  // namespace
