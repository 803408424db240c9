// The palette of a PNG output whose input was a palette PNG: the result is written with a
// palette again when it has at most 256 colours (alpha counted), losslessly, the exact
// colours. The input's palette is kept as it was, order and all, where every colour of the
// result is in it; otherwise the result's own colours make one, the translucent ones first
// so that its tRNS stays short.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "cli/Image.h"

namespace cli {

class PngPalette {
public:
    using Colour = std::array<std::uint8_t, 4>;  // red, green, blue, alpha

    // Empty unless `img` came from a palette PNG and its 8-bit RGB or RGBA result fits one.
    static PngPalette of(const Image& img);

    bool empty() const { return colours_.empty(); }
    const std::vector<Colour>& colours() const { return colours_; }
    // The fewest bits per index that address every colour: 1, 2, 4 or 8.
    int bitDepth() const;
    // One row of `width` pixels of `channels` (3 or 4) samples into one index per pixel.
    void indexRow(const std::uint8_t* row, std::uint32_t width, int channels, std::uint8_t* indices) const;

private:
    // Open addressing over packed colours; twice the most entries a palette holds and more.
    static constexpr std::size_t slots = 1024;
    struct Slot {
        std::uint32_t colour = 0;
        std::int16_t index = -1;  // -1: empty
    };
    // The slot of `colour`: where it is, or the empty one where it would go.
    std::size_t find(std::uint32_t colour) const;
    // Adds `colour` with the next index unless present; false when it would be the 257th.
    bool add(std::uint32_t colour);
    void rebuild();

    std::vector<Colour> colours_;
    std::vector<Slot> table_ = std::vector<Slot>(slots);
};

}  // namespace cli
