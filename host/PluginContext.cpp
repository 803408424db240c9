#include "host/PluginContext.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <new>
#include <type_traits>

#if defined(__i386__) || defined(__x86_64__)
#include <immintrin.h>
#define LUMADRIFT_X86 1
#endif

#include "engine/CpuFeatures.h"
#include "host/Platform.h"

namespace {

constexpr std::uint32_t abortPollRows = 20;
constexpr std::uint16_t fullWhite16 = 32768;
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
void convertPixels(D* dst, const S* src, std::uint32_t width, std::uint32_t dstChannels,
                   std::uint32_t srcChannels, bool swap, Conv conv) {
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
        std::uint32_t v = level(src[r]) | (level(src[1]) << 8) | (level(src[b]) << 16);
        if (!Fresh) {
            std::uint32_t old;
            std::memcpy(&old, dst, 4);
            v |= old & 0xFF000000u;
        }
        std::memcpy(dst, &v, 4);
    }
}

template <std::uint32_t SrcChannels, bool Fresh, typename S, typename Level>
void toWork(std::uint8_t* dst, const S* src, std::uint32_t width, bool swap, Level level) {
    if (swap) toWorkAs<SrcChannels, Fresh, true>(dst, src, width, level);
    else toWorkAs<SrcChannels, Fresh, false>(dst, src, width, level);
}

struct Level8 {
    std::uint32_t operator()(std::uint8_t s) const { return s; }
};
struct Level16 {
    std::uint32_t operator()(std::uint16_t s) const {
        const std::uint32_t v = std::uint32_t(s) >> 7;
        return v > 255 ? 255 : v;
    }
};

#if LUMADRIFT_X86
// Vector loops for the usual exchanges, on machines with AVX2 (which brings the byte
// shuffles). Each does whole groups of 8 pixels and answers how many pixels it did; the
// scalar loops finish the row. Only 128-bit registers: nothing needs a 32-byte aligned
// stack slot, which 64-bit Windows does not give.
#define LUMADRIFT_AVX2 __attribute__((target("avx2")))

// Byte order of a working pixel from 3 or 4 host samples, the fourth byte zeroed.
LUMADRIFT_AVX2 inline __m128i pixelShuffle(std::uint32_t srcChannels, bool swap) {
    const char z = char(0x80);
    if (srcChannels == 3)
        return swap ? _mm_setr_epi8(2, 1, 0, z, 5, 4, 3, z, 8, 7, 6, z, 11, 10, 9, z)
                    : _mm_setr_epi8(0, 1, 2, z, 3, 4, 5, z, 6, 7, 8, z, 9, 10, 11, z);
    return swap ? _mm_setr_epi8(2, 1, 0, z, 6, 5, 4, z, 10, 9, 8, z, 14, 13, 12, z)
                : _mm_setr_epi8(0, 1, 2, z, 4, 5, 6, z, 8, 9, 10, z, 12, 13, 14, z);
}

LUMADRIFT_AVX2 inline void storeWork(std::uint8_t* dst, __m128i v, bool fresh) {
    if (!fresh) {
        const __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst));
        v = _mm_or_si128(v, _mm_and_si128(old, _mm_set1_epi32(int(0xFF000000u))));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), v);
}

// 8-bit host pixels (3 or 4 samples) into working pixels.
LUMADRIFT_AVX2 std::uint32_t toWork8Avx2(std::uint8_t* dst, const std::uint8_t* src, std::uint32_t width,
                                         std::uint32_t srcChannels, bool swap, bool fresh) {
    const __m128i shuffle = pixelShuffle(srcChannels, swap);
    std::uint32_t x = 0;
    if (srcChannels == 3) {
        // The second load reads 16 bytes from pixel 4: 28 bytes of the 8 pixels' 24 and the
        // next pixels', so two pixels must follow.
        for (; x + 10 <= width; x += 8, src += 24, dst += 32) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 12));
            storeWork(dst, _mm_shuffle_epi8(a, shuffle), fresh);
            storeWork(dst + 16, _mm_shuffle_epi8(b, shuffle), fresh);
        }
    } else {
        for (; x + 8 <= width; x += 8, src += 32, dst += 32) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 16));
            storeWork(dst, _mm_shuffle_epi8(a, shuffle), fresh);
            storeWork(dst + 16, _mm_shuffle_epi8(b, shuffle), fresh);
        }
    }
    return x;
}

