// A JPEG's segments beyond EXIF, XMP and ICC (vendors' APPn, a JFXX thumbnail, Photoshop
// resources other than IPTC, comments) come through JPEG to JPEG as they were; another
// format names them in its note; an index of images that are not copied is left out. A
// maker's note stays intact in a JPEG's EXIF and is left out of a TIFF with a note.
#include <exiv2/exiv2.hpp>
#include <gtest/gtest.h>

#include "CliTestSupport.h"

using namespace clitest;

namespace {

using Segment = JpegMarker;

std::string be16(unsigned v) { return {char(v >> 8), char(v & 0xff)}; }

// Photoshop resources: IPTC (0x0404, one dataset) and resolution info (0x03ed).
std::string photoshop() {
    const std::string iptc = std::string("\x1c\x02\x05", 3) + be16(5) + "Title";
    const std::string resolution = std::string("\x01\x2c\0\0\0\x01\0\x01\x01\x2c\0\0\0\x01\0\x01", 16);
    auto resource = [](unsigned id, const std::string& data) {
        std::string r = "8BIM" + be16(id) + std::string(2, '\0') + bigEndian32(std::uint32_t(data.size())) + data;
        if (data.size() % 2) r += '\0';
        return r;
    };
    return std::string("Photoshop 3.0\0", 14) + resource(0x0404, iptc) + resource(0x03ed, resolution);
}

std::vector<Segment> vendorSegments() {
    return {
        {0xe0, std::string("JFXX\0\x13", 6) + std::string(40, '\x11')},  // a JFXX thumbnail (made up)
        {0xe3, std::string("META\0\0", 6) + std::string(30, '\x33')},    // Kodak
        {0xec, std::string("Ducky\0", 6) + std::string(12, '\x44')},     // Olympus, Photoshop's "save for web"
        {0xed, photoshop()},
        {0xfe, "a comment from the camera"},
    };
}

const Segment mpf{0xe2, std::string("MPF\0MM\0\x2a\0\0\0\x08", 12)};

// A 16 x 16 JPEG with JFIF and the segments (written by libjpeg in the order given).
void jpegWith(const std::string& path, const std::vector<Segment>& segments) {
    writeBytes(path, libjpegFile(makeImage(16, 16, 3, 8), segments));
}

// The segments of a JPEG before its first scan.
std::vector<Segment> segmentsOf(const std::string& bytes) {
    std::vector<Segment> out;
    for (std::size_t at = 2; at + 4 <= bytes.size();) {
        const int marker = static_cast<unsigned char>(bytes[at + 1]);
        if (marker == 0xda) break;
        const std::size_t length =
            std::size_t(static_cast<unsigned char>(bytes[at + 2])) << 8 | static_cast<unsigned char>(bytes[at + 3]);
        out.push_back({marker, bytes.substr(at + 4, length - 2)});
        at += 2 + length;
    }
    return out;
}

TEST(JpegSegments, KeptJpegToJpegAndNamedElsewhere) {
    TempDir dir;
    std::vector<Segment> all = vendorSegments();
    all.push_back(mpf);
    jpegWith(dir.file("in.jpg"), all);

    RunResult r = run({"apply", dir.file("in.jpg"), dir.file("out.jpg")});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto written = segmentsOf(readBytes(dir.file("out.jpg")));
    for (const Segment& s : vendorSegments()) {
        bool found = false;
        for (const Segment& w : written) found = found || (w.marker == s.marker && w.data == s.data);
        EXPECT_TRUE(found) << "segment 0x" << std::hex << s.marker << " lost";
    }
    for (const Segment& w : written) EXPECT_NE(w.data.rfind("MPF", 0), 0u) << "an index of images not copied";
    EXPECT_NE(r.err.find("MPF multi-picture index; not carried over"), std::string::npos) << r.err;

    r = run({"apply", dir.file("in.jpg"), dir.file("out.png")});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* name : {"JFXX thumbnail", "JPEG APP3 segment", "JPEG APP12 segment",
                             "Photoshop resources other than IPTC", "JPEG comment", "MPF multi-picture index"})
        EXPECT_NE(r.err.find(name), std::string::npos) << name << " not named in: " << r.err;
}

