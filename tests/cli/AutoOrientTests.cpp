// --auto-orient: a picture stored in any of the 8 orientations comes out as the same picture
// stored upright gives, filter and all, and its metadata then states orientation 1.
#include <gtest/gtest.h>
#include <exiv2/exiv2.hpp>

#include "CliTestSupport.h"

using namespace clitest;
using cli::FileFormat;

namespace {

// How a picture of three by two parts, "abc" over "def" as it is shown, lies in the file
// for each orientation: its stored rows, top first.
struct OrientCase {
    int orientation;
    const char* stored;
    FileFormat format = FileFormat::Png;
};

void PrintTo(const OrientCase& c, std::ostream* os) { *os << c.orientation << " " << c.stored; }

struct Cell {
    int col, row;
};

Cell find(const std::vector<std::string>& rows, char part) {
    for (int r = 0; r < int(rows.size()); ++r)
        if (const auto c = rows[std::size_t(r)].find(part); c != std::string::npos) return {int(c), r};
    return {-1, -1};
}

// The upright picture laid out as the case stores it: where "a", "c" and "d" lie gives the
// corner the first shown pixel is stored at and the directions of its rows and columns.
cli::Image storedAs(const cli::Image& upright, const char* layout) {
    std::vector<std::string> rows;
    for (std::string s = layout;;) {
        rows.push_back(s.substr(0, s.find('/')));
        if (s.find('/') == std::string::npos) break;
        s = s.substr(s.find('/') + 1);
    }
    const Cell a = find(rows, 'a'), c = find(rows, 'c'), d = find(rows, 'd');
    const int gridCols = int(rows[0].size()), gridRows = int(rows.size());
    const int xdx = (c.col - a.col) / 2, xdy = (c.row - a.row) / 2;  // one shown column along
    const int ydx = d.col - a.col, ydy = d.row - a.row;              // one shown row down
    cli::Image s = upright;
    const bool turned = xdx == 0;
    s.width = turned ? upright.height : upright.width;
    s.height = turned ? upright.width : upright.height;
    const int x0 = a.col == 0 ? 0 : int(s.width) - 1, y0 = a.row == 0 ? 0 : int(s.height) - 1;
    EXPECT_EQ(gridCols * gridRows, 6);
    for (std::uint32_t y = 0; y < upright.height; ++y)
        for (std::uint32_t x = 0; x < upright.width; ++x) {
            const int sx = x0 + int(x) * xdx + int(y) * ydx, sy = y0 + int(x) * xdy + int(y) * ydy;
            for (int k = 0; k < 3; ++k)
                s.samples8[(std::size_t(sy) * s.width + std::size_t(sx)) * 3 + std::size_t(k)] =
                    upright.samples8[(std::size_t(y) * upright.width + x) * 3 + std::size_t(k)];
        }
    return s;
}

std::string exifValue(Exiv2::Image& image, const char* key) {
    const auto it = image.exifData().findKey(Exiv2::ExifKey(key));
    return it == image.exifData().end() ? std::string() : it->toString();
}

class AutoOrient : public ::testing::TestWithParam<OrientCase> {};

TEST_P(AutoOrient, GivesWhatTheUprightPictureGives) {
    const OrientCase& c = GetParam();
    TempDir dir;
    // Odd and unequal sides, so that a column or row off by one or a turn the wrong way shows.
    const cli::Image upright = makeImage(13, 8, 3, 8, 5);
    save(dir.file("upright.png"), upright, FileFormat::Png);
    const cli::Image stored = storedAs(upright, c.stored);
    const std::string ext = c.format == FileFormat::Tiff ? ".tif" : ".png";
    const std::string in = dir.file("in" + ext), out = dir.file("out" + ext);
    cli::Image file = stored;
    if (c.format == FileFormat::Tiff) file.orientation = std::uint16_t(c.orientation);  // the TIFF's own tag
    save(in, file, c.format);
    {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        auto image = Exiv2::ImageFactory::open(in);
        image->readMetadata();
        if (c.format != FileFormat::Tiff) image->exifData()["Exif.Image.Orientation"] = std::uint16_t(c.orientation);
        image->exifData()["Exif.Photo.PixelXDimension"] = std::uint32_t(stored.width);
        image->exifData()["Exif.Photo.PixelYDimension"] = std::uint32_t(stored.height);
        image->xmpData()["Xmp.tiff.Orientation"] = std::to_string(c.orientation);
        image->writeMetadata();
    }
    std::vector<std::string> args{"apply", in, out, "--auto-orient", "--quiet"};
    std::vector<std::string> want{"apply", dir.file("upright.png"), dir.file("want.png"), "--quiet"};
    for (const auto& s : strongSettings()) args.push_back(s), want.push_back(s);
    RunResult r = run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(run(want).status, 0);
    const cli::Image got = load(out), expected = load(dir.file("want.png"));
    EXPECT_EQ(got.width, 13u);
    EXPECT_EQ(got.height, 8u);
    EXPECT_EQ(samples(got), samples(expected));

    auto image = Exiv2::ImageFactory::open(out);
    image->readMetadata();
    EXPECT_EQ(exifValue(*image, "Exif.Image.Orientation"), "1");
    EXPECT_EQ(exifValue(*image, "Exif.Photo.PixelXDimension"), "13");
    EXPECT_EQ(exifValue(*image, "Exif.Photo.PixelYDimension"), "8");
    const auto xmp = image->xmpData().findKey(Exiv2::XmpKey("Xmp.tiff.Orientation"));
    ASSERT_NE(xmp, image->xmpData().end());
    EXPECT_EQ(xmp->toString(), "1");
    if (c.format == FileFormat::Tiff) EXPECT_EQ(got.orientation, 1);
}

INSTANTIATE_TEST_SUITE_P(Cli, AutoOrient,
                         ::testing::Values(OrientCase{1, "abc/def"}, OrientCase{2, "cba/fed"}, OrientCase{3, "fed/cba"},
                                           OrientCase{4, "def/abc"}, OrientCase{5, "ad/be/cf"},
                                           OrientCase{6, "cf/be/ad"}, OrientCase{7, "fc/eb/da"},
                                           OrientCase{8, "da/eb/fc"}, OrientCase{6, "cf/be/ad", FileFormat::Tiff},
                                           OrientCase{3, "fed/cba", FileFormat::Tiff}));

}  // namespace
