// The vector loop of the per-channel tone stage with saturation (and contrast), written once
// over the operations of an instruction set: ToneFast.cpp instantiates it for SSE2 and
// ToneFastAvx2.cpp for AVX2 under its own target. Internal linkage only, as in
// BlurFastKernel.h, so no copy compiled for one set stands in for the other.
//
// Per pixel the only table step is the toned value of each sample (samples 0 and 1 in one
// lookup, sample 2 in another, done scalar in place); the luma level, saturation, contrast and clamp follow in 16- and
// 32-bit lanes, exactly:
// - y = sum of weight * toned value (the luma tables are value * weight), one pmaddwd;
// - level = (y + 500) / 1000 as (n * 1073742) >> 30, exact for n < 2^30 / 176 (the
//   multiplier exceeds 2^30 / 1000 by 176 / 1000);
// - saturation on words: |level - b| <= 255 (level <= 255 is required) and the scale is at
//   most 64, so the product fits 16 bits (AVX2: the rounding multiply of 4 (level - b) by
//   scale 2^8, both within 16 bits, gives the rounded shift at once);
// - contrast: (e * b + 64) >> 7 by pmaddwd into 32 bits (or the rounding multiply of AVX2),
//   then v = 2 (b + 4 q) + 5 over 10 on words by mulhi with 6554 = ceil(2^16 / 10), exact
//   for 0 <= v < 2^16 / 4 (AVX2: u = b + 4 q times 6554 = ceil(2^15 / 5) with rounding,
//   u / 5 rounded); a negative result ends at 0 after the clamp either way;
// - the clamp to 0..255 is the unsigned pack; byte 3 of every pixel is kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/Reciprocals.h"
#include "engine/ToneFast.h"

namespace tone {

inline constexpr std::uint32_t kLevelMul = ceilReciprocal(30, 1000);  // 1073742
inline constexpr int kLevelShift = 30;
inline constexpr std::int16_t kTenthMul = ceilReciprocal(16, 10);  // 6554

namespace {

// Pixels per chunk: the toned values are written in place and read back while in the cache.
inline constexpr std::uint32_t kChunkPixels = 512;

// Little-endian pixels (sample 0 in the low byte), as on every machine with these vectors.
inline void toneSamples(const LevelPlan& plan, std::uint8_t* p, std::uint32_t n) {
    const std::uint16_t* pair = plan.pairTone;
    const std::uint32_t* third = plan.thirdTone;
    for (std::uint32_t x = 0; x < n; ++x, p += 4) {
        std::uint32_t v;
        std::memcpy(&v, p, 4);
        const std::uint32_t r = std::uint32_t(pair[v & 0xFFFF]) | third[(v >> 16) & 0xFF] | (v & 0xFF000000u);
        std::memcpy(p, &r, 4);
    }
}

template <class V, bool Contrast>
struct LevelLoop {
    using R = typename V::R;
    R zero, weights, half, levelMul, scale, scaleHigh, sixteen, lo, hi, one, c64, five, tenth, keep;

    explicit LevelLoop(const LevelPlan& plan)
        : zero(V::zero()),
          weights(V::set4x16(plan.weight[0], plan.weight[1], plan.weight[2], 0)),
          half(V::set1x32(500)),
          levelMul(V::set1x32(static_cast<std::int32_t>(kLevelMul))),
          scale(V::set1x16(plan.saturationScale)),
          scaleHigh(V::set1x16(static_cast<std::int16_t>(plan.saturationScale << 8))),
          sixteen(V::set1x16(16)),
          lo(V::set1x16(static_cast<std::int16_t>(128 - plan.contrastFactor))),
          hi(V::set1x16(static_cast<std::int16_t>(128 + plan.contrastFactor))),
          one(V::set1x16(1)),
          c64(V::set1x16(64)),
          five(V::set1x16(5)),
          tenth(V::set1x16(kTenthMul)),
          keep(V::set1x32(0x00FFFFFF)) {}

    // Words of two pixels per 128-bit lane (b, g, r, x each) to their level in all four words.
    R levels(R w) const {
        R y = V::madd(w, weights);           // b wb + g wg, r wr per pixel
        y = V::add32(y, V::swapPairs32(y));  // y in both dwords of the pixel
        const R q = V::srli64(V::mulEven32(V::add32(y, half), levelMul), kLevelShift);
        return V::spreadWord0(q);
    }

    R finish(R w, R level) const {
        R b;
        if constexpr (V::kRoundingMultiply) {
            // ((level - w) 2^2)(scale 2^8): (x 2^10 + 2^14) >> 15 is (x + 16) >> 5.
            b = V::sub16(level, V::mulhrs16(V::slli16(V::sub16(level, w), 2), scaleHigh));
        } else {
            const R d = V::mullo16(V::sub16(level, w), scale);
            b = V::sub16(level, V::srai16(V::add16(d, sixteen), 5));
        }
        if constexpr (Contrast) {
            const R e = V::min16(V::max16(b, lo), hi);
            R q;
            if constexpr (V::kRoundingMultiply) {
                // (e 2^6)(b 2^2) = e b 2^8 in 32 bits (e <= 256, |b| <= 510), and the rounding
                // high half (x + 2^14) >> 15 of that is (e b + 64) >> 7.
                q = V::mulhrs16(V::slli16(e, 6), V::slli16(b, 2));
            } else {
                const R pl = V::madd(V::unpacklo16(e, one), V::unpacklo16(b, c64));
                const R ph = V::madd(V::unpackhi16(e, one), V::unpackhi16(b, c64));
                q = V::packs32(V::srai32(pl, 7), V::srai32(ph, 7));
            }
            const R u = V::add16(b, V::slli16(q, 2));
            if constexpr (V::kRoundingMultiply)
                b = V::mulhrs16(u, tenth);  // (2u + 5) / 10 is u / 5 rounded (never a tie)
            else
                b = V::mulhi16(V::add16(V::add16(u, u), five), tenth);
        }
        return b;
    }

    void block(std::uint8_t* p) const {
        const R x = V::load(p);
        const R wl = V::unpacklo8(x, zero), wh = V::unpackhi8(x, zero);
        const R out = V::packus16(finish(wl, levels(wl)), finish(wh, levels(wh)));
        V::store(p, V::select(keep, out, x));
    }

    void row(const LevelPlan& plan, std::uint8_t* p, std::uint32_t width) const {
        constexpr std::uint32_t kPixels = V::kBytes / 4;
        for (std::uint32_t x0 = 0; x0 < width; x0 += kChunkPixels) {
            const std::uint32_t n = width - x0 < kChunkPixels ? width - x0 : kChunkPixels;
            std::uint8_t* c = p + std::size_t(x0) * 4;
            toneSamples(plan, c, n);
            std::uint32_t x = 0;
            for (; x + kPixels <= n; x += kPixels) block(c + std::size_t(x) * 4);
            if (x < n) {                            // the last few pixels through a full block of scratch
                std::uint8_t tail[V::kBytes] = {};  // read and written unaligned
                std::memcpy(tail, c + std::size_t(x) * 4, std::size_t(n - x) * 4);
                block(tail);
                std::memcpy(c + std::size_t(x) * 4, tail, std::size_t(n - x) * 4);
            }
        }
    }
};

// Four-byte pixels only.
template <class V>
void levelRows(const LevelPlan& plan, std::uint8_t* p, std::uint32_t width) {
    if (plan.contrast)
        LevelLoop<V, true>(plan).row(plan, p, width);
    else
        LevelLoop<V, false>(plan).row(plan, p, width);
}

}  // namespace
}  // namespace tone
