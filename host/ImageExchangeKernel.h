// The vector loops of the pixel exchange, written once over the 16-byte operations of an
// instruction set that has byte shuffles (simd::Avx2Lane in simd/SimdAvx2.h; SSE2 has none,
// so there the scalar loops of ImageExchange.cpp do all). ImageExchangeAvx2.cpp instantiates
// them under its own target. Each does whole groups of 8 pixels and answers how many pixels
// it did; the scalar loops finish the row. Only 16-byte registers: the data come in 16-byte
// groups, and nothing needs a 32-byte aligned stack slot, which 64-bit Windows does not give.
// Internal linkage only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/ImageExchange.h"

namespace exchange {
namespace {

inline constexpr std::int8_t kZ = -128;  // a shuffle index that gives 0

// Byte order of a working pixel from 3 or 4 host samples, the fourth byte zeroed.
template <class V>
inline typename V::R pixelShuffle(std::uint32_t srcChannels, bool swap) {
    constexpr std::int8_t three[16] = {0, 1, 2, kZ, 3, 4, 5, kZ, 6, 7, 8, kZ, 9, 10, 11, kZ};
    constexpr std::int8_t threeSwap[16] = {2, 1, 0, kZ, 5, 4, 3, kZ, 8, 7, 6, kZ, 11, 10, 9, kZ};
    constexpr std::int8_t four[16] = {0, 1, 2, kZ, 4, 5, 6, kZ, 8, 9, 10, kZ, 12, 13, 14, kZ};
    constexpr std::int8_t fourSwap[16] = {2, 1, 0, kZ, 6, 5, 4, kZ, 10, 9, 8, kZ, 14, 13, 12, kZ};
    if (srcChannels == 3) return V::bytes(swap ? threeSwap : three);
    return V::bytes(swap ? fourSwap : four);
}

// Fresh: the destination was just allocated, so its fourth bytes are written as 0;
// otherwise they are kept.
template <class V>
inline void storeWork(std::uint8_t* dst, typename V::R v, bool fresh) {
    if (!fresh) v = V::or_(v, V::and_(V::load(dst), V::set1x32(static_cast<std::int32_t>(0xFF000000u))));
    V::store(dst, v);
}

// 8-bit host pixels (3 or 4 samples) into working pixels.
template <class V>
std::uint32_t toWork8(std::uint8_t* dst, const std::uint8_t* src, std::uint32_t width, std::uint32_t srcChannels,
                      bool swap, bool fresh) {
    const auto shuffle = pixelShuffle<V>(srcChannels, swap);
    std::uint32_t x = 0;
    if (srcChannels == 3) {
        // The second load reads 16 bytes from pixel 4: 28 bytes of the 8 pixels' 24 and the
        // next pixels', so two pixels must follow.
        for (; x + 10 <= width; x += 8, src += 24, dst += 32) {
            storeWork<V>(dst, V::shuffle8(V::load(src), shuffle), fresh);
            storeWork<V>(dst + 16, V::shuffle8(V::load(src + 12), shuffle), fresh);
        }
    } else {
        for (; x + 8 <= width; x += 8, src += 32, dst += 32) {
            storeWork<V>(dst, V::shuffle8(V::load(src), shuffle), fresh);
            storeWork<V>(dst + 16, V::shuffle8(V::load(src + 16), shuffle), fresh);
        }
    }
    return x;
}

// 16-bit host pixels into working pixels: each sample >> 7, above 255 saturated to 255.
template <class V>
std::uint32_t toWork16(std::uint8_t* dst, const std::uint16_t* src, std::uint32_t width, std::uint32_t srcChannels,
                       bool swap, bool fresh) {
    const auto shuffle = pixelShuffle<V>(srcChannels, swap);
    auto levels = [](const std::uint16_t* p) { return V::srli16(V::load(p), 7); };
    std::uint32_t x = 0;
    if (srcChannels == 3) {
        for (; x + 8 <= width; x += 8, src += 24, dst += 32) {
            const auto ab = V::packus16(levels(src), levels(src + 8));  // samples 0..15
            const auto c = V::packus16(levels(src + 16), V::zero());
            storeWork<V>(dst, V::shuffle8(ab, shuffle), fresh);
            storeWork<V>(dst + 16, V::shuffle8(V::template alignBytes<12>(c, ab), shuffle), fresh);
        }
    } else {
        for (; x + 8 <= width; x += 8, src += 32, dst += 32) {
            const auto ab = V::packus16(levels(src), levels(src + 8));
            const auto cd = V::packus16(levels(src + 16), levels(src + 24));
            storeWork<V>(dst, V::shuffle8(ab, shuffle), fresh);
            storeWork<V>(dst + 16, V::shuffle8(cd, shuffle), fresh);
        }
    }
    return x;
}

// Working pixels into 8-bit host pixels of 3 samples. Each 16-byte store carries 4 pixels'
// 12 bytes and 4 bytes of the next pixel, which the next store writes properly; two pixels
// must follow the group.
template <class V>
std::uint32_t fromWork8(std::uint8_t* dst, const std::uint8_t* src, std::uint32_t width, bool swap) {
    constexpr std::int8_t order[16] = {0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, kZ, kZ, kZ, kZ};
    constexpr std::int8_t swapped[16] = {2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, kZ, kZ, kZ, kZ};
    const auto shuffle = V::bytes(swap ? swapped : order);
    std::uint32_t x = 0;
    for (; x + 10 <= width; x += 8, src += 32, dst += 24) {
        V::store(dst, V::shuffle8(V::load(src), shuffle));
        V::store(dst + 12, V::shuffle8(V::load(src + 16), shuffle));
    }
    return x;
}

// Level << 7 with the low 7 bits the destination held, and full white kept where 255 is
// written over it.
template <class V>
inline void store16(std::uint16_t* dst, typename V::R levels) {
    const auto old = V::load(dst);
    const auto white = V::set1x16(static_cast<std::int16_t>(kFullWhite16));
    const auto ruled = V::or_(V::slli16(levels, 7), V::and_(old, V::set1x16(0x7F)));
    const auto mend = V::and_(V::cmpeq16(levels, V::set1x16(255)), V::cmpeq16(old, white));
    V::store(dst, V::select(mend, white, ruled));
}

// Working pixels into 16-bit host pixels of 3 samples.
template <class V>
std::uint32_t fromWork16(std::uint16_t* dst, const std::uint8_t* src, std::uint32_t width, bool swap) {
    // Samples of the destination in order, as 16-bit words picked from two groups of 4
    // working pixels (bytes 0..15 and 16..31); kZ leaves a zero.
    const int r = swap ? 2 : 0, b = swap ? 0 : 2;
    int pick[24];
    for (int i = 0; i < 8; ++i) {
        pick[3 * i] = 4 * i + r;
        pick[3 * i + 1] = 4 * i + 1;
        pick[3 * i + 2] = 4 * i + b;
    }
    std::int8_t lo[3][16], hi[3][16];
    for (int w = 0; w < 3; ++w)
        for (int j = 0; j < 8; ++j) {
            const int from = pick[8 * w + j];
            lo[w][2 * j] = from < 16 ? static_cast<std::int8_t>(from) : kZ;
            hi[w][2 * j] = from >= 16 ? static_cast<std::int8_t>(from - 16) : kZ;
            lo[w][2 * j + 1] = hi[w][2 * j + 1] = kZ;
        }
    const auto lo0 = V::bytes(lo[0]), lo1 = V::bytes(lo[1]), hi1 = V::bytes(hi[1]), hi2 = V::bytes(hi[2]);
    std::uint32_t x = 0;
    for (; x + 8 <= width; x += 8, src += 32, dst += 24) {
        const auto a = V::load(src);
        const auto c = V::load(src + 16);
        store16<V>(dst, V::shuffle8(a, lo0));
        store16<V>(dst + 8, V::or_(V::shuffle8(a, lo1), V::shuffle8(c, hi1)));
        store16<V>(dst + 16, V::shuffle8(c, hi2));
    }
    return x;
}

}  // namespace
}  // namespace exchange
