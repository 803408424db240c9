// The AVX2 steps of normal sharpening: the result-table row (the table looked up by gathers)
// and the row by arithmetic at whole-hundred amounts. Only this file is compiled for AVX2, by
// the pragma below, and it is reached only when the processor and the operating system
// support AVX2.
#include <cstddef>
#include <cstdint>

#include <immintrin.h>

#pragma GCC push_options
#pragma GCC target("avx2")

#include "simd/SimdAvx2.h"

namespace sharpen::detail {

namespace {

// The blurred samples of 8 pixels (two more pixels must follow) spread to four bytes per
// pixel, the fourth 0.
inline __m256i loadBlurred8(const std::uint8_t* b) { return simd::Avx2::spreadPixels3(b); }

}  // namespace

// Result-table lookups for whole groups of 8 four-byte pixels from the start of the row;
// answers the pixels done. Each sample's index (o << 8) | bl is formed in a 32-bit lane and
// its result gathered (t holds 3 readable bytes past its end: a lane reads 4 bytes and
// keeps the first); the fourth byte goes back as it was.
std::uint32_t tableRowAvx2(std::uint8_t* p, const std::uint8_t* b, std::uint32_t width, const std::uint8_t* t) {
    const __m256i byteMask = _mm256_set1_epi32(0xFF);
    const __m256i highByte = _mm256_set1_epi32(0xFF00);
    const __m256i alphaMask = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    // Blurred sample c of pixel j into the low byte of lane j: the low half holds blurred
    // bytes 0..15 (pixels 0-3 from byte 0), the high half bytes 8..23 (pixels 4-7 from byte 4).
    const __m256i pick0 = _mm256_setr_epi8(0, -1, -1, -1, 3, -1, -1, -1, 6, -1, -1, -1, 9, -1, -1, -1, 4, -1, -1, -1, 7,
                                           -1, -1, -1, 10, -1, -1, -1, 13, -1, -1, -1);
    const __m256i pick1 = _mm256_setr_epi8(1, -1, -1, -1, 4, -1, -1, -1, 7, -1, -1, -1, 10, -1, -1, -1, 5, -1, -1, -1,
                                           8, -1, -1, -1, 11, -1, -1, -1, 14, -1, -1, -1);
    const __m256i pick2 = _mm256_setr_epi8(2, -1, -1, -1, 5, -1, -1, -1, 8, -1, -1, -1, 11, -1, -1, -1, 6, -1, -1, -1,
                                           9, -1, -1, -1, 12, -1, -1, -1, 15, -1, -1, -1);
    const int* base = reinterpret_cast<const int*>(t);
    std::uint32_t x = 0;
    for (; x + 8 <= width; x += 8, p += 32, b += 24) {
        const __m256i px = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const __m256i bl =
            _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b))),
                                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 8)), 1);
        const __m256i i0 =
            _mm256_or_si256(_mm256_slli_epi32(_mm256_and_si256(px, byteMask), 8), _mm256_shuffle_epi8(bl, pick0));
        const __m256i i1 = _mm256_or_si256(_mm256_and_si256(px, highByte), _mm256_shuffle_epi8(bl, pick1));
        const __m256i i2 =
            _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi32(px, 8), highByte), _mm256_shuffle_epi8(bl, pick2));
        const __m256i r0 = _mm256_and_si256(_mm256_i32gather_epi32(base, i0, 1), byteMask);
        const __m256i r1 = _mm256_and_si256(_mm256_i32gather_epi32(base, i1, 1), byteMask);
        const __m256i r2 = _mm256_and_si256(_mm256_i32gather_epi32(base, i2, 1), byteMask);
        const __m256i out = _mm256_or_si256(_mm256_or_si256(_mm256_and_si256(px, alphaMask), r0),
                                            _mm256_or_si256(_mm256_slli_epi32(r1, 8), _mm256_slli_epi32(r2, 16)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), out);
    }
    return x;
}

namespace {

// Sharpened samples in 16-bit lanes (see divideRowAvx2). o, bl: samples and blurred samples
// as words.
template <bool Edge, bool Once>
inline __m256i sharpenWords(__m256i o, __m256i bl, __m256i edgeHalf, __m256i edgeMul, std::int32_t times) {
    __m256i v = o;
    if (Edge) {
        const __m256i e = _mm256_mulhi_epu16(_mm256_add_epi16(bl, edgeHalf), edgeMul);
        v = _mm256_min_epi16(_mm256_max_epi16(o, _mm256_sub_epi16(bl, e)), _mm256_add_epi16(bl, e));
    }
    // o v + bl / 2 <= 65152: exact as unsigned words. bl = 0 keeps v: v / 1 then (cheaper
    // than putting v back after the division).
    const __m256i none = _mm256_cmpeq_epi16(bl, _mm256_setzero_si256());
    const __m256i n = _mm256_blendv_epi8(_mm256_add_epi16(_mm256_mullo_epi16(o, v), _mm256_srli_epi16(bl, 1)), v, none);
    const __m256i d = _mm256_max_epu16(bl, _mm256_set1_epi16(1));
    const __m256i zero = _mm256_setzero_si256();
    auto ratio = [&](__m256i nw, __m256i dw) {
        return _mm256_cvttps_epi32(_mm256_div_ps(_mm256_cvtepi32_ps(nw), _mm256_cvtepi32_ps(dw)));
    };
    const __m256i q = _mm256_packus_epi32(ratio(_mm256_unpacklo_epi16(n, zero), _mm256_unpacklo_epi16(d, zero)),
                                          ratio(_mm256_unpackhi_epi16(n, zero), _mm256_unpackhi_epi16(d, zero)));
    if (Once) return _mm256_min_epu16(q, _mm256_set1_epi16(255));
    // k q - (k - 1) o for amount 100 k, |k| <= 64, with q held at 510, which changes no
    // clamped result (k >= 1: already 255 or more there; k <= -1: 0 or less) and keeps every
    // product and difference within 16 bits (|k| 510 and |k - 1| 255 at most 32640).
    const __m256i held = _mm256_min_epu16(q, _mm256_set1_epi16(510));
    return _mm256_sub_epi16(_mm256_mullo_epi16(held, _mm256_set1_epi16(static_cast<std::int16_t>(times))),
                            _mm256_mullo_epi16(o, _mm256_set1_epi16(static_cast<std::int16_t>(times - 1))));
}

inline __m256i load(const std::uint8_t* at) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)); }
inline void store(std::uint8_t* at, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), v); }

