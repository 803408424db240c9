// What the preview pane shows of a picture: for each pixel of the visible part of the zoomed
// picture, the picture's sample nearest to that pixel's centre, as the stretch the display
// draws with (colour on colour) drops lines rather than blending them. Only the visible part
// is ever made, so the display copy is at most frame-sized whatever the picture and zoom.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/ImageBuffer.h"
#include "ui/PreviewLayout.h"

namespace preview {

struct PreviewSampling {
    // For each column (row) of the visible part, left to right (top to bottom), the picture
    // column (row) it shows.
    std::vector<std::uint32_t> columns;
    std::vector<std::uint32_t> rows;

    // A picture of pictureWidth x pictureHeight drawn over the logical pane; visible is the
    // part to make (inside pane). Empty maps when nothing shows.
    static PreviewSampling make(std::uint32_t pictureWidth, std::uint32_t pictureHeight, const PaneRect& pane,
                                const PaneRect& visible);
};

// Rows [firstRow, endRow) of the visible part from an 8-bit working image (four bytes a pixel,
// blue, green, red and one more, which a 32-bit display bitmap takes as they are) into out,
// whose rows are outStride bytes apart, row 0 first. Rows are independent of each other, so
// any split of the range gives the same bytes.
void sampleRows(const ImageBuffer& image, const PreviewSampling& sampling, std::size_t firstRow, std::size_t endRow,
                std::uint8_t* out, std::size_t outStride);

}  // namespace preview
