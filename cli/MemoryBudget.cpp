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

// Sizing a file without reading its pixels: each reader checks the image against the memory
// right before it allocates the samples, so the reader runs as usual up to that point, the
// check notes what it would need, and the allocation ends the reading instead.
thread_local bool sizing = false;
thread_local std::uint64_t sizedNeed = 0;

struct SizingDone {
    int pages;
};

}  // namespace

void stopIfSizing(const Image& img) {
    if (sizing) throw SizingDone{img.pages};
}

std::optional<std::uint64_t> estimateRunBytes(const std::string& path, std::optional<int> page) {
    struct Flag {
        Flag() { sizing = true; }
        ~Flag() { sizing = false; }
    } flag;
    std::uint64_t peak = 0;
    // One page at a time is in memory: the largest page counts.
    for (int k = page.value_or(0), pages = k + 1; k < pages; ++k) {
        sizedNeed = 0;
        try {
            readImage(path, {}, k);
            return std::nullopt;  // not reached: every reader allocates its samples
        } catch (const SizingDone& done) {
            if (!page) pages = done.pages;
        } catch (const std::exception&) {
            return std::nullopt;  // the run itself says what is wrong with the file
        }
        peak = std::max(peak, sizedNeed);
    }
    return peak;
}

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
    if (sizing) {
        sizedNeed = need;
        return;
    }
    if (need > std::uint64_t(SIZE_MAX) / 2)
        throw ImageError("image too large for this build's address space (needs " + megabytes(need) + ")");
    if (auto avail = sys::availableMemory(); avail && need > *avail)
        throw ImageError("image too large for the memory at hand: " + std::to_string(width) + " x " +
                         std::to_string(height) + " pixels need about " + megabytes(need) + ", " + megabytes(*avail) +
                         " are available");
}

}  // namespace cli
