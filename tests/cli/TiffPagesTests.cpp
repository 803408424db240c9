// A TIFF of several pages: every page filtered with the same settings into one TIFF, in
// their order, each as that page alone would come out; --page N takes one page into any format.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstring>

#include "CliTestSupport.h"

using namespace clitest;
using cli::FileFormat;

namespace {

// Pages of different geometry, depth, alpha and grey, with a thumbnail between the first two
// (no page of its own).
struct PageSpec {
    std::uint32_t width, height;
    int channels, bits;
    bool grey;
};
const PageSpec pageSpecs[] = {{64, 48, 3, 8, false}, {40, 30, 4, 16, false}, {33, 21, 3, 8, true}};

void writePage(TIFF* t, const cli::Image& img, bool grey, std::uint32_t kind) {
    const int spp = grey ? 1 : img.channels;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, img.width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, img.height);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, img.bits);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, spp);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, grey ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_SUBFILETYPE, kind);
    if (spp == 4) {
        const std::uint16_t extra = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
    const std::size_t bytes = img.bits / 8;
    std::vector<std::uint8_t> row(img.width * std::size_t(spp) * bytes);
    for (std::uint32_t y = 0; y < img.height; ++y) {
        for (std::uint32_t x = 0; x < img.width; ++x)
            for (int c = 0; c < spp; ++c) {
                const std::size_t from = (std::size_t(y) * img.width + x) * std::size_t(img.channels) + std::size_t(c);
                const std::size_t to = (std::size_t(x) * std::size_t(spp) + std::size_t(c)) * bytes;
                if (img.bits == 16)
                    std::memcpy(&row[to], &img.samples16[from], 2);
                else
                    row[to] = img.samples8[from];
            }
        TIFFWriteScanline(t, row.data(), y, 0);
    }
    TIFFWriteDirectory(t);
}

cli::Image pageImage(std::size_t page) {
    const PageSpec& p = pageSpecs[page];
    return makeImage(p.width, p.height, p.channels, p.bits, std::uint32_t(page + 1));
}

void writePages(const std::string& path) {
    TIFF* t = TIFFOpen(path.c_str(), "w");
    for (std::size_t page = 0; page < std::size(pageSpecs); ++page) {
        writePage(t, pageImage(page), pageSpecs[page].grey, FILETYPE_PAGE);
        if (page == 0) writePage(t, makeImage(16, 12, 3, 8, 9), false, FILETYPE_REDUCEDIMAGE);
    }
    TIFFClose(t);
}

std::vector<std::string> withSettings(std::vector<std::string> args) {
    for (const auto& s : strongSettings()) args.push_back(s);
    return args;
}

TEST(TiffPages, EveryPageFilteredAsThatPageAlone) {
    TempDir dir;
    writePages(dir.file("pages.tif"));
    RunResult r = run(withSettings({"apply", dir.file("pages.tif"), dir.file("out.tif")}));
    ASSERT_EQ(r.status, 0) << r.err;
    for (int page = 0; page < int(std::size(pageSpecs)); ++page) {
        SCOPED_TRACE("page " + std::to_string(page + 1));
        const cli::Image all = cli::readImage(dir.file("out.tif"), {}, page);
        EXPECT_EQ(all.pages, int(std::size(pageSpecs)));
        const cli::Image source = cli::readImage(dir.file("pages.tif"), {}, page);
        // That page written as a file of its own and filtered alone.
        const std::string alone = dir.file("alone" + std::to_string(page + 1) + ".tif");
        TIFF* t = TIFFOpen(alone.c_str(), "w");
        writePage(t, pageImage(std::size_t(page)), pageSpecs[page].grey, FILETYPE_PAGE);
        TIFFClose(t);
        const std::string aloneOut = dir.file("alone-out" + std::to_string(page + 1) + ".tif");
        ASSERT_EQ(run(withSettings({"apply", alone, aloneOut})).status, 0);
        const cli::Image expected = load(aloneOut);
        EXPECT_EQ(all.width, expected.width);
        EXPECT_EQ(all.height, expected.height);
        EXPECT_EQ(all.channels, expected.channels);
        EXPECT_EQ(all.bits, expected.bits);
        EXPECT_EQ(all.greyInput, pageSpecs[page].grey);
        EXPECT_EQ(samples(all), samples(expected));
        if (!pageSpecs[page].grey) EXPECT_NE(samples(all), samples(source));  // the filter ran on this page
        // --page N gives the same page alone, into a format of one page too.
        const std::string one = dir.file("page" + std::to_string(page + 1) + ".png");
        r = run(withSettings({"apply", dir.file("pages.tif"), one, "--page", std::to_string(page + 1)}));
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(load(one).pages, 1);
        EXPECT_EQ(samples(load(one)), samples(expected));
    }
}

// The pages from standard input too, and a failure on a later page writes nothing.
TEST(TiffPages, FromStandardInputAndFailingLaterPage) {
    TempDir dir;
    writePages(dir.file("pages.tif"));
    RunResult r =
        run({"-c", "exec \"$0\" apply - \"$1\" < \"$2\"", cliPath(), dir.file("out.tif"), dir.file("pages.tif")}, {},
            "/bin/sh");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(load(dir.file("out.tif")).pages, int(std::size(pageSpecs)));

    // A second page of 5 x 5 pixels, which the filter refuses: no output at all.
    TIFF* t = TIFFOpen(dir.file("bad.tif").c_str(), "w");
    writePage(t, makeImage(32, 32, 3, 8), false, FILETYPE_PAGE);
    writePage(t, makeImage(5, 5, 3, 8), false, FILETYPE_PAGE);
    TIFFClose(t);
    const auto before = dir.names();
    r = run({"apply", dir.file("bad.tif"), dir.file("bad-out.tif")});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("5 x 5 pixels refused"), std::string::npos) << r.err;
    EXPECT_EQ(dir.names(), before);
}

}  // namespace
