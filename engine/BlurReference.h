// The integer blur shared by the sharpening and smoothing passes: the kernel for a radius and
// the straightforward separable blur that defines the result any faster blur must match.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace blur {

// Weights k[0] .. k[2K], centre at k[K]; the size is always odd.
using BlurKernel = std::vector<std::int32_t>;

// Half-width the kernel table can hold; wider kernels are cut to it.
inline constexpr std::int32_t kMaxKernelHalfWidth = 499;

// Weight of tap distance t: round(1000 * 2.302585093^-(((t + 1) / (radius + 0.5))^2)), taps
// up to the first weight of 1 or less, trailing zeros dropped. The power is computed with
// basic arithmetic only, so every build gives the same weights. A negative or NaN radius
// counts as 0; a radius so large that K would pass 499 (about 178 and more) is cut at 499.
BlurKernel makeKernel(double radius);

inline std::int32_t kernelHalfWidth(const BlurKernel& kernel) { return static_cast<std::int32_t>(kernel.size() / 2); }

// Called after each column of the vertical stage; nonzero stops that stage.
using BlurColumnHook = std::function<int(std::uint32_t column)>;

// Blurs samples 0..2 of every pixel of src (channels bytes per pixel, rows packed) into dst
// (3 bytes per pixel, rows packed). Vertical stage column by column, then horizontal stage
// for every row. Near the borders only taps inside the image count and the mean is taken
// over their weights. Columns the vertical stage did not reach (stopped) stay 0.
void blurReference(const std::uint8_t* src, std::uint32_t width, std::uint32_t height, std::uint32_t channels,
                   const BlurKernel& kernel, std::uint8_t* dst, const BlurColumnHook& columnDone = {});

}  // namespace blur
