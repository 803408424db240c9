// The vector operations of SSE2 (the baseline of every build) as one traits struct, for the
// kernels written once over an instruction set: the blur's line filter and strategies, the
// tone stage's loops, smoothing and the host exchange. simd/SimdAvx2.h has the same
// names for AVX2. Internal linkage only: a translation unit compiled for another target
// never lends its copy to this one.
//
// Names: 8, 16, 32, 64 are lane widths; set1x32 etc. broadcast; "lo"/"hi" are the halves of
// each 128-bit lane. R is the register; kBytes its size, kWords its 16-bit words.
#pragma once

#include <cstddef>
#include <cstdint>

#include <emmintrin.h>
#ifdef __wasm_simd128__
#include <wasm_simd128.h>
#endif

namespace simd {
namespace {

struct Sse2 {
    using R = __m128i;
    using F = __m128;
    using D = __m128d;
    static constexpr std::size_t kBytes = 16;
    static constexpr std::size_t kWords = 8;
    // Two vertical blur rows at once need about twice the registers: only where there are 16.
    static constexpr bool kPairs = sizeof(void*) == 8;
    // No byte shuffle (pshufb) before SSSE3: the loops that need one leave it to scalar code.
    static constexpr bool kShuffles = false;
    // No rounding high multiply (pmulhrsw) before SSSE3.
    static constexpr bool kRoundingMultiply = false;

    static R zero() { return _mm_setzero_si128(); }
    static R set1x32(std::int32_t v) { return _mm_set1_epi32(v); }
    static R set1x16(std::int16_t v) { return _mm_set1_epi16(v); }
    static R set4x16(std::int16_t a, std::int16_t b, std::int16_t c, std::int16_t d) {
        return _mm_setr_epi16(a, b, c, d, a, b, c, d);
    }
    static F set1f(float v) { return _mm_set1_ps(v); }

