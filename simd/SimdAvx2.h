// The vector operations of AVX2 under the names of simd/SimdSse2.h, for the kernels written
// once over an instruction set. Include it only after `#pragma GCC target("avx2")`, in the
// files compiled for AVX2 and reached only where the processor and the operating system
// support it. Most operations work within each 128-bit lane, as their SSE2 namesakes do on
// the one lane there; the exceptions say so. Internal linkage only.
#pragma once

#include <cstddef>
#include <cstdint>

#include <immintrin.h>

namespace simd {
namespace {

struct Avx2 {
    using R = __m256i;
    using F = __m256;
    using D = __m256d;
    static constexpr std::size_t kBytes = 32;
    static constexpr std::size_t kWords = 16;
    // Two vertical blur rows at once need about twice the registers: only where there are 16.
    static constexpr bool kPairs = sizeof(void*) == 8;
    static constexpr bool kShuffles = true;
    static constexpr bool kRoundingMultiply = true;

    static R zero() { return _mm256_setzero_si256(); }
    static R set1x32(std::int32_t v) { return _mm256_set1_epi32(v); }
    static R set1x16(std::int16_t v) { return _mm256_set1_epi16(v); }
    static R set4x16(std::int16_t a, std::int16_t b, std::int16_t c, std::int16_t d) {
        return _mm256_setr_epi16(a, b, c, d, a, b, c, d, a, b, c, d, a, b, c, d);
    }
    static F set1f(float v) { return _mm256_set1_ps(v); }

    static R load(const std::uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
    static R load(const std::int16_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
    static R load32(const std::uint32_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
    static void store(std::uint8_t* p, R v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
    // Two 16-byte loads, one per lane (crosses lanes).
    static R loadLanes(const std::uint8_t* lo, const std::uint8_t* hi) {
        return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(lo))),
                                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(hi)), 1);
    }

    static R add16(R a, R b) { return _mm256_add_epi16(a, b); }
    static R sub16(R a, R b) { return _mm256_sub_epi16(a, b); }
    static R add32(R a, R b) { return _mm256_add_epi32(a, b); }
    static R sub32(R a, R b) { return _mm256_sub_epi32(a, b); }
    static R mullo16(R a, R b) { return _mm256_mullo_epi16(a, b); }
    static R mulhi16(R a, R b) { return _mm256_mulhi_epi16(a, b); }
    static R mulhiU16(R a, R b) { return _mm256_mulhi_epu16(a, b); }
    static R mulhrs16(R a, R b) { return _mm256_mulhrs_epi16(a, b); }
    static R madd(R a, R b) { return _mm256_madd_epi16(a, b); }
    static R mulEven32(R a, R b) { return _mm256_mul_epu32(a, b); }

    static R srai16(R a, int n) { return _mm256_srai_epi16(a, n); }
    static R slli16(R a, int n) { return _mm256_slli_epi16(a, n); }
    static R srli16(R a, int n) { return _mm256_srli_epi16(a, n); }
    static R srai32(R a, int n) { return _mm256_srai_epi32(a, n); }
    static R srli32(R a, int n) { return _mm256_srli_epi32(a, n); }
    static R slli32(R a, int n) { return _mm256_slli_epi32(a, n); }
    static R srli64(R a, int n) { return _mm256_srli_epi64(a, n); }
    static R slli64(R a, int n) { return _mm256_slli_epi64(a, n); }

    static R min16(R a, R b) { return _mm256_min_epi16(a, b); }
    static R max16(R a, R b) { return _mm256_max_epi16(a, b); }
    static R minSmall32(R a, R b) { return _mm256_min_epi32(a, b); }
    static R maxSmall32(R a, R b) { return _mm256_max_epi32(a, b); }
    static R min32(R a, R b) { return _mm256_min_epi32(a, b); }
    static R max32(R a, R b) { return _mm256_max_epi32(a, b); }
    static R abs32(R a) { return _mm256_abs_epi32(a); }
    static R cmpeq32(R a, R b) { return _mm256_cmpeq_epi32(a, b); }
    static R cmpgt32(R a, R b) { return _mm256_cmpgt_epi32(a, b); }

    static R and_(R a, R b) { return _mm256_and_si256(a, b); }
    static R or_(R a, R b) { return _mm256_or_si256(a, b); }
    static R andnot(R a, R b) { return _mm256_andnot_si256(a, b); }
    static R select(R mask, R a, R b) { return _mm256_blendv_epi8(b, a, mask); }
    static R evenOdd32(R a, R b) { return _mm256_blend_epi32(a, b, 0xAA); }

    static R unpacklo8(R a, R b) { return _mm256_unpacklo_epi8(a, b); }
    static R unpackhi8(R a, R b) { return _mm256_unpackhi_epi8(a, b); }
    static R unpacklo16(R a, R b) { return _mm256_unpacklo_epi16(a, b); }
    static R unpackhi16(R a, R b) { return _mm256_unpackhi_epi16(a, b); }
    static R unpacklo32(R a, R b) { return _mm256_unpacklo_epi32(a, b); }
    static R unpackhi32(R a, R b) { return _mm256_unpackhi_epi32(a, b); }
    static R packs32(R a, R b) { return _mm256_packs_epi32(a, b); }
    static R packus16(R a, R b) { return _mm256_packus_epi16(a, b); }
    static R swapPairs32(R a) { return _mm256_shuffle_epi32(a, _MM_SHUFFLE(2, 3, 0, 1)); }
    static R spreadWord0(R a) { return _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(a, 0), 0); }
    static R shuffle8(R a, R pattern) { return _mm256_shuffle_epi8(a, pattern); }
    // Lanes of a table of eight 32-bit values picked by index (crosses lanes).
    static R permute32(R table, R index) { return _mm256_permutevar8x32_epi32(table, index); }
    static R gather32(const std::uint32_t* base, R index) {
        return _mm256_i32gather_epi32(reinterpret_cast<const int*>(base), index, 4);
    }

