// The preview's arithmetic, apart from the windows it moves: zoom steps, the zoomed size and
// where the pane goes in the frame. Plain integers, so it is checked without a display.
#pragma once

#include <cstdint>

namespace preview {

constexpr int minimumZoom = 1;
constexpr int maximumZoom = 1000;

// The fixed steps 1, 2, 3, 4, 5, 10, 15, 20, 30, ... 800, 1000; values between steps go to
// the next step in that direction. 1000 stays 1000 going up, 1 stays 1 going down.
int zoomIn(int percent);
int zoomOut(int percent);

// Picture size at a zoom, rounded to the nearest pixel, halves up.
std::int32_t zoomedSize(std::int32_t size, int percent);

// One axis of the pane's placement in the frame's client area [frameLow, frameHigh):
//   zoomed     the pane's new size (W or H);
//   centre     the frame's middle, in the pane's client coordinates before the layout (C);
//   origin     the pane's client origin in the frame's client coordinates (O);
//   paneSize   the pane's size before the layout (Pw or Ph).
// A picture larger than the frame keeps the point under the frame's middle near the middle
// and leaves no gap at either side; a smaller one is centred.
std::int32_t placePane(std::int32_t frameLow, std::int32_t frameHigh, std::int32_t zoomed, std::int32_t centre,
                       std::int32_t origin, std::int32_t paneSize);

// A drag of the picture by delta along one axis, given the pane's edges and the frame's:
// kept whole only while the picture still covers the frame on the side it moves away from,
// otherwise refused (0).
std::int32_t panStep(std::int32_t delta, std::int32_t paneLow, std::int32_t paneHigh, std::int32_t frameLow,
                     std::int32_t frameHigh);

}  // namespace preview
