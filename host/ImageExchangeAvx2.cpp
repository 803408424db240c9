// The AVX2 instantiation of the exchange's vector loops. Only this file is compiled for AVX2
// (the pragma below; the headers it needs come first), and it is reached only when the
// processor and the operating system support AVX2.
#include <cstddef>
#include <cstdint>

#include <immintrin.h>

#include "host/ImageExchange.h"

#pragma GCC push_options
#pragma GCC target("avx2")

#include "simd/SimdAvx2.h"
#include "host/ImageExchangeKernel.h"

namespace exchange {

std::uint32_t toWork8Avx2(std::uint8_t* dst, const std::uint8_t* src, std::uint32_t width, std::uint32_t srcChannels,
                          bool swap, bool fresh) {
    return toWork8<simd::Avx2Lane>(dst, src, width, srcChannels, swap, fresh);
}

std::uint32_t toWork16Avx2(std::uint8_t* dst, const std::uint16_t* src, std::uint32_t width, std::uint32_t srcChannels,
                           bool swap, bool fresh) {
    return toWork16<simd::Avx2Lane>(dst, src, width, srcChannels, swap, fresh);
}

std::uint32_t fromWork8Avx2(std::uint8_t* dst, const std::uint8_t* src, std::uint32_t width, bool swap) {
    return fromWork8<simd::Avx2Lane>(dst, src, width, swap);
}

std::uint32_t fromWork16Avx2(std::uint16_t* dst, const std::uint8_t* src, std::uint32_t width, bool swap) {
    return fromWork16<simd::Avx2Lane>(dst, src, width, swap);
}

}  // namespace exchange

#pragma GCC pop_options
