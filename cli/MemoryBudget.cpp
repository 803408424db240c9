#include <cstdio>
#include <string>

#include "cli/Codecs.h"
#include "cli/ReaderLimits.h"
#include "cli/System.h"

namespace cli {

namespace {

// The module keeps a 4-byte working pixel and scratch rows of its filters; this bounds
// what it asks for per pixel with room to spare.
constexpr std::uint64_t moduleBytesPerPixel = 16;
constexpr std::uint64_t maxCoordinate = 32767;  // the filter record's rectangles are 16-bit

}  // namespace

void checkImageFits(std::uint64_t width, std::uint64_t height, int channels, int bits, std::uint64_t decoderBytes) {
    if (width == 0 || height == 0) throw ImageError("the image has no pixels");
    if (width > maxCoordinate || height > maxCoordinate)
        throw ImageError("image too large: " + std::to_string(width) + " x " + std::to_string(height) +
                         " pixels, the filter takes at most 32767 x 32767");
    const std::uint64_t pixels = width * height;
    const std::uint64_t fileBytes = pixels * std::uint64_t(channels) * std::uint64_t(bits / 8);
    const std::uint64_t need = 3 * fileBytes + moduleBytesPerPixel * pixels + decoderBytes;
    if (need > std::uint64_t(SIZE_MAX) / 2)
        throw ImageError("image too large for this build's address space (needs " + megabytes(need) + ")");
    if (auto avail = sys::availableMemory(); avail && need > *avail)
        throw ImageError("image too large for the memory at hand: " + std::to_string(width) + " x " +
                         std::to_string(height) + " pixels need about " + megabytes(need) + ", " + megabytes(*avail) +
                         " are available");
}

}  // namespace cli
