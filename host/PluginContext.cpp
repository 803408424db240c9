#include "host/PluginContext.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "host/ImageExchange.h"
#include "host/Platform.h"

namespace {

constexpr std::size_t largeBufferBytes = std::size_t(4) << 20;

std::size_t bytesPerSample(std::int32_t bits) { return bits == 16 ? 2 : 1; }

// a * b, or std::bad_alloc when the product does not fit: a buffer that large cannot be had.
std::size_t checkedProduct(std::size_t a, std::size_t b) {
    if (a != 0 && b > std::numeric_limits<std::size_t>::max() / a) throw std::bad_alloc();
    return a * b;
}

std::size_t imageBytes(const ImageBuffer& image) {
    const std::size_t samples = checkedProduct(checkedProduct(image.channels, image.width), image.height);
    return checkedProduct(samples, bytesPerSample(image.bitsPerSample));
}

// Memory for a buffer of `bytes` (at least 1), zeroed unless the caller writes every byte.
std::unique_ptr<std::uint8_t[]> newBlock(std::size_t bytes, bool zeroed) {
    const std::size_t n = std::max<std::size_t>(bytes, 1);
    std::unique_ptr<std::uint8_t[]> block(new std::uint8_t[n]);
    // A full-size image: large pages before the first touch.
    if (n >= largeBufferBytes) platform::adviseLargePages(block.get(), n);
    if (zeroed) std::memset(block.get(), 0, n);
    return block;
}

}  // namespace

// The start call frees its buffers itself; what is left here goes with owned_.
PluginContext::~PluginContext() = default;

std::uint8_t PluginContext::relayProgress(int mode, std::int32_t done, std::int32_t total) {
    if (mode != 1 && mode != 2) return 0;
    if (!filterRecord) return 0;
    if (mode == 1 && filterRecord->progressProc) filterRecord->progressProc(done, total);
    std::uint8_t answer = filterRecord->abortProc ? std::uint8_t(filterRecord->abortProc()) : 0;
    // In the run without a dialog a stop ends the run: recorded here, nothing is written back.
    if (answer != 0 && stopEndsRun) result = ps::userCanceledErr;
    return answer;
}

void PluginContext::allocateImage(ImageBuffer& image) {
    owned_.reserve(owned_.size() + 1);  // may throw before anything is allocated
    owned_.push_back(newBlock(imageBytes(image), true));
    image.data = owned_.back().get();
}

void PluginContext::allocateCopy(ImageBuffer& dest, const ImageBuffer& src) {
    dest = src;
    owned_.reserve(owned_.size() + 1);
    owned_.push_back(newBlock(imageBytes(src), false));
    dest.data = owned_.back().get();
    copySamples(dest, src);
}

void PluginContext::copySamples(ImageBuffer& dest, const ImageBuffer& src) {
    if (!dest.data || !src.data) return;
    const std::size_t bytes = std::min(imageBytes(dest), imageBytes(src));
    const std::size_t rowBytes = std::max<std::size_t>(dest.rowSamples() * bytesPerSample(dest.bitsPerSample), 1);
    WorkerPool::runRows(&workers, std::uint32_t((bytes + rowBytes - 1) / rowBytes),
                        [&](std::uint32_t first, std::uint32_t end) {
                            const std::size_t from = std::size_t(first) * rowBytes;
                            const std::size_t to = std::min(bytes, std::size_t(end) * rowBytes);
                            std::memcpy(dest.bytes() + from, src.bytes() + from, to - from);
                        });
}

void PluginContext::freeImage(ImageBuffer& image) {
    auto it = std::find_if(owned_.begin(), owned_.end(), [&](const auto& p) { return p.get() == image.data; });
    if (it != owned_.end()) owned_.erase(it);
    image.data = nullptr;
}

int PluginContext::convertImage(ImageBuffer& dest, const ImageBuffer& src) {
    const bool fresh = !dest.data;
    const bool known = src.data && src.height != 0 && src.width != 0 && dest.channels >= 3 && src.channels >= 3;
    // Into a fresh working image the loops write whole pixels, the fourth byte as its 0, so
    // its memory needs no zeros first; rows a stop leaves out get them below.
    const bool writesWhole = fresh && known && exchange::writesWholePixels(dest, src);
    if (fresh) {
        ImageBuffer sized = dest;
        sized.width = src.width;
        sized.height = src.height;
        if (writesWhole) {
            owned_.reserve(owned_.size() + 1);
            owned_.push_back(newBlock(imageBytes(sized), false));
            dest.data = owned_.back().get();
        } else {
            allocateImage(sized);
            dest.data = sized.data;
        }
    }
    dest.width = src.width;
    dest.height = src.height;
    // Only the first three samples of a pixel are mapped; fewer than three is not an image
    // this exchange knows.
    if (!known) return 0;

    std::uint32_t rows = 0;
    const std::uint8_t answer = exchange::convertRows(filterRecord, dest, src, fresh, rows, &workers);
    if (writesWhole && rows < src.height) {
        const std::size_t rowBytes = std::size_t(src.width) * 4;
        std::memset(dest.bytes() + rows * rowBytes, 0, (src.height - rows) * rowBytes);
    }
    return answer;
}
