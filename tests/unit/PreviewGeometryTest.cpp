// The preview's arithmetic: zoom steps, zoomed sizes, where the pane goes and which drags
// are taken.
#include <gtest/gtest.h>

#include <vector>

#include "ui/PreviewGeometry.h"

namespace {

using namespace preview;

TEST(PreviewZoom, StepsWalkTheFixedSequenceBothWays) {
    const std::vector<int> steps{1,  2,  3,   4,   5,   10,  15,  20,  30,  40,  50,
                                 60, 80, 100, 150, 200, 300, 400, 600, 800, 1000};
    for (std::size_t i = 0; i + 1 < steps.size(); ++i) {
        EXPECT_EQ(zoomIn(steps[i]), steps[i + 1]) << steps[i];
        EXPECT_EQ(zoomOut(steps[i + 1]), steps[i]) << steps[i + 1];
    }
    EXPECT_EQ(zoomIn(1000), 1000);
    EXPECT_EQ(zoomOut(1), 1);
}

TEST(PreviewZoom, ValuesBetweenStepsGoToTheNextStep) {
    struct Case {
        int value, in, out;
    } cases[] = {{7, 10, 5},      {19, 20, 15},    {21, 30, 20},    {59, 60, 50},    {61, 80, 60},    {99, 100, 80},
                 {101, 150, 100}, {199, 200, 150}, {201, 300, 200}, {399, 400, 300}, {401, 600, 400}, {999, 1000, 800}};
    for (const auto& c : cases) {
        EXPECT_EQ(zoomIn(c.value), c.in) << c.value;
        EXPECT_EQ(zoomOut(c.value), c.out) << c.value;
    }
}

TEST(PreviewZoom, ZoomedSizeRoundsHalvesUp) {
    EXPECT_EQ(zoomedSize(333, 15), 50);  // 49.95
    EXPECT_EQ(zoomedSize(10, 15), 2);    // 1.5
    EXPECT_EQ(zoomedSize(300, 1000), 3000);
    EXPECT_EQ(zoomedSize(6, 1), 0);
    EXPECT_EQ(zoomedSize(32767, 1000), 327670);  // no overflow on the way
}

// Frame client area 526 x 467, as the dialog makes it.
TEST(PreviewLayout, SmallPicturesAreCentred) {
    EXPECT_EQ(placePane(0, 526, 300, 263, 0, 526), 113);
    EXPECT_EQ(placePane(0, 467, 200, 233, 0, 467), 133);
    EXPECT_EQ(placePane(0, 526, 526, 263, 0, 526), 0);  // exactly as wide: centred, not panned
}

TEST(PreviewLayout, LargePicturesFollowTheFormulaAndLeaveNoGap) {
    // Right after opening: the pane fills the frame; a 1000-pixel row lands with its middle
    // at the frame's middle.
    EXPECT_EQ(placePane(0, 526, 1000, 263, 0, 526), -237);
    // A position that would leave a gap at the left is pulled to 0 ...
    EXPECT_EQ(placePane(0, 526, 600, 263, 200, 526), 0);
    // ... and one with a gap at the right to the frame's edge.
    EXPECT_EQ(placePane(0, 526, 2400, 2990, -2474, 3000), 526 - 2400);
    // Zooming out from 1000 % with the picture dragged to its bottom-right corner.
    const int w = zoomedSize(300, 800), x = placePane(0, 526, w, 2737, -2474, 3000);
    EXPECT_EQ(x + w, 526);
    // A pane of no width (a picture zoomed to nothing) does not divide by zero.
    EXPECT_EQ(placePane(0, 526, 600, 263, 0, 0), 526 - 600);
}

TEST(PreviewPan, AMoveThatWouldShowAnEdgeIsRefusedWhole) {
    // Pane 0..3000 over frame 0..526 (left edges together).
    EXPECT_EQ(panStep(10, 0, 3000, 0, 526), 0);  // would open a gap at the left
    EXPECT_EQ(panStep(-10, 0, 3000, 0, 526), -10);
    EXPECT_EQ(panStep(-2474, 0, 3000, 0, 526), 0);  // right edge would land on the frame's
    EXPECT_EQ(panStep(-2473, 0, 3000, 0, 526), -2473);
    EXPECT_EQ(panStep(5, -100, 2900, 0, 526), 5);
    EXPECT_EQ(panStep(100, -100, 2900, 0, 526), 0);  // not shortened to 99
    EXPECT_EQ(panStep(0, -100, 2900, 0, 526), 0);
    // A picture no larger than the frame never moves.
    EXPECT_EQ(panStep(3, 113, 413, 0, 526), 0);
    EXPECT_EQ(panStep(-3, 113, 413, 0, 526), 0);
}

}  // namespace
