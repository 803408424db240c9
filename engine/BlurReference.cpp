/*
 * Builds symmetric integer weights and applies them as a separable weighted mean, first down the
 * columns from src into dst, then along each row of dst in place. Both stages gather their taps in
 * the same accumulator, which divides by the weights it actually received, so a kernel needs no
 * fixed sum. Each stage rounds to bytes, so swapping the stages could change the result.
 */
#include "engine/BlurReference.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>

namespace blur {

namespace {

// e^y from +, -, *, / and an exact power of two, so that the weights do not depend on the
// C library's pow or exp (they differ between the native and the Windows runtimes).
double portableExp(double y) {
    constexpr double ln2Hi = 6.93147180369123816490e-01;  // few bits: n * ln2Hi is exact
    constexpr double ln2Lo = 1.90821492927058770002e-10;
    constexpr double invLn2 = 1.44269504088896338700e+00;
    if (y == 0.0) return 1.0;
    // Here e^y is down to about the smallest positive double; leaving early also keeps n small
    // enough for the cast to int.
    if (y < -745.0) return 0.0;
    const double n = std::floor(y * invLn2 + 0.5);
    const double r = (y - n * ln2Hi) - n * ln2Lo;  // |r| <= ln 2 / 2
    double sum = 1.0;
    // Taylor series up to r^16/16!, evaluated from the innermost term outwards.
    for (int k = 16; k >= 1; --k) sum = 1.0 + sum * r / k;
    return std::ldexp(sum, static_cast<int>(n));
}

// ln(2.302585093)
constexpr double kLnBase = 0.83403244525054172637770435766799533510413269472113;

}  // namespace

BlurKernel makeKernel(double radius) {
    // Negated so that NaN, which fails every comparison, is caught too.
    if (!(radius >= 0.0)) radius = 0.0;
    std::array<std::int32_t, 1000> table{};
    const double b = radius + 0.5;
    for (int i = 1; i <= 501; ++i) {
        const double x = i / b;
        const auto weight = static_cast<std::int32_t>(portableExp(-(x * x) * kLnBase) * 1000.0 + 0.5);
        // The centre is index 500 and i is the distance plus 1. Radius 1 puts 690, 227, 36, 3 at
        // 500 down to 497, then i = 5 gives 0 and ends the loop.
        table[501 - i] = weight;
        if (weight <= 1) break;
    }
    for (int k = 1; k <= 499; ++k) table[500 + k] = table[500 - k];
    std::int32_t half = 0;
    for (int j = 0; j < 500; ++j) {
        if (table[j] != 0) {
            half = 500 - j;
            break;
        }
    }
    // A nonzero table[0] gives 500, but it has no mirror entry and the end iterator would pass the
    // array.
    half = std::min(half, kMaxKernelHalfWidth);
    return BlurKernel(table.begin() + (500 - half), table.begin() + (501 + half));
}

namespace {

// Weighted mean of up to three samples over the taps that lie inside 0..count-1.
struct TapMean {
    // 32 bits suffice for makeKernel's weights: 999 taps * 255 * 1000 is about 255 million.
    std::int32_t sum[3] = {0, 0, 0};
    std::int32_t weights = 0;

    void add(const std::uint8_t* sample, std::int32_t weight) {
        for (int c = 0; c < 3; ++c) sum[c] += sample[c] * weight;
        weights += weight;
    }
    void store(std::uint8_t* out) const {
        for (int c = 0; c < 3; ++c) {
            const std::int32_t v = weights != 0 ? (sum[c] + weights / 2) / weights : 0;
            out[c] = static_cast<std::uint8_t>(std::min(v, 255));
        }
    }
};

}  // namespace

void blurReference(const std::uint8_t* src, std::uint32_t width, std::uint32_t height, std::uint32_t channels,
                   const BlurKernel& kernel, std::uint8_t* dst, const BlurColumnHook& columnDone) {
    const std::size_t rowBytes = std::size_t(width) * 3;
    std::memset(dst, 0, rowBytes * height);
    if (width == 0 || height == 0 || kernel.empty()) return;
    const std::int64_t half = kernelHalfWidth(kernel);
    const std::size_t srcRow = std::size_t(width) * channels;

    for (std::uint32_t x = 0; x < width; ++x) {
        for (std::int64_t y = 0; y < height; ++y) {
            const std::int64_t lo = std::max<std::int64_t>(0, y - half);
            // height is unsigned, so height - 1 relies on the early return for 0.
            const std::int64_t hi = std::min<std::int64_t>(height - 1, y + half);
            TapMean mean;
            for (std::int64_t j = lo; j <= hi; ++j)
                mean.add(src + std::size_t(j) * srcRow + std::size_t(x) * channels, kernel[j - y + half]);
            mean.store(dst + std::size_t(y) * rowBytes + std::size_t(x) * 3);
        }
        // Stopping ends only this stage; the rows are still blurred, with the unreached columns
        // counting as black.
        if (columnDone && columnDone(x) != 0) break;
    }

    auto row = std::make_unique<std::uint8_t[]>(rowBytes);
    for (std::uint32_t y = 0; y < height; ++y) {
        std::uint8_t* out = dst + std::size_t(y) * rowBytes;
        // Later pixels still need the values that out is about to overwrite.
        std::memcpy(row.get(), out, rowBytes);
        for (std::int64_t x = 0; x < width; ++x) {
            const std::int64_t lo = std::max<std::int64_t>(0, x - half);
            const std::int64_t hi = std::min<std::int64_t>(width - 1, x + half);
            TapMean mean;
            for (std::int64_t j = lo; j <= hi; ++j) mean.add(row.get() + std::size_t(j) * 3, kernel[j - x + half]);
            mean.store(out + std::size_t(x) * 3);
        }
    }
}

}  // namespace blur
