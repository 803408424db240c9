// The AVX2 instantiation of smoothing's vector step (eight pixels at a time). Only this file
// is compiled for AVX2 (the pragma below; the headers it needs come first), and it is reached
// only when the processor and the operating system support AVX2.
#include <cstddef>
#include <cstdint>

#include <immintrin.h>

#include "engine/Reciprocals.h"

#pragma GCC push_options
#pragma GCC target("avx2")

#include "simd/SimdAvx2.h"
#include "engine/SmoothFastKernel.h"

namespace smooth {

std::uint32_t smoothPixelsAvx2(std::uint8_t* p, const std::uint8_t* b, std::uint32_t width, std::int32_t amount,
                               std::int32_t threshold, const std::int32_t* g, const std::uint32_t* mul) {
    return smoothPixelsFor<simd::Avx2>(p, b, width, amount, threshold, g, mul);
}

}  // namespace smooth

#pragma GCC pop_options
