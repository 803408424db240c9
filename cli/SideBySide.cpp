// lumadrift_sidebyside BEFORE AFTER OUT.png: the two images next to each other with a thin
// white gap, for the demo. Uses the command-line host's codecs; 8-bit RGB output.
#include <cstdio>
#include <exception>

#include "cli/Codecs.h"

namespace {

// 16-bit samples keep their high byte, so 0x80FF becomes 0x80 without rounding. `c` must be below
// the image's channel count; main asks for 0 to 2, so an alpha channel is not read.
std::uint8_t sample8(const cli::Image& img, std::uint32_t x, std::uint32_t y, int c) {
    const std::size_t at = (std::size_t(y) * img.width + x) * std::size_t(img.channels) + std::size_t(c);
    return img.bits == 16 ? std::uint8_t(img.samples16[at] >> 8) : img.samples8[at];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: lumadrift_sidebyside BEFORE AFTER OUT.png\n");
        return 2;
    }
    try {
        const cli::Image a = cli::readImage(argv[1]), b = cli::readImage(argv[2]);
        // One pair of coordinates limits serves both images, so unequal sizes would read outside
        // the smaller one.
        if (a.width != b.width || a.height != b.height) throw cli::ImageError("the two images differ in size");
        constexpr std::uint32_t gap = 8;
        cli::Image out;
        // For 100-pixel inputs the output is 208 wide: columns 0 to 99 show the first image, 100
        // to 107 the gap, 108 to 207 the second.
        out.width = a.width * 2 + gap;
        out.height = a.height;
        out.channels = 3;
        out.bits = 8;
        out.allocate();
        // The first image's profile stands for the whole output; the second image's samples are
        // copied without colour conversion.
        out.iccProfile = a.iccProfile;
        for (std::uint32_t y = 0; y < out.height; ++y)
            for (std::uint32_t x = 0; x < out.width; ++x)
                for (int c = 0; c < 3; ++c) {
                    // White remains where neither image covers the column.
                    std::uint8_t v = 255;
                    if (x < a.width)
                        v = sample8(a, x, y, c);
                    else if (x >= a.width + gap)
                        v = sample8(b, x - a.width - gap, y, c);
                    out.samples8[(std::size_t(y) * out.width + x) * 3 + std::size_t(c)] = v;
                }
        cli::writeImage(argv[3], out, cli::FileFormat::Png, {});
    } catch (const std::exception& e) {
        std::fprintf(stderr, "lumadrift_sidebyside: %s\n", e.what());
        return 1;
    }
    return 0;
}
