// The multiplier of every exact division by multiplication in the fast paths: ceil(2^shift / d).
// With m = ceil(2^shift / d), m d = 2^shift + e with 0 <= e < d, so
// (n m) >> shift = floor(n / d + n e / (d 2^shift)) = floor(n / d) whenever n e < 2^shift;
// each user states the range of n for which that holds.
#pragma once

#include <cstdint>

inline constexpr std::uint64_t ceilReciprocal(std::uint32_t shift, std::uint64_t d) {
    return ((std::uint64_t(1) << shift) + d - 1) / d;
}
