// The AVX2 instantiation of the fast blur's stages. Only this file is compiled for AVX2
// (by the pragma below; the standard and intrinsic headers come before it, so only this
// file's own internal functions get the target), and it is reached
// only when the processor and the operating system support AVX2.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <immintrin.h>

#pragma GCC push_options
#pragma GCC target("avx2")

#include "engine/BlurFastKernel.h"
#include "simd/SimdAvx2.h"

namespace blur {
namespace {

#if defined(__x86_64__)
constexpr int kUnroll = 2;
#else
constexpr int kUnroll = 1;
#endif

}  // namespace

void runAvx2(const Plan& plan) { runStages<simd::Avx2, kUnroll>(plan); }

}  // namespace blur

#pragma GCC pop_options
