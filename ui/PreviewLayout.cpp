/*
 * Keeps one rectangle, pane_, and derives each new placement from the one before it, so the result
 * depends on the order of calls: reset first gives the frame's size, then layout and pan move the
 * pane on from where it lies.
 */
#include "ui/PreviewLayout.h"

#include "ui/PreviewGeometry.h"

namespace preview {

void PreviewLayout::reset(std::int32_t frameWidth, std::int32_t frameHeight) {
    frameWidth_ = frameWidth;
    frameHeight_ = frameHeight;
    pane_ = {0, 0, frameWidth, frameHeight};
}

void PreviewLayout::layout(std::int32_t zoomedWidth, std::int32_t zoomedHeight) {
    // The frame's middle in the pane's coordinates as it lies now.
    const std::int32_t centreX = frameWidth_ / 2 - pane_.left;
    const std::int32_t centreY = frameHeight_ / 2 - pane_.top;
    // Both axes still read the old pane_; with a frame 800 wide and left at -100, centreX is 400 +
    // 100 = 500.
    const std::int32_t x = placePane(0, frameWidth_, zoomedWidth, centreX, pane_.left, pane_.width());
    const std::int32_t y = placePane(0, frameHeight_, zoomedHeight, centreY, pane_.top, pane_.height());
    pane_ = {x, y, x + zoomedWidth, y + zoomedHeight};
}

bool PreviewLayout::pan(std::int32_t dx, std::int32_t dy) {
    const std::int32_t keptX = panStep(dx, pane_.left, pane_.right, 0, frameWidth_);
    const std::int32_t keptY = panStep(dy, pane_.top, pane_.bottom, 0, frameHeight_);
    if (keptX == 0 && keptY == 0) return false;
    pane_ = {pane_.left + keptX, pane_.top + keptY, pane_.right + keptX, pane_.bottom + keptY};
    return true;
}

}  // namespace preview
