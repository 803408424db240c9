#include "host/ImageExchange.h"

#include <bit>
#include <cstring>
#include <type_traits>

#if defined(__i386__) || defined(__x86_64__)
#define LUMADRIFT_X86 1
#endif

#include "host/WorkerPool.h"
#include "simd/CpuFeatures.h"

namespace exchange {
namespace {

constexpr std::uint32_t abortPollRows = 20;
// A row costs little here: bands of fewer rows would cost more to hand over than to convert.
constexpr std::uint32_t minBandRows = 64;

// Sample conversions by pair of depths (destination from source). The one from 8 bits
// reads the destination's old sample: its low 7 bits are kept.
struct Copy {
    // The old destination sample is taken and ignored, so that every conversion can be called in
    // the same way.
    template <typename T>
    T operator()(T, T s) const {
        return s;
    }
};
struct From16To8 {
    std::uint8_t operator()(std::uint8_t, std::uint16_t s) const {
        // 32640 >> 7 is 255, but full white, 32768, gives 256 and would wrap to 0 in a byte
        // without the limit.
        unsigned v = unsigned(s) >> 7;
        return std::uint8_t(v > 255 ? 255 : v);
    }
};
struct From8To16 {
    std::uint16_t operator()(std::uint16_t old, std::uint8_t s) const {
        // Full white becomes 255 on the way in and 32640 by the bit rule on the way back;
        // written over the full white it came from, it stays full white.
        if (s == 255 && old == kFullWhite16) return kFullWhite16;
        // An unedited sample returns exactly: 25637 went in as 200, and 200 << 7 is 25600, plus
        // the old low bits 37 is 25637 again.
        return std::uint16_t((unsigned(s) << 7) | (old & 0x7Fu));
    }
};

// Touches samples 0 to 2 only; a fourth destination sample keeps its value and a fourth source
// sample is skipped.
template <typename D, typename S, typename Conv>
void convertPixels(D* dst, const S* src, std::uint32_t width, std::uint32_t dstChannels, std::uint32_t srcChannels,
                   bool swap, Conv conv) {
    const std::uint32_t r = swap ? 2 : 0, b = swap ? 0 : 2;
    for (std::uint32_t x = 0; x < width; ++x) {
        dst[0] = conv(dst[0], src[r]);
        dst[1] = conv(dst[1], src[1]);
        dst[2] = conv(dst[2], src[b]);
        dst += dstChannels;
        src += srcChannels;
    }
}

// The host's 8 or 16-bit RGB (3 or 4 planes) into the 4-byte working pixel, handled as one
// 32-bit word (little-endian: sample 0 in the low byte). Fresh: the destination was just
// allocated, so it is not read and its fourth byte is written as the 0 a new working image
// holds. (The way back is left to convertPixels, which the compiler vectorises well.)
template <std::uint32_t SrcChannels, bool Fresh, bool Swap, typename S, typename Level>
void toWorkAs(std::uint8_t* dst, const S* src, std::uint32_t width, Level level) {
    constexpr std::uint32_t r = Swap ? 2 : 0, b = Swap ? 0 : 2;
    for (std::uint32_t x = 0; x < width; ++x, dst += 4, src += SrcChannels) {
        // Each level must be at most 255, or it would spill into the next sample's byte. Levels 1,
        // 2, 3 give 0x00030201, stored as bytes 1, 2, 3, 0.
        std::uint32_t v = level(src[r]) | (level(src[1]) << 8) | (level(src[b]) << 16);
        if (!Fresh) {
            std::uint32_t old;
            // memcpy reads the word without asking for 4-byte alignment or breaking the aliasing
            // rules.
            std::memcpy(&old, dst, 4);
            v |= old & 0xFF000000u;
        }
        std::memcpy(dst, &v, 4);
    }
}

// Settles the sample order once per row, so the pixel loop has it as a constant and does not
// branch.
template <std::uint32_t SrcChannels, bool Fresh, typename S, typename Level>
void toWork(std::uint8_t* dst, const S* src, std::uint32_t width, bool swap, Level level) {
    if (swap)
        toWorkAs<SrcChannels, Fresh, true>(dst, src, width, level);
    else
        toWorkAs<SrcChannels, Fresh, false>(dst, src, width, level);
}

struct Level8 {
    std::uint32_t operator()(std::uint8_t s) const { return s; }
};
// Must give the same levels as From16To8, which handles this conversion where the word loop cannot
// be used.
struct Level16 {
    std::uint32_t operator()(std::uint16_t s) const {
        const std::uint32_t v = std::uint32_t(s) >> 7;
        return v > 255 ? 255 : v;
    }
};

// One row of pixels between any pair of layouts this exchange knows.
template <typename D, typename S, typename Conv>
void convertRow(D* dst, const S* src, std::uint32_t width, std::uint32_t dstChannels, std::uint32_t srcChannels,
                bool swap, bool fresh, bool avx2, Conv conv) {
    constexpr bool little = std::endian::native == std::endian::little;
#if LUMADRIFT_X86
    if (simd::avx2Built && avx2 && width >= 10) {
        std::uint32_t done = 0;
        if constexpr (sizeof(D) == 1) {
            if (dstChannels == 4 && (srcChannels == 3 || srcChannels == 4)) {
                if constexpr (sizeof(S) == 1)
                    done = toWork8Avx2(dst, src, width, srcChannels, swap, fresh);
                else
                    done = toWork16Avx2(dst, src, width, srcChannels, swap, fresh);
            } else if constexpr (sizeof(S) == 1) {
                if (srcChannels == 4 && dstChannels == 3) done = fromWork8Avx2(dst, src, width, swap);
            }
        } else if constexpr (std::is_same_v<Conv, From8To16>) {
            if (srcChannels == 4 && dstChannels == 3) done = fromWork16Avx2(dst, src, width, swap);
        }
        dst += std::size_t(done) * dstChannels;
        src += std::size_t(done) * srcChannels;
        width -= done;
    }
#endif
    if constexpr (little && sizeof(D) == 1 && !std::is_same_v<Conv, From8To16>) {
        // Into the working image.
        using L = std::conditional_t<sizeof(S) == 1, Level8, Level16>;
        if (dstChannels == 4 && srcChannels == 3)
            return fresh ? toWork<3, true>(dst, src, width, swap, L{}) : toWork<3, false>(dst, src, width, swap, L{});
        if (dstChannels == 4 && srcChannels == 4)
            return fresh ? toWork<4, true>(dst, src, width, swap, L{}) : toWork<4, false>(dst, src, width, swap, L{});
    }
    convertPixels(dst, src, width, dstChannels, srcChannels, swap, conv);
}

template <typename D, typename S, typename Conv>
std::uint8_t convertRows(const ps::FilterRecord* record, D* dst, const S* src, std::uint32_t height,
                         std::uint32_t width, std::uint32_t dstChannels, std::uint32_t srcChannels, bool swap,
                         bool fresh, std::uint32_t& rowsDone, WorkerPool* pool, Conv conv) {
    const std::size_t dstRow = std::size_t(width) * dstChannels, srcRow = std::size_t(width) * srcChannels;
    const bool avx2 = simd::activeLevel() == simd::Level::Avx2;
    std::uint8_t answer = 0;
    // Bands of rows on the call's threads; the polls follow the rows in order on this one.
    WorkerPool::runRows(
        pool, height,
        [&](std::uint32_t first, std::uint32_t end) {
            for (std::uint32_t row = first; row < end; ++row)
                convertRow(dst + row * dstRow, src + row * srcRow, width, dstChannels, srcChannels, swap, fresh, avx2,
                           conv);
        },
        [&](std::uint32_t row) {
            rowsDone = row + 1;
            if ((row + 1) % abortPollRows == 0 && record && record->abortProc)
                answer = std::uint8_t(record->abortProc());
            return answer != 0;
        },
        minBandRows);
    return answer;
}

}  // namespace

// Has to accept only layouts that convertRow sends to the loops writing the fourth byte; a wider
// answer would leave uninitialised bytes in memory the caller did not clear.
bool writesWholePixels(const ImageBuffer& dest, const ImageBuffer& src) {
    return std::endian::native == std::endian::little && dest.bitsPerSample == 8 && dest.channels == 4 &&
           (src.channels == 3 || src.channels == 4) && (src.bitsPerSample == 8 || src.bitsPerSample == 16);
}

std::uint8_t convertRows(const ps::FilterRecord* record, const ImageBuffer& dest, const ImageBuffer& src, bool fresh,
                         std::uint32_t& rowsDone, WorkerPool* pool) {
    const bool swap = dest.bgrOrder != src.bgrOrder;
    const int d = dest.bitsPerSample, s = src.bitsPerSample;
    rowsDone = 0;
    if (d == 8 && s == 8)
        return convertRows(record, dest.bytes(), src.bytes(), src.height, src.width, dest.channels, src.channels, swap,
                           fresh, rowsDone, pool, Copy{});
    if (d == 16 && s == 16)
        return convertRows(record, dest.words(), src.words(), src.height, src.width, dest.channels, src.channels, swap,
                           fresh, rowsDone, pool, Copy{});
    if (d == 8 && s == 16)
        return convertRows(record, dest.bytes(), src.words(), src.height, src.width, dest.channels, src.channels, swap,
                           fresh, rowsDone, pool, From16To8{});
    if (d == 16 && s == 8)
        return convertRows(record, dest.words(), src.bytes(), src.height, src.width, dest.channels, src.channels, swap,
                           fresh, rowsDone, pool, From8To16{});
    return 0;
}

}  // namespace exchange
