// The document a session hands the module: the image it reads and the buffer it writes,
// interleaved samples (red first) of one depth, rows without padding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/HostApi.h"

namespace hostside {

struct HostImage {
    ps::int32 width = 0, height = 0;
    ps::int16 planes = 3;
    int bits = 8;  // 8, or 16 with samples in the host's range 0..32768
    std::vector<std::uint8_t> input, output;

    std::size_t sampleBytes() const { return std::size_t(bits / 8); }
    std::size_t rowBytes() const { return std::size_t(width) * std::size_t(planes) * sampleBytes(); }
    std::size_t bytes() const { return rowBytes() * std::size_t(height); }
    // Where sample `plane` of pixel (x, y) starts in either buffer.
    std::size_t offset(ps::int32 x, ps::int32 y, int plane) const {
        return ((std::size_t(y) * std::size_t(width) + std::size_t(x)) * std::size_t(planes) + std::size_t(plane)) *
               sampleBytes();
    }
    // One sample of either buffer; std::out_of_range outside it.
    std::uint32_t sample(const std::vector<std::uint8_t>& buffer, ps::int32 x, ps::int32 y, int plane) const;
    void setSample(std::vector<std::uint8_t>& buffer, ps::int32 x, ps::int32 y, int plane, std::uint32_t value) const;
};

}  // namespace hostside
