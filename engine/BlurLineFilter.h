// The line filter of the fast blur, written once over the vector operations of an
// instruction set (the traits in simd/SimdSse2.h and simd/SimdAvx2.h). Both stages of
// BlurFastKernel.h run every line through it: the samples of a line are 16-bit words; for
// each output sample the symmetric taps are added first (at most 510), pairs of such sums are
// interleaved with the pair of their weights and multiplied-added into 32-bit sums (pmaddwd),
// and the rounded mean comes from an exact reciprocal (see blur::Reciprocal) or an exact
// single-precision one. Internal linkage only, as everything compiled per instruction set.
#pragma once

#include <cstddef>
#include <cstdint>

#include <emmintrin.h>

namespace blur {
namespace {

inline std::size_t roundUp(std::size_t n, std::size_t m) { return (n + m - 1) / m * m; }

// Bytes to words, n samples.
inline void widenBytes(std::int16_t* out, const std::uint8_t* in, std::size_t n) {
    const __m128i zero = _mm_setzero_si128();
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_unpacklo_epi8(b, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 8), _mm_unpackhi_epi8(b, zero));
    }
    for (; i < n; ++i) out[i] = in[i];
}

// The rounded means of one block from its numerators (sums plus half the divisor): by the
// float reciprocal f where floats, else by the multipliers m and the shift.
template <class V, class Out, class F>
inline void storeMeans(Out* out, typename V::R nLo, typename V::R nHi, typename V::R mLo, typename V::R mHi,
                       __m128i shiftCount, bool floats, F f) {
    const auto qLo = floats ? V::divideFloat(nLo, f) : V::divide(nLo, mLo, shiftCount);
    const auto qHi = floats ? V::divideFloat(nHi, f) : V::divide(nHi, mHi, shiftCount);
    if constexpr (sizeof(Out) == 2)
        V::storeWords(out, qLo, qHi);
    else
        V::storeBytes(out, qLo, qHi);
}

// One line: out[i] for i < count (a multiple of V::kWords * U) from the words around centre + i
// at multiples of step. perSample: mul/add hold one entry per output sample in slot order;
// otherwise mul[0]/add[0] serve the whole line. Out is bytes, or words (Out = std::int16_t:
// the means, 0..255, ready for the next stage's line).
//
// byFloat (not perSample): a reciprocal from floatReciprocal that divides every numerator of
// this line exactly in single precision (cheaper than the 64-bit products); 0: the integers.
template <class V, int U, class Out = std::uint8_t>
inline void filterLine(const std::int16_t* centre, std::ptrdiff_t step, std::int32_t half,
                       const std::uint32_t* groupWeights, std::size_t count, const std::uint32_t* mul,
                       const std::uint32_t* add, bool perSample, std::uint32_t shift, Out* out, float byFloat = 0.0f) {
    using R = typename V::R;
    constexpr std::size_t kW = V::kWords;
    const __m128i shiftCount = _mm_cvtsi32_si128(static_cast<int>(shift - 32));
    const R zero = V::zero();
    const R lineMul = V::set1x32(mul[0]);
    const auto lineFloat = V::set1f(byFloat);
    const bool floats = !perSample && byFloat != 0.0f;
    const R lineAdd = V::set1x32(add[0]);
    for (std::size_t i = 0; i < count; i += kW * U) {
        const std::int16_t* c = centre + i;
        R acc[2 * U];
        {
            const R w = V::set1x32(groupWeights[0]);
            for (int u = 0; u < U; ++u) {
                const R a = V::load(c + u * kW);
                const R b = half >= 1 ? V::add16(V::load(c + step + u * kW), V::load(c - step + u * kW)) : zero;
                acc[2 * u] = V::madd(V::unpacklo16(a, b), w);
                acc[2 * u + 1] = V::madd(V::unpackhi16(a, b), w);
            }
        }
        std::int32_t t = 2;
        for (; t + 1 <= half; t += 2) {
            const R w = V::set1x32(groupWeights[t / 2]);
            const std::int16_t* p = c + t * step;
            const std::int16_t* m = c - t * step;
            for (int u = 0; u < U; ++u) {
                const R a = V::add16(V::load(p + u * kW), V::load(m + u * kW));
                const R b = V::add16(V::load(p + step + u * kW), V::load(m - step + u * kW));
                acc[2 * u] = V::add32(acc[2 * u], V::madd(V::unpacklo16(a, b), w));
                acc[2 * u + 1] = V::add32(acc[2 * u + 1], V::madd(V::unpackhi16(a, b), w));
            }
        }
        if (t == half) {  // last tap without a partner (its weight pair is (w, 0))
            const R w = V::set1x32(groupWeights[t / 2]);
            const std::int16_t* p = c + t * step;
            const std::int16_t* m = c - t * step;
            for (int u = 0; u < U; ++u) {
                const R a = V::add16(V::load(p + u * kW), V::load(m + u * kW));
                acc[2 * u] = V::add32(acc[2 * u], V::madd(V::unpacklo16(a, zero), w));
                acc[2 * u + 1] = V::add32(acc[2 * u + 1], V::madd(V::unpackhi16(a, zero), w));
            }
        }
        for (int u = 0; u < U; ++u) {
            const std::size_t at = i + u * kW;
            R mLo = lineMul, mHi = lineMul, aLo = lineAdd, aHi = lineAdd;
            if (perSample) {
                mLo = V::load32(mul + at);
                mHi = V::load32(mul + at + kW / 2);
                aLo = V::load32(add + at);
                aHi = V::load32(add + at + kW / 2);
            }
            storeMeans<V>(out + at, V::add32(acc[2 * u], aLo), V::add32(acc[2 * u + 1], aHi), mLo, mHi, shiftCount,
                          floats, lineFloat);
        }
    }
}

