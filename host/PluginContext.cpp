#include "host/PluginContext.h"

#include <algorithm>
#include <limits>
#include <new>

namespace {

constexpr std::uint32_t abortPollRows = 20;
constexpr std::uint16_t fullWhite16 = 32768;

std::size_t bytesPerSample(std::int32_t bits) { return bits == 16 ? 2 : 1; }

// a * b, or std::bad_alloc when the product does not fit: a buffer that large cannot be had.
std::size_t checkedProduct(std::size_t a, std::size_t b) {
    if (a != 0 && b > std::numeric_limits<std::size_t>::max() / a) throw std::bad_alloc();
    return a * b;
}

// Sample conversions by pair of depths (destination from source). The one from 8 bits
// reads the destination's old sample: its low 7 bits are kept.
struct Copy {
    template <typename T>
    T operator()(T, T s) const { return s; }
};
struct From16To8 {
    std::uint8_t operator()(std::uint8_t, std::uint16_t s) const {
        unsigned v = unsigned(s) >> 7;
        return std::uint8_t(v > 255 ? 255 : v);
    }
};
struct From8To16 {
    std::uint16_t operator()(std::uint16_t old, std::uint8_t s) const {
        // Full white becomes 255 on the way in and 32640 by the bit rule on the way back;
        // written over the full white it came from, it stays full white.
        if (s == 255 && old == fullWhite16) return fullWhite16;
        return std::uint16_t((unsigned(s) << 7) | (old & 0x7Fu));
    }
};

template <typename D, typename S, typename Conv>
std::uint8_t convertRows(const ps::FilterRecord* record, D* dst, const S* src, std::uint32_t height,
                         std::uint32_t width, std::uint32_t dstChannels, std::uint32_t srcChannels,
                         bool swap, Conv conv) {
    const std::uint32_t r = swap ? 2 : 0, b = swap ? 0 : 2;
    std::uint8_t answer = 0;
    for (std::uint32_t row = 0; row < height && answer == 0; ++row) {
        for (std::uint32_t x = 0; x < width; ++x) {
            dst[0] = conv(dst[0], src[r]);
            dst[1] = conv(dst[1], src[1]);
            dst[2] = conv(dst[2], src[b]);
            dst += dstChannels;
            src += srcChannels;
        }
        if ((row + 1) % abortPollRows == 0 && record && record->abortProc)
            answer = std::uint8_t(record->abortProc());
    }
    return answer;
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
    std::size_t bytes = checkedProduct(checkedProduct(image.channels, image.width), image.height);
    bytes = checkedProduct(bytes, bytesPerSample(image.bitsPerSample));
    owned_.reserve(owned_.size() + 1);  // may throw before anything is allocated
    owned_.push_back(std::unique_ptr<std::uint8_t[]>(new std::uint8_t[std::max<std::size_t>(bytes, 1)]()));
    image.data = owned_.back().get();
}

void PluginContext::freeImage(ImageBuffer& image) {
    auto it = std::find_if(owned_.begin(), owned_.end(),
                           [&](const auto& p) { return p.get() == image.data; });
    if (it != owned_.end()) owned_.erase(it);
    image.data = nullptr;
}

int PluginContext::convertImage(ImageBuffer& dest, const ImageBuffer& src) {
    if (!dest.data) {
        ImageBuffer sized = dest;
        sized.width = src.width;
        sized.height = src.height;
        allocateImage(sized);
        dest.data = sized.data;
    }
    dest.width = src.width;
    dest.height = src.height;
    // Only the first three samples of a pixel are mapped; fewer than three is not an image
    // this exchange knows.
    if (!src.data || src.height == 0 || src.width == 0 || dest.channels < 3 || src.channels < 3) return 0;

    const bool swap = dest.bgrOrder != src.bgrOrder;
    const auto* record = filterRecord;
    const int d = dest.bitsPerSample, s = src.bitsPerSample;
    if (d == 8 && s == 8)
        return convertRows(record, dest.bytes(), src.bytes(), src.height, src.width, dest.channels,
                           src.channels, swap, Copy{});
    if (d == 16 && s == 16)
        return convertRows(record, dest.words(), src.words(), src.height, src.width, dest.channels,
                           src.channels, swap, Copy{});
    if (d == 8 && s == 16)
        return convertRows(record, dest.bytes(), src.words(), src.height, src.width, dest.channels,
                           src.channels, swap, From16To8{});
    if (d == 16 && s == 8)
        return convertRows(record, dest.words(), src.bytes(), src.height, src.width, dest.channels,
                           src.channels, swap, From8To16{});
    return 0;
}
