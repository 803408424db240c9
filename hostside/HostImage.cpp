/*
 * Reads and writes single samples in place, throwing rather than touching bytes past the buffer's
 * end.
 */
#include "hostside/HostImage.h"

#include <cstring>
#include <stdexcept>

namespace hostside {

std::uint32_t HostImage::sample(const std::vector<std::uint8_t>& buffer, ps::int32 x, ps::int32 y, int plane) const {
    const std::size_t at = offset(x, y, plane);
    if (bits == 8) return buffer.at(at);
    std::uint16_t v;
    if (at + 2 > buffer.size()) throw std::out_of_range("sample outside the image");
    // memcpy because a byte buffer may not be read through a uint16_t pointer; the bytes are in
    // the machine's order.
    std::memcpy(&v, buffer.data() + at, 2);
    return v;
}

void HostImage::setSample(std::vector<std::uint8_t>& buffer, ps::int32 x, ps::int32 y, int plane,
                          std::uint32_t value) const {
    const std::size_t at = offset(x, y, plane);
    if (bits == 8) {
        // Keeps the low 8 bits: 256 is stored as 0.
        buffer.at(at) = std::uint8_t(value);
        return;
    }
    std::uint16_t v = std::uint16_t(value);
    if (at + 2 > buffer.size()) throw std::out_of_range("sample outside the image");
    std::memcpy(buffer.data() + at, &v, 2);
}

}  // namespace hostside
