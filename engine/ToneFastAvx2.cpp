// The AVX2 instantiation of the tone stage's vector loops. Only this file is compiled for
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

#include "simd/SimdAvx2.h"
#include "engine/ToneFastKernel.h"

namespace tone {

void levelRowsAvx2(const LevelPlan& plan, std::uint8_t* p, std::uint32_t width) {
    levelRows<simd::Avx2>(plan, p, width);
}

void monoRowsAvx2(const MonoPlan& plan, MonoChunk& c, std::uint8_t* p, std::uint32_t count, std::uint32_t channels,
                  bool store) {
    monoRows<simd::Avx2>(plan, c, p, count, channels, store);
}

}  // namespace tone

#pragma GCC pop_options
