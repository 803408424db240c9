// The AVX2 instantiation of the fast blur's stages. Only this file is compiled for AVX2
// (by the pragma below; the standard and intrinsic headers come before it, so only this
// file's own internal functions get the target), and it is reached
// only when the processor and the operating system support AVX2.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <immintrin.h>

#pragma GCC push_options
#pragma GCC target("avx2")

#include "engine/BlurFastKernel.h"

namespace blurfast {
namespace {

struct Avx2 {
    using R = __m256i;
    static constexpr std::size_t kWords = 16;
    // Two vertical rows at once need about twice the registers: only where there are 16.
    static constexpr bool kPairs = sizeof(void*) == 8;
    // Samples 0..2 of four four-byte pixels as words: the first eight, then the last four.
    static constexpr bool kShuffles = true;
    static __m128i firstEightSamples(__m128i b)
    {
        return _mm_shuffle_epi8(b, _mm_setr_epi8(0, -1, 1, -1, 2, -1, 4, -1, 5, -1, 6, -1, 8, -1, 9, -1));
    }
    static __m128i lastFourSamples(__m128i b)
    {
        return _mm_shuffle_epi8(b, _mm_setr_epi8(10, -1, 12, -1, 13, -1, 14, -1, -1, -1, -1, -1, -1, -1, -1, -1));
    }
    // pmaddwd on in-lane unpacks: the low register holds samples 0-3 and 8-11, the high one
    // 4-7 and 12-15; packing the two back restores the order.
    static std::size_t sampleOfSlot(std::size_t j) { return (j & 3) | ((j & 4) << 1) | ((j & 8) >> 1); }
    static R zero() { return _mm256_setzero_si256(); }
    static R set1(std::uint32_t v) { return _mm256_set1_epi32(static_cast<int>(v)); }
    static R load(const std::int16_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
    static R load32(const std::uint32_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
    static R add16(R a, R b) { return _mm256_add_epi16(a, b); }
    static R add32(R a, R b) { return _mm256_add_epi32(a, b); }
    static R unpacklo16(R a, R b) { return _mm256_unpacklo_epi16(a, b); }
    static R unpackhi16(R a, R b) { return _mm256_unpackhi_epi16(a, b); }
    static R madd(R a, R b) { return _mm256_madd_epi16(a, b); }
    static __m256 set1f(float v) { return _mm256_set1_ps(v); }
    static R divideFloat(R n, __m256 c) { return _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(n), c)); }
    static R divide(R n, R m, __m128i count)
    {
        const R even = _mm256_mul_epu32(n, m);
        const R odd = _mm256_mul_epu32(_mm256_srli_epi64(n, 32), _mm256_srli_epi64(m, 32));
        const R q = _mm256_blend_epi32(_mm256_srli_epi64(even, 32), odd, 0xAA);
        return _mm256_srl_epi32(q, count);
    }
    // The in-lane pack restores the order (see sampleOfSlot).
    static void storeWords(std::int16_t* out, R lo, R hi)
    {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_packs_epi32(lo, hi));
    }
    static void storeBytes(std::uint8_t* out, R lo, R hi)
    {
        const R w = _mm256_packs_epi32(lo, hi);
        const R b = _mm256_permute4x64_epi64(_mm256_packus_epi16(w, w), 0x08);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(b));
    }
};

#if defined(__x86_64__)
constexpr int kUnroll = 2;
#else
constexpr int kUnroll = 1;
#endif

}  // namespace

void runAvx2(const Plan& plan) { runStages<Avx2, kUnroll>(plan); }

}  // namespace blurfast

#pragma GCC pop_options
