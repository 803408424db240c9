// The vector loops of the tone stage, written once over the operations of an instruction set:
// the per-channel step with saturation (and contrast), and the monochromatic ratio
// (MonoLoop, below). ToneFast.cpp instantiates them for SSE2 and
// ToneFastAvx2.cpp for AVX2 under its own target. Internal linkage only, as in
// BlurFastKernel.h, so no copy compiled for one set stands in for the other.
//
// In the level loop, per pixel the only table step is the toned value of each sample (samples
// 0 and 1 in one lookup, sample 2 in another, done scalar in place); the luma level,
// saturation, contrast and clamp follow in 16- and 32-bit lanes, exactly:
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

// The balanced and toned samples of each pixel, packed, and zeros up to whole registers.
template <bool Curves, std::uint32_t Channels>
inline void gatherMono(const MonoPlan& plan, MonoChunk& c, const std::uint8_t* p, std::uint32_t count,
                       std::uint32_t blocks) {
    std::uint32_t i = 0;
    for (; i < count; ++i, p += Channels) {
        std::uint32_t v;
        if constexpr (Channels == 4) {
            std::memcpy(&v, p, 4);
            v &= 0x00FFFFFFu;
        } else {
            v = std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16;
        }
        const std::uint32_t pair = v & 0xFFFF, third = v >> 16;
        c.curved[i] = Curves ? std::uint32_t(plan.pairCurve[pair]) | plan.thirdCurve[third] : v;
        c.toned[i] = std::uint32_t(plan.pairTone[pair]) | plan.thirdTone[third];
    }
    for (; i < blocks; ++i) c.curved[i] = c.toned[i] = 0;
}

// The monochromatic ratio in 32-bit lanes and doubles, exactly:
// - y0 and y = sum of weight * sample of the balanced and the toned samples (the luma tables
//   are value * weight): samples 0 and 2 as the words of a lane times (w0, w2), sample 1
//   times (w1, 0), two pmaddwd;
// - n = y c + y0 / 2 in doubles: every value is an integer below 2^53, so exact;
// - floor(n / y0) as the truncated, correctly rounded double quotient. Both are exact as
//   doubles and 0 <= n < 2^31, 1 <= y0 < 2^31; when y0 divides n the quotient q is exact;
//   otherwise n / y0 = q + f / y0 with 1 <= f < y0, at least 1 / y0 below q + 1, while
//   rounding up to q + 1 would need that gap within half an ulp of q + 1, at most
//   (q + 1) 2^-53, which is below 1 / y0 since (q + 1) y0 <= n + y0 < 2^32. Rounding is
//   monotonic and q is a double, so the rounded quotient lies in [q, q + 1);
// - a black pixel (y0 = 0) divides by 1 and its quotients are masked to 0;
// - the stored bytes: the signed pack to words caps at 32767, the unsigned pack at 255, as
//   the final clamp does (every quotient is at least 0); byte 3 of every pixel is kept.
template <class V>
struct MonoLoop {
    using R = typename V::R;
    using D = typename V::D;
    static constexpr std::uint32_t kPixels = V::kBytes / 4;
    R zero, one, low8, low8Pair, even, odd, keep;

    explicit MonoLoop(const MonoPlan& plan)
        : zero(V::zero()),
          one(V::set1x32(1)),
          low8(V::set1x32(0xFF)),
          low8Pair(V::set1x32(0x00FF00FF)),
          even(V::set4x16(plan.weight[0], plan.weight[2], plan.weight[0], plan.weight[2])),
          odd(V::set4x16(plan.weight[1], 0, plan.weight[1], 0)),
          keep(V::set1x32(0x00FFFFFF)) {}

    R luma(R pixels) const {
        return V::add32(V::madd(V::and_(pixels, low8Pair), even), V::madd(V::and_(V::srli32(pixels, 8), low8), odd));
    }

    void quotients(MonoChunk& c, std::uint32_t i) const {
        const R curved = V::load32(c.curved + i);
        const R y0 = luma(curved), y = luma(V::load32(c.toned + i));
        const R black = V::cmpeq32(y0, zero);
        const R d = V::or_(y0, V::and_(black, one));
        const R h = V::srli32(y0, 1);
        const D dl = V::lowDoubles(d), dh = V::highDoubles(d);
        const D yl = V::lowDoubles(y), yh = V::highDoubles(y);
        const D hl = V::lowDoubles(h), hh = V::highDoubles(h);
        const R samples[3] = {V::and_(curved, low8), V::and_(V::srli32(curved, 8), low8), V::srli32(curved, 16)};
        for (int k = 0; k < 3; ++k) {
            const D ql = V::divDoubles(V::addDoubles(V::mulDoubles(yl, V::lowDoubles(samples[k])), hl), dl);
            const D qh = V::divDoubles(V::addDoubles(V::mulDoubles(yh, V::highDoubles(samples[k])), hh), dh);
            V::store(reinterpret_cast<std::uint8_t*>(c.q[k] + i), V::andnot(black, V::truncated(ql, qh)));
        }
    }

    // Four-byte pixels at p from the quotients at i: words (q0, q2) and (q1, 0) interleaved
    // to (q0, q1, q2, 0) per pixel, then packed to bytes.
    void storeBlock(const MonoChunk& c, std::uint32_t i, std::uint8_t* p) const {
        const R a = V::load32(reinterpret_cast<const std::uint32_t*>(c.q[0] + i));
        const R b = V::load32(reinterpret_cast<const std::uint32_t*>(c.q[1] + i));
        const R e = V::load32(reinterpret_cast<const std::uint32_t*>(c.q[2] + i));
        const R ae = V::packs32(a, e), b0 = V::packs32(b, zero);
        const R lo = V::unpacklo16(ae, b0), hi = V::unpackhi16(ae, b0);
        const R out = V::packus16(V::unpacklo32(lo, hi), V::unpackhi32(lo, hi));
        V::store(p, V::select(keep, out, V::load(p)));
    }

    void run(const MonoPlan& plan, MonoChunk& c, std::uint8_t* p, std::uint32_t count, std::uint32_t channels,
             bool store) const {
        const std::uint32_t blocks = (count + kPixels - 1) / kPixels * kPixels;
        if (channels == 4)
            plan.pairCurve ? gatherMono<true, 4>(plan, c, p, count, blocks)
                           : gatherMono<false, 4>(plan, c, p, count, blocks);
        else
            plan.pairCurve ? gatherMono<true, 3>(plan, c, p, count, blocks)
                           : gatherMono<false, 3>(plan, c, p, count, blocks);
        for (std::uint32_t i = 0; i < blocks; i += kPixels) quotients(c, i);
        if (!store) return;
        std::uint32_t i = 0;
        for (; i + kPixels <= count; i += kPixels) storeBlock(c, i, p + std::size_t(i) * 4);
        if (i < count) {  // the last few pixels through a full block of scratch
            std::uint8_t tail[V::kBytes] = {};
            std::memcpy(tail, p + std::size_t(i) * 4, std::size_t(count - i) * 4);
            storeBlock(c, i, tail);
            std::memcpy(p + std::size_t(i) * 4, tail, std::size_t(count - i) * 4);
        }
    }
};

template <class V>
void monoRows(const MonoPlan& plan, MonoChunk& c, std::uint8_t* p, std::uint32_t count, std::uint32_t channels,
              bool store) {
    MonoLoop<V>(plan).run(plan, c, p, count, channels, store);
}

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
