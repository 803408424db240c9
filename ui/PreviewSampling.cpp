/*
 * Turns a placed pane into a display copy in two stages. PreviewSampling::make works out one index
 * map for the columns and one for the rows, and sampleRows then copies whole pixels through them
 * without further arithmetic on the zoom. The maps hold good only for the picture size and the
 * pane they were made from.
 */
#include "ui/PreviewSampling.h"

#include <algorithm>
#include <cstring>

namespace preview {

namespace {

// The picture sample under the centre of each pixel [first, end) of an axis of zoomed
// pixels, exactly in integers: (2 p + 1) size / (2 zoomed).
std::vector<std::uint32_t> axisMap(std::uint32_t size, std::int32_t zoomed, std::int32_t first, std::int32_t end) {
    std::vector<std::uint32_t> map;
    if (size == 0 || zoomed <= 0 || end <= first) return map;
    map.reserve(std::size_t(end - first));
    for (std::int32_t p = first; p < end; ++p) {
        // Size 4 zoomed to 8: p = 3 gives 7 * 4 / 16 = 1. The product needs 64 bits, since 30000
        // pixels at 300000 reach about 18 thousand million.
        const std::int64_t at = (2 * std::int64_t(p) + 1) * size / (2 * std::int64_t(zoomed));
        map.push_back(std::uint32_t(std::clamp<std::int64_t>(at, 0, std::int64_t(size) - 1)));
    }
    return map;
}

}  // namespace

PreviewSampling PreviewSampling::make(std::uint32_t pictureWidth, std::uint32_t pictureHeight, const PaneRect& pane,
                                      const PaneRect& visible) {
    PreviewSampling s;
    if (visible.empty() || pane.empty()) return s;
    // Frame coordinates become pane pixels: pane.left -100 and visible.left 0 start the map at
    // 100.
    s.columns = axisMap(pictureWidth, pane.width(), visible.left - pane.left, visible.right - pane.left);
    s.rows = axisMap(pictureHeight, pane.height(), visible.top - pane.top, visible.bottom - pane.top);
    if (s.columns.empty() || s.rows.empty()) s = {};
    return s;
}

void sampleRows(const ImageBuffer& image, const PreviewSampling& sampling, std::size_t firstRow, std::size_t endRow,
                std::uint8_t* out, std::size_t outStride) {
    if (!image.data || image.channels != 4 || image.bitsPerSample != 8 || !out) return;
    endRow = std::min(endRow, sampling.rows.size());
    const std::size_t stride = image.rowSamples();
    for (std::size_t r = firstRow; r < endRow; ++r) {
        const std::uint8_t* source = image.bytes() + std::size_t(sampling.rows[r]) * stride;
        // Counted from row 0 of the visible part, not from firstRow, so callers sharing out the
        // rows all pass the same out.
        std::uint8_t* line = out + r * outStride;
        for (const std::uint32_t column : sampling.columns) {
            std::memcpy(line, source + std::size_t(column) * 4, 4);
            line += 4;
        }
    }
}

}  // namespace preview