    static R load(const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
    static R load(const std::int16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
    static R load32(const std::uint32_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
    static void store(std::uint8_t* p, R v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

    static R add16(R a, R b) { return _mm_add_epi16(a, b); }
    static R sub16(R a, R b) { return _mm_sub_epi16(a, b); }
    static R add32(R a, R b) { return _mm_add_epi32(a, b); }
    static R sub32(R a, R b) { return _mm_sub_epi32(a, b); }
    static R mullo16(R a, R b) { return _mm_mullo_epi16(a, b); }
    static R mulhi16(R a, R b) { return _mm_mulhi_epi16(a, b); }
    static R mulhiU16(R a, R b) { return _mm_mulhi_epu16(a, b); }
    static R madd(R a, R b) { return _mm_madd_epi16(a, b); }
    static R mulEven32(R a, R b) { return _mm_mul_epu32(a, b); }

    static R srai16(R a, int n) { return _mm_srai_epi16(a, n); }
    static R slli16(R a, int n) { return _mm_slli_epi16(a, n); }
    static R srli16(R a, int n) { return _mm_srli_epi16(a, n); }
    static R srai32(R a, int n) { return _mm_srai_epi32(a, n); }
    static R srli32(R a, int n) { return _mm_srli_epi32(a, n); }
    static R slli32(R a, int n) { return _mm_slli_epi32(a, n); }
    static R srli64(R a, int n) { return _mm_srli_epi64(a, n); }
    static R slli64(R a, int n) { return _mm_slli_epi64(a, n); }

    static R min16(R a, R b) { return _mm_min_epi16(a, b); }
    static R max16(R a, R b) { return _mm_max_epi16(a, b); }
    // Minimum and maximum of 32-bit lanes that all lie in 0..32767 (their high words are 0),
    // which the signed word operations give in one step.
    static R minSmall32(R a, R b) { return _mm_min_epi16(a, b); }
    static R maxSmall32(R a, R b) { return _mm_max_epi16(a, b); }
    static R cmpeq32(R a, R b) { return _mm_cmpeq_epi32(a, b); }
    static R cmpgt32(R a, R b) { return _mm_cmpgt_epi32(a, b); }

    static R and_(R a, R b) { return _mm_and_si128(a, b); }
    static R or_(R a, R b) { return _mm_or_si128(a, b); }
    static R andnot(R a, R b) { return _mm_andnot_si128(a, b); }
    // mask ? a : b, bytewise (mask bytes all ones or all zeros).
    static R select(R mask, R a, R b) { return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b)); }
    // Even 32-bit lanes from a, odd ones from b.
    static R evenOdd32(R a, R b) {
        const R odd = _mm_set_epi32(-1, 0, -1, 0);
        return _mm_or_si128(_mm_andnot_si128(odd, a), _mm_and_si128(odd, b));
    }

    static R unpacklo8(R a, R b) { return _mm_unpacklo_epi8(a, b); }
    static R unpackhi8(R a, R b) { return _mm_unpackhi_epi8(a, b); }
    static R unpacklo16(R a, R b) { return _mm_unpacklo_epi16(a, b); }
    static R unpackhi16(R a, R b) { return _mm_unpackhi_epi16(a, b); }
    static R unpacklo32(R a, R b) { return _mm_unpacklo_epi32(a, b); }
    static R unpackhi32(R a, R b) { return _mm_unpackhi_epi32(a, b); }
    static R packs32(R a, R b) { return _mm_packs_epi32(a, b); }
    static R packus16(R a, R b) { return _mm_packus_epi16(a, b); }
    static R swapPairs32(R a) { return _mm_shuffle_epi32(a, _MM_SHUFFLE(2, 3, 0, 1)); }
    static R spreadWord0(R a) { return _mm_shufflehi_epi16(_mm_shufflelo_epi16(a, 0), 0); }

    // Samples 0..2 of four four-byte pixels as words (only with kShuffles).
    static R firstEightSamples(R b) { return b; }
    static R lastFourSamples(R b) { return b; }
    // The output sample a lane of the line filter's packed result holds: in order here.
    static std::size_t sampleOfSlot(std::size_t j) { return j; }

    // Four 3-byte pixels (reads 16 bytes) spread to four bytes each; each pixel's fourth
    // byte is left unspecified.
    static R spreadPixels3(const std::uint8_t* p) {
        const R raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        return _mm_unpacklo_epi64(_mm_unpacklo_epi32(raw, _mm_srli_si128(raw, 3)),
                                  _mm_unpacklo_epi32(_mm_srli_si128(raw, 6), _mm_srli_si128(raw, 9)));
    }
    // |a - b| of 32-bit lanes in 0..32767.
    static R absDiffSmall32(R a, R b) { return _mm_sub_epi16(_mm_max_epi16(a, b), _mm_min_epi16(a, b)); }
    // min(v, 32767) of 32-bit lanes v >= 0.
    static R capWord32(R v) { return _mm_unpacklo_epi16(_mm_packs_epi32(v, v), _mm_setzero_si128()); }
    // max(v, 0) of 32-bit lanes.
    static R max0x32(R v) { return _mm_andnot_si128(_mm_srai_epi32(v, 31), v); }
    // Bytes shifted down by n within each 128-bit lane.
    template <int N>
    static R srliBytes(R a) {
        return _mm_srli_si128(a, N);
    }
    // base[index] per 32-bit lane, by scalar loads: indices below 65536 (read from the low words).
    static R gather32(const std::uint32_t* base, R index) {
        return _mm_set_epi32(
            static_cast<int>(base[_mm_extract_epi16(index, 6)]), static_cast<int>(base[_mm_extract_epi16(index, 4)]),
            static_cast<int>(base[_mm_extract_epi16(index, 2)]), static_cast<int>(base[_mm_cvtsi128_si32(index)]));
    }

#ifdef __wasm_simd128__
    // emscripten's SSE2 header truncates lane by lane in scalar code; wasm's own truncation
    // is the same for every quotient here (all lie far inside the 32-bit range).
    static R divideFloat(R n, F c) { return R(wasm_i32x4_trunc_sat_f32x4(v128_t(_mm_mul_ps(_mm_cvtepi32_ps(n), c)))); }
#else
    static R divideFloat(R n, F c) { return _mm_cvttps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(n), c)); }
#endif
    // High halves of the 64-bit products n * m per 32-bit lane, shifted further by count.
    static R divide(R n, R m, __m128i count) {
        const R even = _mm_mul_epu32(n, m);
        const R odd = _mm_mul_epu32(_mm_srli_epi64(n, 32), _mm_srli_epi64(m, 32));
        const R q = _mm_or_si128(_mm_srli_epi64(even, 32), _mm_and_si128(odd, _mm_set_epi32(-1, 0, -1, 0)));
        return _mm_srl_epi32(q, count);
    }
    // The 32-bit lanes of the low and the high half as doubles (exact), and two registers of
    // doubles truncated back into one of 32-bit lanes (low half from lo).
    static D lowDoubles(R a) { return _mm_cvtepi32_pd(a); }
    static D highDoubles(R a) { return _mm_cvtepi32_pd(_mm_unpackhi_epi64(a, a)); }
    static R truncated(D lo, D hi) { return _mm_unpacklo_epi64(_mm_cvttpd_epi32(lo), _mm_cvttpd_epi32(hi)); }
    static D addDoubles(D a, D b) { return _mm_add_pd(a, b); }
    static D mulDoubles(D a, D b) { return _mm_mul_pd(a, b); }
    static D divDoubles(D a, D b) { return _mm_div_pd(a, b); }
    static void storeWords(std::int16_t* out, R lo, R hi) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packs_epi32(lo, hi));
    }
    static void storeBytes(std::uint8_t* out, R lo, R hi) {
        const R w = _mm_packs_epi32(lo, hi);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(w, w));
    }
};

}  // namespace
}  // namespace simd
