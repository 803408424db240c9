/*
 * Collects the distinct colours of an image in a hash table and turns rows of pixels into indices
 * through the same table. of() feeds the pixels to add() and gives up at the 257th colour. It then
 * settles the order of the list and calls rebuild(), because the indices stored while collecting
 * no longer match that order. indexRow() only reads the rebuilt table.
 */
#include "cli/PngPalette.h"

#include <algorithm>

namespace cli {

namespace {

// Red ends in the high byte. Three-channel pixels get alpha 255, so they equal opaque palette
// entries.
std::uint32_t pack(const std::uint8_t* px, int channels) {
    return std::uint32_t(px[0]) << 24 | std::uint32_t(px[1]) << 16 | std::uint32_t(px[2]) << 8 |
           (channels == 4 ? px[3] : 255u);
}

std::uint32_t pack(const PngPalette::Colour& c) { return pack(c.data(), 4); }

}  // namespace

std::size_t PngPalette::find(std::uint32_t colour) const {
    // The product wraps at 32 bits and the shift leaves 0 to 1023, which is why slots must stay
    // 1024.
    std::size_t at = (colour * 2654435761u) >> 22;  // the top 10 bits of a multiplicative hash
    while (table_[at].index >= 0 && table_[at].colour != colour) at = (at + 1) % slots;
    return at;
}

bool PngPalette::add(std::uint32_t colour) {
    const std::size_t at = find(colour);
    if (table_[at].index >= 0) return true;
    // Tested after the lookup, so a full palette still accepts colours it holds.
    if (colours_.size() == 256) return false;
    table_[at] = {colour, std::int16_t(colours_.size())};
    colours_.push_back(
        {std::uint8_t(colour >> 24), std::uint8_t(colour >> 16), std::uint8_t(colour >> 8), std::uint8_t(colour)});
    return true;
}

void PngPalette::rebuild() {
    std::vector<Colour> colours;
    colours.swap(colours_);
    table_.assign(slots, Slot{});
    for (const Colour& c : colours) {
        const std::size_t at = find(pack(c));
        // A colour twice in an input's palette: the first entry takes its pixels, the
        // second keeps its place.
        if (table_[at].index < 0) table_[at] = {pack(c), std::int16_t(colours_.size())};
        colours_.push_back(c);
    }
}

PngPalette PngPalette::of(const Image& img) {
    PngPalette p;
    if (img.hints.pngPalette.empty() || img.bits != 8 || img.channels < 3) return p;
    const std::size_t pixels = std::size_t(img.width) * img.height;
    const int ch = img.channels;
    for (std::size_t i = 0; i < pixels; ++i)
        if (!p.add(pack(img.samples8.data() + i * std::size_t(ch), ch))) return PngPalette{};
    // Without alpha every colour of the result is opaque, and so must the palette's be.
    const auto inInput = [&](const Colour& c) {
        return std::any_of(img.hints.pngPalette.begin(), img.hints.pngPalette.end(),
                           [&](const Colour& e) { return e == c; });
    };
    if (std::all_of(p.colours_.begin(), p.colours_.end(), inInput)) {
        p.colours_ = img.hints.pngPalette;
    } else {
        // Stable, so each group keeps its order of first appearance.
        std::stable_partition(p.colours_.begin(), p.colours_.end(), [](const Colour& c) { return c[3] != 255; });
    }
    p.rebuild();
    return p;
}

int PngPalette::bitDepth() const {
    const std::size_t n = colours_.size();
    // For example, 5 colours take 4 bits and 17 take 8.
    return n <= 2 ? 1 : n <= 4 ? 2 : n <= 16 ? 4 : 8;
}

// The pixels must be ones of() has seen: a colour not in the table would yield index -1, stored as
// 255.
void PngPalette::indexRow(const std::uint8_t* row, std::uint32_t width, int channels, std::uint8_t* indices) const {
    for (std::uint32_t x = 0; x < width; ++x)
        indices[x] = std::uint8_t(table_[find(pack(row + std::size_t(x) * std::size_t(channels), channels))].index);
}

}  // namespace cli
