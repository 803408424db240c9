/*
 * Smooths rows by scaling each pixel's three samples by the ratio of blurred to limited luminance,
 * with reciprocal tables in place of most divisions. The constructor fills the tables and caps the
 * level at the detected one. smoothRow sends suitable rows through a vector step first, then hands
 * whatever remains to the scalar loop, which follows smoothPixel's arithmetic.
 */
#include "engine/SmoothFast.h"

#include "engine/Reciprocals.h"
#include "engine/SharpenMath.h"
#include "simd/SimdSse2.h"
#include "engine/SmoothFastKernel.h"

namespace smooth {
// Defined in SmoothFastAvx2.cpp.
std::uint32_t smoothPixelsAvx2(std::uint8_t* p, const std::uint8_t* b, std::uint32_t width, std::int32_t amount,
                               std::int32_t threshold, const std::int32_t* g, const std::uint32_t* mul);

// Exact for l below 2^10 and numerators below 2^22 (mul = ceil(2^32 / l) errs by r < l per
// unit, and n * r < 2^32); other values divide.
SmoothTable::SmoothTable(simd::Level level)
    : mul_(kLimit, 0),
      vectorMul_(kVectorLimit, 0),
      level_(static_cast<int>(level) > static_cast<int>(simd::detectedLevel()) ? simd::detectedLevel() : level) {
    for (std::uint64_t l = 1; l < std::uint64_t(kLimit); ++l) mul_[l] = ceilReciprocal(32, l);
    // Scaled by 2^31 rather than 2^32 so that the entry for l = 1 still fits in 32 bits.
    for (std::uint64_t l = 1; l < std::uint64_t(kVectorLimit); ++l)
        vectorMul_[l] = static_cast<std::uint32_t>(ceilReciprocal(31, l));
}

template <bool Full>
void SmoothTable::smoothRowWith(std::uint8_t* p, const std::uint8_t* b, std::uint32_t width, std::uint32_t channels,
                                std::int32_t amount, std::int32_t threshold) const {
    for (std::uint32_t x = 0; x < width; ++x, p += channels, b += 3) {
        const auto [l, yb] = smoothLevels(p, b, threshold);
        // A zero luminance would be a zero divisor, so the pixel stays as it is.
        if (l <= 0) continue;
        const bool fast = l < kLimit && yb >= 0 && yb < 8192;  // then o * yb + l / 2 < 2^22
        const std::uint64_t m = fast ? mul_[std::size_t(l)] : 0;
        for (int c = 0; c < 3; ++c) {
            const std::int32_t o = p[c];
            const std::int32_t n = o * yb + l / 2;
            // With o = 200, yb = 103 and l = 100, n is 20650 and v is 206; amount 50 then stores
            // 203.
            const std::int32_t v = fast ? static_cast<std::int32_t>((std::uint64_t(n) * m) >> 32) : n / l;
            // Amount 100: (100 v + 50) / 100 is v itself (v is never negative).
            p[c] = static_cast<std::uint8_t>(clampByte(Full ? v : (amount * v + (100 - amount) * o + 50) / 100));
        }
    }
}

void SmoothTable::smoothRow(std::uint8_t* p, const std::uint8_t* b, std::uint32_t width, std::uint32_t channels,
                            std::int32_t amount, std::int32_t threshold) const {
    // The vector steps: four-byte pixels, amounts whose blend stays within their bounds.
    if (level_ != simd::Level::Scalar && channels == 4 && amount > 0 && amount <= 30000) {
        // Threshold softening by luminance distance d: limiting keeps d within (255 + 16) >> 5 =
        // 8, so nine entries suffice. Threshold 5 at d = 2 gives 3 * 2 / 5 = 1; distances at or
        // past the threshold stay 0, as in smoothLevels.
        std::int32_t g[9] = {};
        if (threshold > 0)
            for (std::int32_t d = 1; d < 9; ++d)
                if (d < threshold) g[d] = (threshold - d) * d / threshold;
        const std::uint32_t* mul = vectorMul_.data();
        const std::uint32_t done = simd::avx2Built && level_ == simd::Level::Avx2
                                       ? smoothPixelsAvx2(p, b, width, amount, threshold, g, mul)
                                       : smoothPixelsFor<simd::Sse2>(p, b, width, amount, threshold, g, mul);
        // Step past the finished pixels, four bytes each in the row but three in the blurred row,
        // so none is smoothed twice.
        p += std::size_t(done) * 4;
        b += std::size_t(done) * 3;
        width -= done;
    }
    if (amount == 100)
        smoothRowWith<true>(p, b, width, channels, amount, threshold);
    else
        smoothRowWith<false>(p, b, width, channels, amount, threshold);
}

}  // namespace smooth
