#include <algorithm>
#include <cstdio>
#include <string>

#include "cli/Codecs.h"
#include "cli/ReaderLimits.h"
#include "cli/System.h"

namespace cli {

namespace {

// The module's working image, a 4-byte pixel, and its filters' scratch rows and the
// threads' shares of the blur's bands, measured at a few megabytes whatever the image.
constexpr std::uint64_t moduleBytesPerPixel = 4;
constexpr std::uint64_t moduleScratchBytes = std::uint64_t(16) << 20;
constexpr std::uint64_t maxCoordinate = 32767;  // the filter record's rectangles are 16-bit

}  // namespace

void checkImageFits(std::uint64_t width, std::uint64_t height, int channels, int bits, std::uint64_t decoderBytes) {
    if (width == 0 || height == 0) throw ImageError("the image has no pixels");
    if (width > maxCoordinate || height > maxCoordinate)
        throw ImageError("image too large: " + std::to_string(width) + " x " + std::to_string(height) +
                         " pixels, the filter takes at most 32767 x 32767");
    const std::uint64_t pixels = width * height;
    const std::uint64_t fileBytes = pixels * std::uint64_t(channels) * std::uint64_t(bits / 8);
    // While the module runs: the host's input and output buffers and the module's own, and
    // for 16 bits the file's samples too (the result is mapped back against them; 8-bit ones
    // live only in the host's input by then). After it, the file's samples come back beside
    // both buffers. The larger of the two is the peak.
    const std::uint64_t copiesWhileFiltering = bits == 8 ? 2 : 3;
    const std::uint64_t need =
        std::max(copiesWhileFiltering * fileBytes + moduleBytesPerPixel * pixels, 3 * fileBytes) + moduleScratchBytes +
        decoderBytes;
    if (need > std::uint64_t(SIZE_MAX) / 2)
        throw ImageError("image too large for this build's address space (needs " + megabytes(need) + ")");
    if (auto avail = sys::availableMemory(); avail && need > *avail)
        throw ImageError("image too large for the memory at hand: " + std::to_string(width) + " x " +
                         std::to_string(height) + " pixels need about " + megabytes(need) + ", " + megabytes(*avail) +
                         " are available");
}

}  // namespace cli
