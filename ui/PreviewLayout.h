// Where the whole zoomed picture lies against the preview frame. This logical pane follows
// the zoom steps, layout and panning rules in plain integers at any size; the pane window the
// dialog makes is only the part of it the frame shows, since no window may be wider or
// higher than 32767 pixels (a picture of 30000 pixels at 1000 % is 300000 wide).
#pragma once

#include <algorithm>
#include <cstdint>

namespace preview {

struct PaneRect {
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;
    std::int32_t width() const { return right - left; }
    std::int32_t height() const { return bottom - top; }
    bool empty() const { return right <= left || bottom <= top; }
};

class PreviewLayout {
public:
    // The pane as the dialog creates it: at the frame's origin, as large as the frame's
    // client area.
    void reset(std::int32_t frameWidth, std::int32_t frameHeight);
    // The picture zoomed to zoomedWidth x zoomedHeight, keeping the point under the frame's
    // middle near the middle (placePane on each axis, from where the pane is now).
    void layout(std::int32_t zoomedWidth, std::int32_t zoomedHeight);
    // A drag by (dx, dy) on the screen: each axis is kept whole or refused (panStep); false
    // when both are refused and nothing moved.
    bool pan(std::int32_t dx, std::int32_t dy);

    // The logical pane in the frame's client coordinates.
    const PaneRect& pane() const { return pane_; }
    // The part of it the frame shows (empty when nothing is).
    PaneRect visible() const {
        return {std::max(pane_.left, 0), std::max(pane_.top, 0), std::min(pane_.right, frameWidth_),
                std::min(pane_.bottom, frameHeight_)};
    }
    // The whole picture lies inside the frame: nothing to pan, the arrow cursor.
    bool insideFrame() const {
        return pane_.left >= 0 && pane_.top >= 0 && pane_.right <= frameWidth_ && pane_.bottom <= frameHeight_;
    }
    std::int32_t frameWidth() const { return frameWidth_; }
    std::int32_t frameHeight() const { return frameHeight_; }

private:
    std::int32_t frameWidth_ = 0, frameHeight_ = 0;
    PaneRect pane_;
};

}  // namespace preview