// 16-bit host pixels into working pixels: each sample >> 7, above 255 saturated to 255.
LUMADRIFT_AVX2 std::uint32_t toWork16Avx2(std::uint8_t* dst, const std::uint16_t* src, std::uint32_t width,
                                          std::uint32_t srcChannels, bool swap, bool fresh) {
    const __m128i shuffle = pixelShuffle(srcChannels, swap);
    auto levels = [](const std::uint16_t* p) {
        return _mm_srli_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), 7);
    };
    std::uint32_t x = 0;
    if (srcChannels == 3) {
        for (; x + 8 <= width; x += 8, src += 24, dst += 32) {
            const __m128i ab = _mm_packus_epi16(levels(src), levels(src + 8));  // samples 0..15
            const __m128i c = _mm_packus_epi16(levels(src + 16), _mm_setzero_si128());
            storeWork(dst, _mm_shuffle_epi8(ab, shuffle), fresh);
            storeWork(dst + 16, _mm_shuffle_epi8(_mm_alignr_epi8(c, ab, 12), shuffle), fresh);
        }
    } else {
        for (; x + 8 <= width; x += 8, src += 32, dst += 32) {
            const __m128i ab = _mm_packus_epi16(levels(src), levels(src + 8));
            const __m128i cd = _mm_packus_epi16(levels(src + 16), levels(src + 24));
            storeWork(dst, _mm_shuffle_epi8(ab, shuffle), fresh);
            storeWork(dst + 16, _mm_shuffle_epi8(cd, shuffle), fresh);
        }
    }
    return x;
}

// Working pixels into 8-bit host pixels of 3 samples. Each 16-byte store carries 4 pixels'
// 12 bytes and 4 bytes of the next pixel, which the next store writes properly; two pixels
// must follow the group.
LUMADRIFT_AVX2 std::uint32_t fromWork8Avx2(std::uint8_t* dst, const std::uint8_t* src, std::uint32_t width,
                                           bool swap) {
    const char z = char(0x80);
    const __m128i shuffle = swap ? _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, z, z, z, z)
                                 : _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, z, z, z, z);
    std::uint32_t x = 0;
    for (; x + 10 <= width; x += 8, src += 32, dst += 24) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_shuffle_epi8(a, shuffle));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 12), _mm_shuffle_epi8(b, shuffle));
    }
    return x;
}

// Working pixels into 16-bit host pixels of 3 samples: level << 7 with the low 7 bits the
// destination held, and full white kept where 255 is written over it.
LUMADRIFT_AVX2 inline void store16(std::uint16_t* dst, __m128i levels) {
    const __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst));
    const __m128i white = _mm_set1_epi16(std::int16_t(fullWhite16));
    const __m128i ruled = _mm_or_si128(_mm_slli_epi16(levels, 7), _mm_and_si128(old, _mm_set1_epi16(0x7F)));
    const __m128i mend = _mm_and_si128(_mm_cmpeq_epi16(levels, _mm_set1_epi16(255)), _mm_cmpeq_epi16(old, white));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_blendv_epi8(ruled, white, mend));
}

LUMADRIFT_AVX2 std::uint32_t fromWork16Avx2(std::uint16_t* dst, const std::uint8_t* src, std::uint32_t width,
                                            bool swap) {
    // Samples of the destination in order, as 16-bit words picked from two groups of 4
    // working pixels (bytes 0..15 and 16..31); -1 leaves a zero.
    const int r = swap ? 2 : 0, b = swap ? 0 : 2;
    int pick[24];
    for (int i = 0; i < 8; ++i) {
        pick[3 * i] = 4 * i + r;
        pick[3 * i + 1] = 4 * i + 1;
        pick[3 * i + 2] = 4 * i + b;
    }
    alignas(16) char lo[3][16], hi[3][16];
    for (int w = 0; w < 3; ++w)
        for (int j = 0; j < 8; ++j) {
            const int from = pick[8 * w + j];
            lo[w][2 * j] = from < 16 ? char(from) : char(0x80);
            hi[w][2 * j] = from >= 16 ? char(from - 16) : char(0x80);
            lo[w][2 * j + 1] = hi[w][2 * j + 1] = char(0x80);
        }
    const __m128i lo0 = _mm_load_si128(reinterpret_cast<const __m128i*>(lo[0]));
    const __m128i lo1 = _mm_load_si128(reinterpret_cast<const __m128i*>(lo[1]));
    const __m128i hi1 = _mm_load_si128(reinterpret_cast<const __m128i*>(hi[1]));
    const __m128i hi2 = _mm_load_si128(reinterpret_cast<const __m128i*>(hi[2]));
    std::uint32_t x = 0;
    for (; x + 8 <= width; x += 8, src += 32, dst += 24) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 16));
        store16(dst, _mm_shuffle_epi8(a, lo0));
        store16(dst + 8, _mm_or_si128(_mm_shuffle_epi8(a, lo1), _mm_shuffle_epi8(c, hi1)));
        store16(dst + 16, _mm_shuffle_epi8(c, hi2));
    }
    return x;
}
#endif