// Rows y and y + 1 of the vertical stage at once (centre: row y's centre in the ring; the
// ring holds rows y - K .. y + K + 1 at multiples of step). Every ring row is loaded once for
// both: the symmetric pair of row y at distance d is r(d) + r(-d), that of row y + 1 is
// r(d + 1) + r(1 - d), and each load serves one of each. Loads, more than arithmetic, bound
// the line filter, the more so where the window lies in the second-level cache. mul, add,
// byFloat: the divisors of the two rows, as for filterLine (one per line).
template <class V, class Out>
inline void filterRowPair(const std::int16_t* centre, std::ptrdiff_t step, std::int32_t half,
                          const std::uint32_t* groupWeights, std::size_t count, const std::uint32_t* mul,
                          const std::uint32_t* add, std::uint32_t shift, Out* out0, Out* out1, float float0,
                          float float1) {
    using R = typename V::R;
    constexpr std::size_t kW = V::kWords;
    const __m128i shiftCount = _mm_cvtsi32_si128(static_cast<int>(shift - 32));
    const R zero = V::zero();
    const R mul0 = V::set1x32(mul[0]), mul1 = V::set1x32(mul[1]);
    const R add0 = V::set1x32(add[0]), add1 = V::set1x32(add[1]);
    const auto f0 = V::set1f(float0), f1 = V::set1f(float1);
    for (std::size_t i = 0; i < count; i += kW) {
        const std::int16_t* c = centre + i;
        auto row = [&](std::int32_t d) { return V::load(c + d * step); };
        // Group 0: the centre and distance 1.
        R rm = row(-1), r0 = row(0), r1 = row(1), r2 = row(2);
        const R w0 = V::set1x32(groupWeights[0]);
        const R s0 = V::add16(r1, rm), s1 = V::add16(r2, r0);
        R lo0 = V::madd(V::unpacklo16(r0, s0), w0), hi0 = V::madd(V::unpackhi16(r0, s0), w0);
        R lo1 = V::madd(V::unpacklo16(r1, s1), w0), hi1 = V::madd(V::unpackhi16(r1, s1), w0);
        // Carried: r(d) for the next distance d and r(1 - d), both loaded by the last group.
        R next = r2, prevMinus = rm;
        std::int32_t t = 2;
        for (; t + 1 <= half; t += 2) {
            const R w = V::set1x32(groupWeights[t / 2]);
            const R pa = row(t + 1), pb = row(t + 2), ma = row(-t), mb = row(-t - 1);
            const R a0 = V::add16(next, ma), b0 = V::add16(pa, mb);       // row y: d = t, t + 1
            const R a1 = V::add16(pa, prevMinus), b1 = V::add16(pb, ma);  // row y + 1
            lo0 = V::add32(lo0, V::madd(V::unpacklo16(a0, b0), w));
            hi0 = V::add32(hi0, V::madd(V::unpackhi16(a0, b0), w));
            lo1 = V::add32(lo1, V::madd(V::unpacklo16(a1, b1), w));
            hi1 = V::add32(hi1, V::madd(V::unpackhi16(a1, b1), w));
            next = pb;
            prevMinus = mb;
        }
        if (t == half) {  // last distance without a partner
            const R w = V::set1x32(groupWeights[t / 2]);
            const R pa = row(t + 1), ma = row(-t);
            const R a0 = V::add16(next, ma), a1 = V::add16(pa, prevMinus);
            lo0 = V::add32(lo0, V::madd(V::unpacklo16(a0, zero), w));
            hi0 = V::add32(hi0, V::madd(V::unpackhi16(a0, zero), w));
            lo1 = V::add32(lo1, V::madd(V::unpacklo16(a1, zero), w));
            hi1 = V::add32(hi1, V::madd(V::unpackhi16(a1, zero), w));
        }
        storeMeans<V>(out0 + i, V::add32(lo0, add0), V::add32(hi0, add0), mul0, mul0, shiftCount, float0 != 0.0f, f0);
        storeMeans<V>(out1 + i, V::add32(lo1, add1), V::add32(hi1, add1), mul1, mul1, shiftCount, float1 != 0.0f, f1);
    }
}

}  // namespace
}  // namespace blur
