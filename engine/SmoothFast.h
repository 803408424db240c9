// Faster rows for the smoothing pass, giving the bytes of smooth::smoothRow (SharpenMath.h):
// the division by the limited luminance done by reciprocals, several pixels at a time on the
// vector levels (SmoothFastKernel.h, written once for SSE2 and AVX2).
#pragma once

#include <cstdint>
#include <vector>

#include "simd/CpuFeatures.h"

namespace smooth {

// The level is taken when the table is made (a level the machine lacks is not taken;
// Scalar: one pixel at a time by reciprocals).
class SmoothTable {
public:
    explicit SmoothTable(simd::Level level = simd::activeLevel());
    void smoothRow(std::uint8_t* row, const std::uint8_t* blurred, std::uint32_t width, std::uint32_t channels,
                   std::int32_t amount, std::int32_t threshold) const;

private:
    template <bool Full>
    void smoothRowWith(std::uint8_t* row, const std::uint8_t* blurred, std::uint32_t width, std::uint32_t channels,
                       std::int32_t amount, std::int32_t threshold) const;

    std::vector<std::uint64_t> mul_;  // ceil(2^32 / l) for l 1..kLimit - 1
    static constexpr std::int32_t kLimit = 1024;
    // ceil(2^31 / l) for the limited luminance l of the vector steps, 0..kVectorLimit - 1
    // (0 at l = 0, whose pixels stay as they are).
    std::vector<std::uint32_t> vectorMul_;
    static constexpr std::int32_t kVectorLimit = 264;
    simd::Level level_;
};

}  // namespace smooth