// One row of pixels between any pair of layouts this exchange knows.
template <typename D, typename S, typename Conv>
void convertRow(D* dst, const S* src, std::uint32_t width, std::uint32_t dstChannels,
                std::uint32_t srcChannels, bool swap, bool fresh, bool avx2, Conv conv) {
    constexpr bool little = std::endian::native == std::endian::little;
#if LUMADRIFT_X86
    if (avx2 && width >= 10) {
        std::uint32_t done = 0;
        if constexpr (sizeof(D) == 1) {
            if (dstChannels == 4 && (srcChannels == 3 || srcChannels == 4)) {
                if constexpr (sizeof(S) == 1) done = toWork8Avx2(dst, src, width, srcChannels, swap, fresh);
                else done = toWork16Avx2(dst, src, width, srcChannels, swap, fresh);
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
                         std::uint32_t width, std::uint32_t dstChannels, std::uint32_t srcChannels,
                         bool swap, bool fresh, std::uint32_t& rowsDone, Conv conv) {
    const std::size_t dstRow = std::size_t(width) * dstChannels, srcRow = std::size_t(width) * srcChannels;
    const bool avx2 = simd::activeLevel() == simd::Level::Avx2;
    std::uint8_t answer = 0;
    for (std::uint32_t row = 0; row < height && answer == 0; ++row) {
        convertRow(dst, src, width, dstChannels, srcChannels, swap, fresh, avx2, conv);
        dst += dstRow;
        src += srcRow;
        rowsDone = row + 1;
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
    owned_.reserve(owned_.size() + 1);  // may throw before anything is allocated
    owned_.push_back(newBlock(imageBytes(image), true));
    image.data = owned_.back().get();
}

void PluginContext::freeImage(ImageBuffer& image) {
    auto it = std::find_if(owned_.begin(), owned_.end(),
                           [&](const auto& p) { return p.get() == image.data; });
    if (it != owned_.end()) owned_.erase(it);
    image.data = nullptr;
}

int PluginContext::convertImage(ImageBuffer& dest, const ImageBuffer& src) {
    const bool fresh = !dest.data;
    const bool known = src.data && src.height != 0 && src.width != 0 && dest.channels >= 3 && src.channels >= 3;
    // Into a fresh working image the loops write whole pixels, the fourth byte as its 0, so
    // its memory needs no zeros first; rows a stop leaves out get them below.
    const bool writesWhole = std::endian::native == std::endian::little && fresh && known &&
                             dest.bitsPerSample == 8 && dest.channels == 4 &&
                             (src.channels == 3 || src.channels == 4) &&
                             (src.bitsPerSample == 8 || src.bitsPerSample == 16);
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

    const bool swap = dest.bgrOrder != src.bgrOrder;
    const auto* record = filterRecord;
    const int d = dest.bitsPerSample, s = src.bitsPerSample;
    std::uint32_t rows = 0;
    std::uint8_t answer = 0;
    if (d == 8 && s == 8)
        answer = convertRows(record, dest.bytes(), src.bytes(), src.height, src.width, dest.channels,
                             src.channels, swap, fresh, rows, Copy{});
    else if (d == 16 && s == 16)
        answer = convertRows(record, dest.words(), src.words(), src.height, src.width, dest.channels,
                             src.channels, swap, fresh, rows, Copy{});
    else if (d == 8 && s == 16)
        answer = convertRows(record, dest.bytes(), src.words(), src.height, src.width, dest.channels,
                             src.channels, swap, fresh, rows, From16To8{});
    else if (d == 16 && s == 8)
        answer = convertRows(record, dest.words(), src.bytes(), src.height, src.width, dest.channels,
                             src.channels, swap, fresh, rows, From8To16{});
    if (writesWhole && rows < src.height) {
        const std::size_t rowBytes = std::size_t(src.width) * 4;
        std::memset(dest.bytes() + rows * rowBytes, 0, (src.height - rows) * rowBytes);
    }
    return answer;
}
