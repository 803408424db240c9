/*
 * Does the preview's arithmetic without touching a window: the zoom steps, the zoomed size, and
 * where the pane lies and how far it may be dragged along one axis. Callers apply the last two to
 * each axis separately.
 */
#include "ui/PreviewGeometry.h"

#include <cmath>

namespace preview {

// Goes to the next multiple of the band's step, so an odd value falls into line: 37 gives 40, 100
// gives 150. From 1000 on it stays put.
int zoomIn(int v) {
    if (v < 5) return v + 1;
    if (v < 20) return (v / 5 + 1) * 5;
    if (v < 60) return (v / 10 + 1) * 10;
    if (v < 100) return (v / 20 + 1) * 20;
    if (v < 200) return (v / 50 + 1) * 50;
    if (v < 400) return (v / 100 + 1) * 100;
    if (v < 1000) return (v / 200 + 1) * 200;
    return v;
}

int zoomOut(int v) {
    if (v <= 1) return v;
    if (v <= 5) return v - 1;
    // Rounds up to a multiple, then takes one step off, so 37 gives 30 and 20 gives 15.
    if (v <= 20) return ((v + 4) / 5) * 5 - 5;
    if (v <= 60) return ((v + 9) / 10) * 10 - 10;
    if (v <= 100) return ((v + 19) / 20) * 20 - 20;
    if (v <= 200) return ((v + 49) / 50) * 50 - 50;
    if (v <= 400) return ((v + 99) / 100) * 100 - 100;
    return ((v + 199) / 200) * 200 - 200;
}

std::int32_t zoomedSize(std::int32_t size, int percent) {
    // Adding 50 rounds halves up: 3 pixels at 50% give 2. The product is 64-bit because a large
    // picture times the percentage can exceed 32.
    return std::int32_t((std::int64_t(size) * percent + 50) / 100);
}

std::int32_t placePane(std::int32_t frameLow, std::int32_t frameHigh, std::int32_t zoomed, std::int32_t centre,
                       std::int32_t origin, std::int32_t paneSize) {
    if (frameHigh - frameLow >= zoomed) return (frameHigh - frameLow - zoomed) / 2;
    // The pane is as large as the frame or larger whenever the picture is; an empty pane
    // (a picture zoomed to nothing) would divide by zero, so it counts as one pixel.
    const double size = paneSize > 0 ? double(paneSize) : 1.0;
    // Scales the point at centre and shifts it back: frame 0 to 400, zoomed 800, centre 200, pane
    // 400 and origin 0 give -200.5, cut to -200.
    const double position = double(centre) - (double(zoomed) * centre + size) / size + 0.5;
    std::int32_t x = std::int32_t(std::trunc(position)) + origin;
    if (x > frameLow) x = 0;
    if (x + zoomed < frameHigh) x = frameHigh - zoomed;
    return x;
}

std::int32_t panStep(std::int32_t delta, std::int32_t paneLow, std::int32_t paneHigh, std::int32_t frameLow,
                     std::int32_t frameHigh) {
    // A step is taken whole or not at all: with paneLow -30 and frameLow 0, 20 is allowed but 30
    // gives 0.
    if (delta > 0 && paneLow + delta < frameLow) return delta;
    if (delta < 0 && paneHigh + delta > frameHigh) return delta;
    return 0;
}

}  // namespace preview
