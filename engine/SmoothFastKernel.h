// The vector step of smoothing, written once over the operations of an instruction set
// (simd/SimdSse2.h, simd/SimdAvx2.h): SmoothFast.cpp instantiates it for SSE2 and
// SmoothFastAvx2.cpp for AVX2 under its own target. Internal linkage only.
//
// Every value stays in a 32-bit lane, most of them small enough for 16-bit operations:
// - luminance: n = 114 b + 587 g + 299 r + 500 <= 255500, and n / 1000 = (n >> 3) / 125 =
//   ((n >> 3) * 33555) >> 22 for all such n (33555 = ceil(2^22 / 125), error 71 per unit,
//   (n >> 3) * 71 < 2^22);
// - delta <= 8, so the limited luminance l stays within 8 of yb; the threshold moves l or yb
//   by g(d) < d for d = |l - yb| <= 8 (a table of nine), so yb <= 262 and l <= 263; l >= 0, and
//   l = 0 only where the pixel stays as it is;
// - V = (o yb + l / 2) / l with numerators below 2^17: (n * ceil(2^31 / l)) >> 31, exact as
//   n * (error < l) < 2^31;
// - the blend, amount a > 0: V above 32767 gives 255 either way (a V >= 25500 + (a - 100) o
//   for a >= 1), so V is capped there and (V, o) * (a, 100 - a) is one multiply-add below
//   2^31; a negative sum ends at 0; otherwise sum / 100 = (sum * ceil(2^32 / 100)) >> 32
//   (error 4 per unit, sum * 4 < 2^32).
// The tests run every blurred grey level against every sample value and the luminances
// around it, at amounts and thresholds that reach these bounds.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/Reciprocals.h"

