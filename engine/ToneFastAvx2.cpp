// The AVX2 instantiation of the tone stage's vector loop. Only this file is compiled for
// AVX2 (the pragma below; the headers it needs come first), and it is reached only when the
// processor and the operating system support AVX2. Every operation works within 128-bit
// lanes, so two pixels per lane take the same steps as in the SSE2 loop.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <immintrin.h>

#include "engine/Reciprocals.h"
#include "engine/ToneFast.h"

#pragma GCC push_options
#pragma GCC target("avx2")

#include "engine/ToneFastKernel.h"

namespace tonefast {
namespace {

struct Avx2 {
    using R = __m256i;
    static constexpr bool kRoundingMultiply = true;
    static constexpr std::size_t kBytes = 32;
    static R zero() { return _mm256_setzero_si256(); }
    static R set4x16(std::int16_t a, std::int16_t b, std::int16_t c, std::int16_t d)
    {
        return _mm256_setr_epi16(a, b, c, d, a, b, c, d, a, b, c, d, a, b, c, d);
    }
    static R set1x16(std::int16_t v) { return _mm256_set1_epi16(v); }
    static R set1x32(std::int32_t v) { return _mm256_set1_epi32(v); }
    static R load(const std::uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
    static void store(std::uint8_t* p, R v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
    static R unpacklo8(R a, R b) { return _mm256_unpacklo_epi8(a, b); }
    static R unpackhi8(R a, R b) { return _mm256_unpackhi_epi8(a, b); }
    static R unpacklo16(R a, R b) { return _mm256_unpacklo_epi16(a, b); }
    static R unpackhi16(R a, R b) { return _mm256_unpackhi_epi16(a, b); }
    static R madd16(R a, R b) { return _mm256_madd_epi16(a, b); }
    static R add32(R a, R b) { return _mm256_add_epi32(a, b); }
    static R swapPairs32(R a) { return _mm256_shuffle_epi32(a, _MM_SHUFFLE(2, 3, 0, 1)); }
    static R mulEven32(R a, R b) { return _mm256_mul_epu32(a, b); }
    static R srli64(R a, int n) { return _mm256_srli_epi64(a, n); }
    static R spreadWord0(R a) { return _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(a, 0), 0); }
    static R add16(R a, R b) { return _mm256_add_epi16(a, b); }
    static R sub16(R a, R b) { return _mm256_sub_epi16(a, b); }
    static R mullo16(R a, R b) { return _mm256_mullo_epi16(a, b); }
    static R mulhi16(R a, R b) { return _mm256_mulhi_epi16(a, b); }
    static R mulhrs16(R a, R b) { return _mm256_mulhrs_epi16(a, b); }
    static R srai16(R a, int n) { return _mm256_srai_epi16(a, n); }
    static R slli16(R a, int n) { return _mm256_slli_epi16(a, n); }
    static R srai32(R a, int n) { return _mm256_srai_epi32(a, n); }
    static R min16(R a, R b) { return _mm256_min_epi16(a, b); }
    static R max16(R a, R b) { return _mm256_max_epi16(a, b); }
    static R packs32(R a, R b) { return _mm256_packs_epi32(a, b); }
    static R packus16(R a, R b) { return _mm256_packus_epi16(a, b); }
    static R select(R mask, R a, R b) { return _mm256_blendv_epi8(b, a, mask); }
};

}  // namespace

void levelRowsAvx2(const LevelPlan& plan, std::uint8_t* p, std::uint32_t width)
{
    levelRows<Avx2>(plan, p, width);
}

}  // namespace tonefast

#pragma GCC pop_options