// v with the fourth byte of each pixel taken from byte 3 - shift / 8 of the same pixel of of.
inline __m256i ride(__m256i v, __m256i of, int shift) {
    return _mm256_blendv_epi8(v, _mm256_slli_epi32(of, shift), _mm256_set1_epi32(static_cast<int>(0xFF000000u)));
}

// The sharpened bytes of eight four-byte pixels px (all four bytes of each: the fourth is a
// sample too when it carries one) with their blurred bytes bb laid out the same way.
template <bool Edge, bool Once>
inline __m256i sharpenBytes(__m256i px, __m256i bb, __m256i half, __m256i mul, std::int32_t times) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i lo =
        sharpenWords<Edge, Once>(_mm256_unpacklo_epi8(px, zero), _mm256_unpacklo_epi8(bb, zero), half, mul, times);
    const __m256i hi =
        sharpenWords<Edge, Once>(_mm256_unpackhi_epi8(px, zero), _mm256_unpackhi_epi8(bb, zero), half, mul, times);
    return _mm256_packus_epi16(lo, hi);
}

template <bool Edge, bool Once>
std::uint32_t divideRowWith(std::uint8_t* p, const std::uint8_t* b, std::uint32_t width, std::int32_t times,
                            std::uint32_t edgeHalf, std::uint32_t edgeMul) {
    const __m256i samples = _mm256_set1_epi32(0x00FFFFFF);
    const __m256i fourth = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    const __m256i half = _mm256_set1_epi16(static_cast<std::int16_t>(edgeHalf));
    const __m256i mul = _mm256_set1_epi16(static_cast<std::int16_t>(edgeMul));
    std::uint32_t x = 0;
    // 32 pixels as three groups of eight: sample c of the fourth group's pixel j rides in the
    // fourth byte of pixel j of group c, which would otherwise be computed for nothing.
    for (; x + 34 <= width; x += 32, p += 128, b += 96) {
        const __m256i a = load(p), bq = load(p + 32), c = load(p + 64), d = load(p + 96);
        const __m256i bd = loadBlurred8(b + 72);
        const __m256i ra = sharpenBytes<Edge, Once>(ride(a, d, 24), ride(loadBlurred8(b), bd, 24), half, mul, times);
        const __m256i rb =
            sharpenBytes<Edge, Once>(ride(bq, d, 16), ride(loadBlurred8(b + 24), bd, 16), half, mul, times);
        const __m256i rc = sharpenBytes<Edge, Once>(ride(c, d, 8), ride(loadBlurred8(b + 48), bd, 8), half, mul, times);
        store(p, _mm256_blendv_epi8(a, ra, samples));
        store(p + 32, _mm256_blendv_epi8(bq, rb, samples));
        store(p + 64, _mm256_blendv_epi8(c, rc, samples));
        const __m256i rd = _mm256_or_si256(
            _mm256_or_si256(_mm256_srli_epi32(ra, 24), _mm256_srli_epi32(_mm256_and_si256(rb, fourth), 16)),
            _mm256_or_si256(_mm256_srli_epi32(_mm256_and_si256(rc, fourth), 8), _mm256_and_si256(d, fourth)));
        store(p + 96, rd);
    }
    for (; x + 10 <= width; x += 8, p += 32, b += 24) {
        const __m256i px = load(p);
        store(p, _mm256_blendv_epi8(px, sharpenBytes<Edge, Once>(px, loadBlurred8(b), half, mul, times), samples));
    }
    return x;
}

}  // namespace

// sharpenSample at an amount of 100 k (|k| <= 64) without a threshold, by arithmetic, for
// whole groups of 8 four-byte pixels from the start of the row (leaving the last few);
// answers the pixels done. The blend ((100 - a) o + a v + 50) / 100 is then k v - (k - 1) o
// where that is not negative, and 0 after the clamp where it is. The edge limit
// e = (bl + edgeHalf) / divisor comes from a 16-bit reciprocal the caller has checked for
// every bl; the ratio (o v + bl / 2) / bl, below 2^16 over a divisor below 256, is exact as
// the truncated single-precision quotient: a non-integer quotient is at least 1 / 255 from
// an integer, more than the rounding of a quotient below 2^16 (half of 2^-8) can move it.
std::uint32_t divideRowAvx2(std::uint8_t* p, const std::uint8_t* b, std::uint32_t width, std::int32_t times,
                            std::uint32_t edgeHalf, std::uint32_t edgeMul) {
    if (times == 1)
        return edgeMul != 0 ? divideRowWith<true, true>(p, b, width, times, edgeHalf, edgeMul)
                            : divideRowWith<false, true>(p, b, width, times, edgeHalf, edgeMul);
    return edgeMul != 0 ? divideRowWith<true, false>(p, b, width, times, edgeHalf, edgeMul)
                        : divideRowWith<false, false>(p, b, width, times, edgeHalf, edgeMul);
}

}  // namespace sharpen::detail

#pragma GCC pop_options