namespace smooth {

inline constexpr std::uint32_t kBy125 = ceilReciprocal(22, 125);      // 33555
inline constexpr std::uint32_t kHundredth = ceilReciprocal(32, 100);  // 42949673

namespace {

// The gain g(d) of the nine-entry table for each lane's d (0..8).
template <class V>
inline typename V::R thresholdGain(const std::int32_t* g, typename V::R d) {
    using R = typename V::R;
    if constexpr (requires(R r) { V::permute32(r, r); }) {
        const R low = V::permute32(V::load32(reinterpret_cast<const std::uint32_t*>(g)), d);
        return V::select(V::cmpeq32(d, V::set1x32(8)), V::set1x32(g[8]), low);
    } else {
        R gd = V::zero();
        for (int k = 1; k < 9; ++k) gd = V::or_(gd, V::and_(V::cmpeq32(d, V::set1x32(k)), V::set1x32(g[k])));
        return gd;
    }
}

// Smooths whole groups of V::kBytes / 4 four-byte pixels from the start of the row (the
// blurred row is read a little past each group, so two more pixels must follow); answers the
// pixels done. g holds the nine threshold gains, mul the reciprocals by limited luminance.
template <class V, bool Full, bool Threshold>
std::uint32_t smoothPixels(std::uint8_t* p, const std::uint8_t* b, std::uint32_t width, std::int32_t amount,
                           const std::int32_t* g, const std::uint32_t* mul) {
    using R = typename V::R;
    constexpr std::uint32_t kPixels = V::kBytes / 4;
    const R zero = V::zero();
    const R byteMask = V::set1x32(0xFF);
    const R evenBytes = V::set1x32(0x00FF00FF);
    const R weights02 = V::set1x32(114 | (299 << 16));
    const R weight1 = V::set1x32(587);
    const R half = V::set1x32(500);
    const R by125 = V::set1x32(static_cast<std::int32_t>(kBy125));
    const R sixteen = V::set1x32(16);
    const R fourth = V::set1x32(static_cast<std::int32_t>(0xFF000000u));
    const R blend = V::set1x32((amount & 0xFFFF) | ((100 - amount) << 16));
    const R fifty = V::set1x32(50);
    const R hundredth = V::set1x32(static_cast<std::int32_t>(kHundredth));

    auto luma = [&](R px) {
        const R n = V::add32(
            V::add32(V::madd(V::and_(px, evenBytes), weights02), V::madd(V::and_(V::srli32(px, 8), byteMask), weight1)),
            half);
        return V::srli32(V::mulhiU16(V::srli32(n, 3), by125), 6);
    };

    std::uint32_t x = 0;
    for (; x + kPixels + 2 <= width; x += kPixels, p += 4 * kPixels, b += 3 * kPixels) {
        const R px = V::load(p);
        const R yo = luma(px);
        R yb = luma(V::spreadPixels3(b));
        const R delta = V::srli32(V::add32(yb, sixteen), 5);
        R l = V::minSmall32(V::maxSmall32(yo, V::sub32(yb, delta)), V::add32(yb, delta));
        if constexpr (Threshold) {
            const R gd = thresholdGain<V>(g, V::absDiffSmall32(l, yb));
            l = V::add32(l, V::and_(gd, V::cmpgt32(yb, l)));
            yb = V::add32(yb, V::and_(gd, V::cmpgt32(l, yb)));
        }
        const R m = V::gather32(mul, l);
        const R mOdd = V::srli64(m, 32);
        const R halfL = V::srli32(l, 1);
        R r[3];
        for (int c = 0; c < 3; ++c) {
            const R o = V::and_(V::srli32(px, 8 * c), byteMask);
            const R n = V::add32(V::madd(o, yb), halfL);
            // (n * m) >> 31 per 32-bit lane, the products taken in 64 bits.
            const R v =
                V::evenOdd32(V::srli64(V::mulEven32(n, m), 31), V::slli64(V::mulEven32(V::srli64(n, 32), mOdd), 1));
            if constexpr (Full) {
                r[c] = v;
            } else {
                // (min(V, 32767), o) as two words times (a, 100 - a), then / 100.
                const R pair = V::or_(V::capWord32(v), V::slli32(o, 16));
                const R s = V::max0x32(V::add32(V::madd(pair, blend), fifty));
                r[c] =
                    V::evenOdd32(V::srli64(V::mulEven32(s, hundredth), 32), V::mulEven32(V::srli64(s, 32), hundredth));
            }
        }
        // Every result is at least 0. With a 32-bit minimum each goes to its byte by a shift;
        // otherwise saturate to bytes, then (per 128-bit lane) bytes c0 x4 c1 x4 c2 x4 into
        // pixel order. The fourth byte, and every pixel with l = 0, as they were.
        if constexpr (requires(R a) { V::min32(a, a); }) {
            const R top = V::set1x32(255);
            R out = V::and_(px, fourth);
            for (int c = 0; c < 3; ++c) out = V::or_(out, V::slli32(V::min32(r[c], top), 8 * c));
            V::store(p, V::select(V::cmpeq32(l, zero), px, out));
        } else {
            const R bytes = V::packus16(V::packs32(r[0], r[1]), V::packs32(r[2], r[2]));
            const R t = V::unpacklo8(bytes, V::template srliBytes<8>(bytes));
            const R out = V::unpacklo8(t, V::template srliBytes<8>(t));
            V::store(p, V::select(V::or_(V::cmpeq32(l, zero), fourth), px, out));
        }
    }
    return x;
}

template <class V>
std::uint32_t smoothPixelsFor(std::uint8_t* p, const std::uint8_t* b, std::uint32_t width, std::int32_t amount,
                              std::int32_t threshold, const std::int32_t* g, const std::uint32_t* mul) {
    if (threshold > 0)
        return amount == 100 ? smoothPixels<V, true, true>(p, b, width, amount, g, mul)
                             : smoothPixels<V, false, true>(p, b, width, amount, g, mul);
    return amount == 100 ? smoothPixels<V, true, false>(p, b, width, amount, g, mul)
                         : smoothPixels<V, false, false>(p, b, width, amount, g, mul);
}

}  // namespace
}  // namespace smooth
