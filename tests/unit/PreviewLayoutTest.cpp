// The preview's logical pane on pictures far larger than any window can be: every zoom step
// with a drag at each, against the layout formulas worked through on the whole picture, and
// which samples the visible part shows.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "ui/PreviewGeometry.h"
#include "ui/PreviewLayout.h"
#include "ui/PreviewSampling.h"

namespace {

using namespace preview;

constexpr std::int32_t frameW = 526, frameH = 467;  // the frame's client area

// The layout as the formulas state it, for a pane that may be of any size: position from
// the frame's middle in the old pane's coordinates, no gap at either side, centred when the
// picture fits.
struct FormulaPane {
    std::int64_t x = 0, y = 0, w = frameW, h = frameH;

    static std::int64_t axis(std::int64_t frame, std::int64_t zoomed, std::int64_t origin, std::int64_t size) {
        if (frame >= zoomed) return (frame - zoomed) / 2;
        const double c = double(frame / 2 - origin);
        const double p = size > 0 ? double(size) : 1.0;
        std::int64_t at = std::int64_t(std::trunc(c - (double(zoomed) * c + p) / p + 0.5)) + origin;
        if (at > 0) at = 0;
        if (at + zoomed < frame) at = frame - zoomed;
        return at;
    }
    void layout(std::int64_t zw, std::int64_t zh) {
        x = axis(frameW, zw, x, w);
        y = axis(frameH, zh, y, h);
        w = zw;
        h = zh;
    }
    // A move is kept only while the picture still covers the frame on the side it leaves.
    void pan(std::int64_t dx, std::int64_t dy) {
        const bool keepX = (dx > 0 && x + dx < 0) || (dx < 0 && x + w + dx > frameW);
        const bool keepY = (dy > 0 && y + dy < 0) || (dy < 0 && y + h + dy > frameH);
        if (keepX) x += dx;
        if (keepY) y += dy;
    }
};

// The picture column (row) under the frame's middle.
double pictureAtMiddle(std::int64_t origin, std::int64_t zoomed, std::int64_t frame, std::int64_t size) {
    return double(frame / 2 - origin) * double(size) / double(zoomed);
}

void expectSame(const PreviewLayout& layout, const FormulaPane& f, const char* what) {
    EXPECT_EQ(layout.pane().left, f.x) << what;
    EXPECT_EQ(layout.pane().top, f.y) << what;
    EXPECT_EQ(layout.pane().width(), f.w) << what;
    EXPECT_EQ(layout.pane().height(), f.h) << what;
}

const std::vector<int> zoomSteps{1,  2,  3,   4,   5,   10,  15,  20,  30,  40,  50,
                                 60, 80, 100, 150, 200, 300, 400, 600, 800, 1000};

TEST(PreviewLayout, RightAfterOpeningALargePictureHasItsMiddleAtTheFrameMiddle) {
    PreviewLayout layout;
    layout.reset(frameW, frameH);
    layout.layout(6000, 4000);
    // 263 - (6000 x 263 + 526) / 526 + 0.5 = -2737.5; 233 - (4000 x 233 + 467) / 467 + 0.5.
    EXPECT_EQ(layout.pane().left, -2737);
    EXPECT_EQ(layout.pane().top, -1763);
    EXPECT_EQ(layout.visible().left, 0);
    EXPECT_EQ(layout.visible().right, frameW);
    EXPECT_FALSE(layout.insideFrame());
}

// Every zoom step up to 1000 % and back, with a drag after each, on the sizes where a window
// the picture's size could not exist.
TEST(PreviewLayout, EveryZoomStepWithAPanFollowsTheFormulasOnHugePictures) {
    struct Size {
        std::int32_t w, h;
    } sizes[] = {{6000, 4000}, {30000, 1000}};
    for (const Size size : sizes) {
        PreviewLayout layout;
        layout.reset(frameW, frameH);
        FormulaPane f;
        int zoom = 100;
        layout.layout(zoomedSize(size.w, zoom), zoomedSize(size.h, zoom));
        f.layout(zoomedSize(size.w, zoom), zoomedSize(size.h, zoom));
        expectSame(layout, f, "opened");
        std::vector<int> walk(zoomSteps.begin() + 14, zoomSteps.end());          // 150 .. 1000
        walk.insert(walk.end(), zoomSteps.rbegin() + 1, zoomSteps.rend());       // 800 .. 1
        walk.insert(walk.end(), zoomSteps.begin() + 1, zoomSteps.begin() + 14);  // 2 .. 100
        for (const int next : walk) {
            SCOPED_TRACE(testing::Message() << size.w << " x " << size.h << " " << zoom << " % -> " << next << " %");
            ASSERT_EQ(next, next > zoom ? zoomIn(zoom) : zoomOut(zoom));
            const std::int32_t zw = zoomedSize(size.w, next), zh = zoomedSize(size.h, next);
            const double middleX = pictureAtMiddle(layout.pane().left, layout.pane().width(), frameW, size.w);
            zoom = next;
            layout.layout(zw, zh);
            f.layout(zw, zh);
            expectSame(layout, f, "zoomed");
            // The point under the middle stays there (within a pixel of either scale), unless
            // a gap had to be closed or the picture fits and is centred.
            const PaneRect& p = layout.pane();
            if (p.width() > frameW && p.left < 0 && p.right > frameW) {
                const double after = pictureAtMiddle(p.left, p.width(), frameW, size.w);
                const double pixel = double(size.w) / p.width();
                EXPECT_NEAR(after, middleX, 1.0 + 2 * pixel + double(size.w) / frameW);
            }
            // The part the pane window shows never exceeds the frame, and covers it wherever
            // the picture is.
            const PaneRect v = layout.visible();
            EXPECT_LE(v.width(), frameW);
            EXPECT_LE(v.height(), frameH);
            if (zw >= frameW) EXPECT_EQ(v.width(), frameW);
            if (zh >= frameH) EXPECT_EQ(v.height(), frameH);
            if (zw < frameW) EXPECT_EQ(v.left, (frameW - zw) / 2);

            // A drag, one that runs past the edge (refused whole), and the way back.
            for (const auto d : {std::pair{-137, 59}, std::pair{-5000000, -5000000}, std::pair{211, -23}}) {
                const bool moved = layout.pan(d.first, d.second);
                const FormulaPane before = f;
                f.pan(d.first, d.second);
                EXPECT_EQ(moved, before.x != f.x || before.y != f.y);
                expectSame(layout, f, "panned");
                EXPECT_EQ(layout.insideFrame(), f.x >= 0 && f.y >= 0 && f.x + f.w <= frameW && f.y + f.h <= frameH);
            }
        }
        EXPECT_EQ(zoom, 100);
    }
}

TEST(PreviewLayout, AtTheLargestZoomThePaneIsTenTimesThePicture) {
    PreviewLayout layout;
    layout.reset(frameW, frameH);
    for (int zoom = 100; zoom < 1000; zoom = zoomIn(zoom)) layout.layout(zoomedSize(30000, zoomIn(zoom)), 10000);
    EXPECT_EQ(layout.pane().width(), 300000);
    EXPECT_LT(layout.pane().left, -32768) << "beyond what a window position can hold";
    EXPECT_GT(layout.pane().right, frameW);
    // Dragged to the right-hand end, the last columns of the picture show.
    while (layout.pan(-400, 0)) {
    }
    EXPECT_GT(layout.pane().right, frameW);
    EXPECT_LE(layout.pane().right, frameW + 400);
    const PreviewSampling s = PreviewSampling::make(30000, 1000, layout.pane(), layout.visible());
    ASSERT_EQ(s.columns.size(), std::size_t(frameW));
    EXPECT_GE(s.columns.back(), 30000u - 40u);
    EXPECT_LE(s.columns.back(), 29999u);
}

TEST(PreviewSampling, EachPixelShowsTheSampleUnderItsCentre) {
    // 10 columns over 4 zoomed pixels: centres at 1.25, 3.75, 6.25, 8.75.
    PreviewSampling s = PreviewSampling::make(10, 3, {0, 0, 4, 3}, {0, 0, 4, 3});
    EXPECT_EQ(s.columns, (std::vector<std::uint32_t>{1, 3, 6, 8}));
    EXPECT_EQ(s.rows, (std::vector<std::uint32_t>{0, 1, 2}));
    // At 1000 % each sample covers ten pixels; only the visible part is mapped.
    s = PreviewSampling::make(300, 200, {-2474, -10, 526, 1990}, {0, 0, 526, 467});
    ASSERT_EQ(s.columns.size(), 526u);
    EXPECT_EQ(s.columns.front(), 247u);  // pixel 2474 of 3000
    EXPECT_EQ(s.columns.back(), 299u);
    EXPECT_EQ(s.rows.front(), 1u);
    // Nothing shows: nothing is made.
    EXPECT_TRUE(PreviewSampling::make(300, 200, {0, 0, 0, 0}, {0, 0, 0, 0}).columns.empty());
    EXPECT_TRUE(PreviewSampling::make(6, 6, {263, 233, 263, 233}, {263, 233, 263, 233}).rows.empty());
}

TEST(PreviewSampling, RowsCopyTheWorkingImageBytesInAnySplit) {
    const std::uint32_t w = 37, h = 23;
    std::vector<std::uint8_t> pixels(std::size_t(w) * h * 4);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = std::uint8_t(i * 7 + i / 5);
    ImageBuffer image;
    image.data = pixels.data();
    image.width = w;
    image.height = h;
    image.channels = 4;
    image.bitsPerSample = 8;
    image.bgrOrder = 1;
    const PaneRect pane{-40, -15, -40 + 111, -15 + 69};  // 300 %, dragged
    const PaneRect visible{0, 0, 50, 40};
    const PreviewSampling s = PreviewSampling::make(w, h, pane, visible);
    const std::size_t stride = s.columns.size() * 4;
    std::vector<std::uint8_t> whole(stride * s.rows.size()), split(whole.size());
    sampleRows(image, s, 0, s.rows.size(), whole.data(), stride);
    for (std::size_t r = 0; r < s.rows.size(); r += 7) sampleRows(image, s, r, r + 7, split.data(), stride);
    EXPECT_EQ(whole, split);
    for (std::size_t r = 0; r < s.rows.size(); ++r)
        for (std::size_t c = 0; c < s.columns.size(); ++c)
            for (int k = 0; k < 4; ++k)
                ASSERT_EQ(whole[r * stride + c * 4 + k], pixels[(s.rows[r] * w + s.columns[c]) * 4 + k])
                    << r << " " << c;
    // Not a working image: nothing written.
    image.channels = 3;
    std::vector<std::uint8_t> untouched(whole.size(), 0xA5);
    sampleRows(image, s, 0, s.rows.size(), untouched.data(), stride);
    EXPECT_EQ(untouched, std::vector<std::uint8_t>(whole.size(), 0xA5));
}

}  // namespace