std::string le16(std::uint16_t v) { return {char(v & 0xff), char(v >> 8)}; }
std::string le32(std::uint32_t v) { return le16(std::uint16_t(v & 0xffff)) + le16(std::uint16_t(v >> 16)); }

// EXIF of a Canon camera: Make, and a maker's note (a directory of Canon's) with FileNumber.
std::string canonExif() {
    std::string b = "II" + le16(42) + le32(8);
    b += le16(2) + le16(0x010f) + le16(2) + le32(6) + le32(38) + le16(0x8769) + le16(4) + le32(1) + le32(44) + le32(0);
    b += std::string("Canon\0", 6);
    b += le16(1) + le16(0x927c) + le16(7) + le32(18) + le32(62) + le32(0);
    b += le16(1) + le16(0x0008) + le16(4) + le32(1) + le32(1234567) + le32(0);
    return b;
}

TEST(JpegSegments, MakerNoteIntactInJpegLeftOutOfTiffWithANote) {
    TempDir dir;
    const std::string app1 = std::string("Exif\0\0", 6) + canonExif();
    writeBytes(dir.file("canon.jpg"), libjpegFile(makeImage(16, 16, 3, 8), {{0xe1, app1}}, false));

    RunResult r = run({"apply", dir.file("canon.jpg"), dir.file("out.jpg")});
    ASSERT_EQ(r.status, 0) << r.err;
    bool kept = false;
    for (const Segment& w : segmentsOf(readBytes(dir.file("out.jpg")))) kept = kept || w.data == app1;
    EXPECT_TRUE(kept);

    r = run({"apply", dir.file("canon.jpg"), dir.file("out.tif")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("EXIF maker's note"), std::string::npos) << r.err;
    auto tiff = Exiv2::ImageFactory::open(dir.file("out.tif"));
    tiff->readMetadata();
    const Exiv2::ExifData& exif = tiff->exifData();
    EXPECT_EQ(exif.findKey(Exiv2::ExifKey("Exif.Image.Make"))->toString(), "Canon");
    for (const auto& d : exif) EXPECT_NE(d.groupName(), "Canon") << d.key();
    EXPECT_EQ(exif.findKey(Exiv2::ExifKey("Exif.Photo.MakerNote")), exif.end());
}

// A vendor's trailer after the image's end (embedded audio and the like) comes back after a
// JPEG output's end byte for byte; PNG names it. With a multi-picture index the trailer is the
// further pictures, not copied (as the index is not), and named in JPEG too.
TEST(JpegSegments, TrailerKeptJpegToJpegAndNamedElsewhere) {
    TempDir dir;
    const std::string trailer = std::string("\0\0SEFHaudio-data", 17) + std::string(40, 'x') + "SEFT";
    writeBytes(dir.file("in.jpg"), libjpegFile(makeImage(16, 16, 3, 8), {}) + trailer);
    RunResult r = run({"apply", dir.file("in.jpg"), dir.file("out.jpg")});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string out = readBytes(dir.file("out.jpg"));
    ASSERT_GT(out.size(), trailer.size());
    EXPECT_EQ(out.substr(out.size() - trailer.size()), trailer);
    EXPECT_EQ(out.substr(out.size() - trailer.size() - 2, 2), "\xff\xd9");
    EXPECT_EQ(r.err.find("data after"), std::string::npos) << r.err;

    r = run({"apply", dir.file("in.jpg"), dir.file("out.png")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("data after the JPEG image's end (" + std::to_string(trailer.size()) + " bytes)"),
              std::string::npos)
        << r.err;

    const std::string mpf = std::string("MPF\0II*\0", 8) + std::string(24, '\0');
    writeBytes(dir.file("mp.jpg"), libjpegFile(makeImage(16, 16, 3, 8), {{0xe2, mpf}}) + trailer);
    r = run({"apply", dir.file("mp.jpg"), dir.file("mp-out.jpg")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("bytes, the further pictures)"), std::string::npos) << r.err;
    const std::string mpOut = readBytes(dir.file("mp-out.jpg"));
    EXPECT_EQ(mpOut.substr(mpOut.size() - 2), "\xff\xd9");
}

}  // namespace