    // Eight 3-byte pixels (two 16-byte loads, from p and p + 12) spread to four bytes each,
    // the fourth 0.
    static R spreadPixels3(const std::uint8_t* p) {
        const R spread = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1, 0, 1, 2, -1, 3, 4, 5,
                                          -1, 6, 7, 8, -1, 9, 10, 11, -1);
        return _mm256_shuffle_epi8(loadLanes(p, p + 12), spread);
    }
    static R absDiffSmall32(R a, R b) { return _mm256_abs_epi32(_mm256_sub_epi32(a, b)); }
    static R capWord32(R v) { return _mm256_min_epi32(v, _mm256_set1_epi32(32767)); }
    static R max0x32(R v) { return _mm256_max_epi32(v, _mm256_setzero_si256()); }
    template <int N>
    static R srliBytes(R a) {
        return _mm256_srli_si256(a, N);
    }

    // Samples 0..2 of four four-byte pixels as words: the first eight, then the last four
    // (128-bit registers: the blur widens rows by them).
    static __m128i firstEightSamples(__m128i b) {
        return _mm_shuffle_epi8(b, _mm_setr_epi8(0, -1, 1, -1, 2, -1, 4, -1, 5, -1, 6, -1, 8, -1, 9, -1));
    }
    static __m128i lastFourSamples(__m128i b) {
        return _mm_shuffle_epi8(b, _mm_setr_epi8(10, -1, 12, -1, 13, -1, 14, -1, -1, -1, -1, -1, -1, -1, -1, -1));
    }
    // pmaddwd on in-lane unpacks: the low register holds samples 0-3 and 8-11, the high one
    // 4-7 and 12-15; packing the two back restores the order.
    static std::size_t sampleOfSlot(std::size_t j) { return (j & 3) | ((j & 4) << 1) | ((j & 8) >> 1); }

    static R divideFloat(R n, F c) { return _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(n), c)); }
    static R divide(R n, R m, __m128i count) {
        const R even = _mm256_mul_epu32(n, m);
        const R odd = _mm256_mul_epu32(_mm256_srli_epi64(n, 32), _mm256_srli_epi64(m, 32));
        const R q = _mm256_blend_epi32(_mm256_srli_epi64(even, 32), odd, 0xAA);
        return _mm256_srl_epi32(q, count);
    }
    static D lowDoubles(R a) { return _mm256_cvtepi32_pd(_mm256_castsi256_si128(a)); }
    static D highDoubles(R a) { return _mm256_cvtepi32_pd(_mm256_extracti128_si256(a, 1)); }
    static R truncated(D lo, D hi) { return _mm256_set_m128i(_mm256_cvttpd_epi32(hi), _mm256_cvttpd_epi32(lo)); }
    static D addDoubles(D a, D b) { return _mm256_add_pd(a, b); }
    static D mulDoubles(D a, D b) { return _mm256_mul_pd(a, b); }
    static D divDoubles(D a, D b) { return _mm256_div_pd(a, b); }
    // The in-lane pack restores the order (see sampleOfSlot).
    static void storeWords(std::int16_t* out, R lo, R hi) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_packs_epi32(lo, hi));
    }
    static void storeBytes(std::uint8_t* out, R lo, R hi) {
        const R w = _mm256_packs_epi32(lo, hi);
        const R b = _mm256_permute4x64_epi64(_mm256_packus_epi16(w, w), 0x08);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(b));
    }
};

// The same machines' operations on one 128-bit register (VEX forms of the SSSE3 and SSE4.1
// ones), for loops whose data come in 16-byte groups: the host exchange.
struct Avx2Lane {
    using R = __m128i;
    static constexpr std::size_t kBytes = 16;
    static constexpr bool kShuffles = true;

    static R zero() { return _mm_setzero_si128(); }
    static R set1x32(std::int32_t v) { return _mm_set1_epi32(v); }
    static R set1x16(std::int16_t v) { return _mm_set1_epi16(v); }
    static R load(const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
    static R load(const std::uint16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
    static void store(std::uint8_t* p, R v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
    static void store(std::uint16_t* p, R v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
    static R and_(R a, R b) { return _mm_and_si128(a, b); }
    static R or_(R a, R b) { return _mm_or_si128(a, b); }
    static R select(R mask, R a, R b) { return _mm_blendv_epi8(b, a, mask); }
    static R cmpeq16(R a, R b) { return _mm_cmpeq_epi16(a, b); }
    static R slli16(R a, int n) { return _mm_slli_epi16(a, n); }
    static R srli16(R a, int n) { return _mm_srli_epi16(a, n); }
    static R packus16(R a, R b) { return _mm_packus_epi16(a, b); }
    // Bytes picked by index (0x80: zero).
    static R shuffle8(R a, R pattern) { return _mm_shuffle_epi8(a, pattern); }
    static R bytes(const std::int8_t (&b)[16]) {
        return _mm_setr_epi8(b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13],
                             b[14], b[15]);
    }
    // Bytes N.. of lo followed by the first N of hi.
    template <int N>
    static R alignBytes(R hi, R lo) {
        return _mm_alignr_epi8(hi, lo, N);
    }
};

}  // namespace
}  // namespace simd
