// The instruction-set levels this machine can run, lowest first: every fast path is compared
// with the straightforward one at each of them.
#pragma once

#include <vector>

#include "simd/CpuFeatures.h"

namespace support {

inline std::vector<simd::Level> levelsHere() {
    std::vector<simd::Level> levels{simd::Level::Scalar};
    if (static_cast<int>(simd::detectedLevel()) >= static_cast<int>(simd::Level::Sse2))
        levels.push_back(simd::Level::Sse2);
    if (simd::detectedLevel() == simd::Level::Avx2) levels.push_back(simd::Level::Avx2);
    return levels;
}

}  // namespace support
