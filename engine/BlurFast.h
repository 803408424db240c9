// The fast blur: the same bytes as blurReference, computed with exact integer vector
// arithmetic (SSE2, or AVX2 where the machine has it), both stages walking memory by rows.
#pragma once

#include <cstdint>
#include <functional>

#include "engine/BlurReference.h"
#include "simd/CpuFeatures.h"

class WorkerPool;

namespace blur {

// Called with each blurred row as soon as it is final (row y of dst); nonzero: the rows
// after it are not needed. With a pool of more than one thread it runs on any of them, for
// the rows of a band in order, and its answer is not asked.
using BlurRowHook = std::function<int(std::uint32_t row, const std::uint8_t* blurred)>;
// Called on the calling thread after the hook of each row, in row order (with a pool, once
// the row's band is done); nonzero: no later row is needed.
using BlurRowCheck = std::function<int(std::uint32_t row)>;

// Same contract as blurReference, including the column hook: it is called for every column in
// order, and when it stops the vertical stage at column c, the columns after c stay 0 before
// the horizontal stage runs. Runs the path of simd::activeLevel(); Scalar is blurReference.
void blurFast(const std::uint8_t* src, std::uint32_t width, std::uint32_t height, std::uint32_t channels,
              const BlurKernel& kernel, std::uint8_t* dst, const BlurColumnHook& columnDone = {},
              const BlurRowHook& rowDone = {}, WorkerPool* pool = nullptr, const BlurRowCheck& rowCheck = {});

// The same on a given path (a level the machine lacks runs the best one it has). With rowDone,
// each row is handed over while it is still in the cache, and dst is only scratch (its
// content afterwards is unspecified; the reference path leaves the blurred image there).
// With a pool the vector paths share the work among its threads: the column hooks and the
// row checks still run on the calling thread in order, and every byte is the same; after a
// stop, rows past the stopping one may have had their hook too.
void blurWithLevel(simd::Level level, const std::uint8_t* src, std::uint32_t width, std::uint32_t height,
                   std::uint32_t channels, const BlurKernel& kernel, std::uint8_t* dst,
                   const BlurColumnHook& columnDone = {}, const BlurRowHook& rowDone = {}, WorkerPool* pool = nullptr,
                   const BlurRowCheck& rowCheck = {});

// False when blurWithLevel at this level, given a row hook, blurs row by row and hands each
// row to the hook without using dst (which may then be null): a short kernel on rows whose
// window fits the cache. The column hooks are then all called before the first row.
bool blurNeedsBuffer(simd::Level level, std::uint32_t width, std::uint32_t height, std::uint32_t channels,
                     const BlurKernel& kernel);

// Rounded division (n + d/2) / d by multiplication: q = (n * mul) >> shift, exact for every
// n below 256 * d (a weighted mean of 8-bit samples plus half the weights) when
// mul = ceil(2^shift / d) and 256 * d^2 <= 2^shift: with mul * d = 2^shift + e, 0 <= e < d,
// n * mul / 2^shift = n / d + n * e / (d * 2^shift) and n * e < 2^shift keeps the floor.
struct Reciprocal {
    std::uint32_t mul = 0;
    std::uint32_t shift = 32;  // always 32 or more: the vector code takes the high half
};

// A single-precision c with floor(n * c) = floor(n / divisor) for every n below 256 * divisor
// (the rounded means of 8-bit samples), checked, or 0 when no such c was found or n could
// leave the exact integers of a float. Cheaper in vector lanes than the 64-bit products.
float floatReciprocal(std::uint32_t divisor);

// One shift for a set of divisors in [dMin, dMax] (so that vector lanes can share it);
// false when no shift serves all of them with a 32-bit multiplier.
bool commonShift(std::uint32_t dMin, std::uint32_t dMax, std::uint32_t& shift);
Reciprocal reciprocal(std::uint32_t divisor, std::uint32_t shift);
inline std::uint32_t divideBy(std::uint32_t n, const Reciprocal& r) {
    return static_cast<std::uint32_t>((std::uint64_t(n) * r.mul) >> r.shift);
}

}  // namespace blur
