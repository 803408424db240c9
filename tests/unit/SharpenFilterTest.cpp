// Sharpen and smooth stage: kernel weights, per-pixel arithmetic, the blur's borders, the
// passes over whole images and their progress reports.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "engine/BlurReference.h"
#include "engine/Controller.h"
#include "engine/SharpenFilter.h"
#include "engine/SharpenMath.h"
#include "support/FakeSettings.h"
#include "support/RecordingController.h"
#include "support/TestImage.h"

namespace {

using support::FakeSettings;
using support::RecordingController;
using support::Report;
using support::TestImage;

// Tests the sharpen and smooth stage from its smallest part upwards: the integer kernel, the
// arithmetic for one sample or pixel, the two-stage blur, then the filter on whole images. With
// both passes on, the filter blurs the image, sharpens its rows against that blur, blurs the
// sharpened result and smooths the rows against the second blur. The later tests therefore rebuild
// its output from the functions checked earlier. naiveBlur computes the blur separately, so the
// blur is not compared only with itself. runFilter makes a new filter per call, changes the image
// in place and hands back the recorded reports.
std::vector<Report> runFilter(TestImage& image, FakeSettings& settings, RecordingController* controller = nullptr) {
    // Serves callers that pass no recorder. The reports are returned as a copy, so they outlive
    // it, and the filter is declared later and thus destroyed before the recorder its controller
    // points to.
    RecordingController local;
    if (!controller) controller = &local;
    SharpenFilter filter;
    filter.controller = controller;
    filter.process(image.buffer, settings);
    return controller->reports;
}

// ---------------------------------------------------------------- kernel

struct KernelCase {
    double radius;
    // The whole kernel from end to end with the centre tap in the middle, so the length is odd.
    std::vector<std::int32_t> weights;
};

TEST(SharpenKernel, WeightsForListedRadii) {
    // The tap at distance t weighs 1000 * 2.302585093^-(((t + 1) / (radius + 0.5))^2), rounded.
    // The + 1 makes even the centre fall short of 1000 at small radii: radius 0 gives an exponent
    // of (1 / 0.5)^2 = 4 and a weight of 36, and its next tap rounds to 0 and is dropped. Radius
    // 0.5 gives 434, 36 and 1, and the 1 is kept as the last tap.
    const KernelCase cases[] = {
        {0.0, {36}},
        {0.1, {99}},
        {0.5, {1, 36, 434, 36, 1}},
        {1.0, {3, 36, 227, 690, 227, 36, 3}},
        {2.0, {1, 8, 36, 118, 301, 586, 875, 586, 301, 118, 36, 8, 1}},
    };
    for (const KernelCase& c : cases) EXPECT_EQ(blur::makeKernel(c.radius), c.weights) << "radius " << c.radius;
}

// A kernel ends at the first weight of 1 or less, or at distance 499 if that comes first. For
// radius 15 the tap at distance 42 still rounds to 2, while distance 43 gives (44 / 15.5)^2 =
// 8.06, a weight of about 1.2 and so 1, which makes 43 the half width. From radius 180 on the
// limit decides; at infinity each quotient is 0 and the weights alone would not end the kernel.
TEST(SharpenKernel, HalfWidths) {
    const struct {
        double radius;
        std::int32_t half;
    } cases[] = {
        {15.0, 43},
        {30.0, 85},
        {178.0, 498},
        {180.0, 499},
        {1000.0, 499},
        {1e300, 499},
        {std::numeric_limits<double>::infinity(), 499},
    };
    for (const auto& c : cases) {
        const blur::BlurKernel k = blur::makeKernel(c.radius);
        EXPECT_EQ(blur::kernelHalfWidth(k), c.half) << "radius " << c.radius;
        // One centre tap plus half on each side: the largest kernel has 2 * 499 + 1 = 999 taps.
        EXPECT_EQ(k.size(), std::size_t(2 * c.half + 1));
    }
}

TEST(SharpenKernel, CutKernelKeepsNearestTapsAndIsSymmetric) {
    const blur::BlurKernel k = blur::makeKernel(1000.0);
    ASSERT_EQ(k.size(), 999u);
    // Distance t weighs round(1000 * 2.302585093^-(((t + 1) / 1000.5)^2)).
    EXPECT_EQ(k[499], 1000);
    // Index 0 is distance 499, hence 500 in the quotient. The weight there is still 812, so this
    // kernel stops at full strength instead of fading out, and keeping any other run of taps would
    // change the end value.
    EXPECT_EQ(k[0], std::int32_t(std::pow(2.302585093, -std::pow(500.0 / 1000.5, 2)) * 1000.0 + 0.5));
    for (std::size_t i = 0; i < k.size(); ++i) EXPECT_EQ(k[i], k[k.size() - 1 - i]);
}

// The quotient is squared, so without the clamp -1e9 would act like a huge positive radius, and
// -0.3 would divide by 0.2. NaN needs care of its own because an ordered comparison such as radius
// < 0 is false for it.
TEST(SharpenKernel, NegativeAndNaNRadiusCountAsZero) {
    const blur::BlurKernel zero = blur::makeKernel(0.0);
    EXPECT_EQ(blur::makeKernel(-0.3), zero);
    EXPECT_EQ(blur::makeKernel(-1e9), zero);
    EXPECT_EQ(blur::makeKernel(std::nan("")), zero);
}

// The weights follow the closed formula with the library power for every radius the pages
// offer: the portable power loses nothing that the rounding to integers would show.
TEST(SharpenKernel, MatchesClosedFormulaOverPageRadii) {
    // Counting in whole tenths gives each radius directly from an integer, so no rounding error
    // builds up over the 301 steps from 0 to 30.
    for (int tenths = 0; tenths <= 300; ++tenths) {
        const double radius = tenths / 10.0;
        const blur::BlurKernel k = blur::makeKernel(radius);
        const std::int32_t half = blur::kernelHalfWidth(k);
        // Walks from the centre outwards, so k[half + t] is the tap at distance t. The mirrored
        // half is not looked at here.
        for (std::int32_t t = 0; t <= half; ++t) {
            const double x = (t + 1) / (radius + 0.5);
            const auto expected = std::int32_t(std::pow(2.302585093, -(x * x)) * 1000.0 + 0.5);
            ASSERT_EQ(k[half + t], expected) << "radius " << radius << " tap " << t;
        }
        // The kernel ends at the first weight of 1 or less (dropped if 0).
        const double next = (half + 2) / (radius + 0.5);
        // The first tap left out lies at distance half + 1, which is why the quotient holds half +
        // 2.
        EXPECT_LE(std::int32_t(std::pow(2.302585093, -(next * next)) * 1000.0 + 0.5), 1) << radius;
        // With a single tap there is no neighbour to compare, and 2 * half - 1 would index before
        // the start. Otherwise the last tap may be 1 but the one before it must be larger, or the
        // kernel would have ended earlier.
        if (half > 0) {
            EXPECT_GE(k[2 * half], 1);
            EXPECT_GT(k[2 * half - 1], 1);
        }
    }
}

// ---------------------------------------------------------------- per-pixel arithmetic

TEST(SharpenMath, SharpenSampleCases) {
    // The columns are the original sample, the blurred one, then the settings. V is the original
    // held within a distance e of the blurred value, the sharpened sample is o * V / bl rounded,
    // and amount mixes it with the original in percent. With edge 20, V is 84 and 100 * 84 / 80 =
    // 105; with edge 0, V is 82 and 102.5 rounds to 103. Amounts above 100 go past the sharpened
    // value: 50 sharpens to 25, and 50 + 6 * (25 - 50) = -100 is clamped to 0.
    const struct {
        std::int32_t o, bl, amount, edge, threshold, expected;
        const char* what;
    } cases[] = {
        {100, 80, 100, 40, 0, 125, "no edge limit: 100 * 100 / 80"},
        {100, 80, 100, 20, 0, 105, "edge 20: clamped to 84"},
        {100, 80, 100, 20, 10, 102, "threshold raises the blurred value to 82"},
        {100, 80, 0, 40, 0, 100, "amount 0"},
        {100, 80, 50, 40, 0, 113, "half mix rounds: (5000 + 6250 + 50) / 100"},
        {60, 80, 100, 40, 10, 45, "threshold below: V 60 stays (D 20 >= T)"},
        {75, 80, 100, 40, 10, 72, "threshold below: V raised to 77"},
        {200, 100, 600, 40, 0, 255, "amount above 100 clamps high"},
        {50, 100, 600, 40, 0, 0, "amount above 100 clamps low"},
        {10, 0, 300, 40, 5, 10, "blurred 0 skips the ratio"},
        {10, 0, 300, 20, 5, 0, "blurred 0 with a limit: V clamped to 0"},
        {100, 80, 100, 39, 0, 125, "edge 39: divisor 1, no limit"},
        {100, 80, 100, 60, 0, 125, "edge above 40: negative divisor, no limit"},
        {100, 80, 100, 0, 0, 103, "edge 0: divisor 40, e 2"},
        {100, 80, 100, 40, -7, 125, "negative threshold is off"},
    };
    // The function takes the divisor 40 - edge and not the edge setting itself, so edge 40 passes
    // 0, which means no limit.
    for (const auto& c : cases)
        EXPECT_EQ(sharpen::sharpenSample(c.o, c.bl, c.amount, 40 - c.edge, c.threshold), c.expected) << c.what;
}

// Zones are chosen by the sum of three samples, 0 to 765, so the limits 170 and 85 are stored
// tripled as 510 and 255. Between them both groups count. At sum 300 the highlight weight is 300 -
// 255 = 45 and the shadow weight 510 - 300 = 210, each out of 255.
TEST(SharpenMath, ToneZoneBlend) {
    // The second member is the edge divisor, written as 40 minus the edge: highlights have edge 40
    // and no limit, shadows have edge 20.
    const sharpen::SharpParams hi{200, 40 - 40, 0};
    const sharpen::SharpParams sh{100, 40 - 20, 10};
    const sharpen::ToneZones zones = sharpen::makeToneZones(hi, sh, 170, 85, 85, 85);
    EXPECT_EQ(zones.hiLimit, 510);
    EXPECT_EQ(zones.shLimit, 255);
    EXPECT_EQ(zones.hiWidth, 255);
    EXPECT_EQ(zones.shWidth, 255);

    // The two parts are rounded separately before they are added. At sum 256 the weights are 1 and
    // 254, so the amount is (200 + 127) / 255 + (25400 + 127) / 255 = 1 + 100 = 101. Divisor and
    // threshold are mixed by the same weights as the amount: at sum 300 the divisor is (210 * 20 +
    // 127) / 255 = 16.
    const struct {
        std::int32_t sum, amount, edgeDivisor, threshold;
    } cases[] = {
        {300, 117, 16, 8},                                           // (45*200+127)/255 + (210*100+127)/255 = 35 + 82
        {600, 200, 0, 0},   {200, 100, 20, 10}, {255, 100, 20, 10},  // last shadow sum
        {256, 101, 20, 10}, {510, 200, 0, 0},                        // last blend sum: all highlight
        {0, 100, 20, 10},   {765, 200, 0, 0},
    };
    for (const auto& c : cases) {
        const sharpen::SharpParams p = sharpen::zoneParams(c.sum, zones);
        EXPECT_EQ(p.amount, c.amount) << c.sum;
        EXPECT_EQ(p.edgeDivisor, c.edgeDivisor) << c.sum;
        EXPECT_EQ(p.threshold, c.threshold) << c.sum;
    }
}

// The two groups differ only in amount, so the amount alone tells which group was picked and how
// strongly.
TEST(SharpenMath, ToneZonesWithoutBlendOrWithGap) {
    const sharpen::SharpParams hi{200, 20, 0};
    const sharpen::SharpParams sh{100, 20, 0};
    // Equal limits 384: no blend zone.
    const sharpen::ToneZones touching = sharpen::makeToneZones(hi, sh, 128, 128, 85, 85);
    // The limit itself belongs to the shadows and the highlights start one above it. With equal
    // limits the ramp has no width, so these results must come without dividing by it.
    EXPECT_EQ(sharpen::zoneParams(385, touching).amount, 200);
    EXPECT_EQ(sharpen::zoneParams(384, touching).amount, 100);
    EXPECT_EQ(sharpen::zoneParams(0, touching).amount, 100);
    // Limits 765 and 0, more than 255 apart: a middle band where neither weighs.
    const sharpen::ToneZones gap = sharpen::makeToneZones(hi, sh, 255, 0, 85, 85);
    // The ramps are at most 255 wide. At sum 384 the highlight limit is 381 away and the shadow
    // limit 384 away, so both weights are 0, and amount 0 leaves a sample as it is.
    EXPECT_EQ(sharpen::zoneParams(384, gap).amount, 0);
    EXPECT_EQ(sharpen::zoneParams(100, gap).amount, 61);  // (155 * 100 + 127) / 255
    EXPECT_EQ(sharpen::zoneParams(0, gap).amount, 100);
    // Close limits (ramp narrower than 255): 300 and 330, width 30.
    const sharpen::ToneZones close = sharpen::makeToneZones(hi, sh, 110, 100, 85, 85);
    // Here the ramp is the distance between the limits, 330 - 300, and not the full 255. Sum 315
    // lies in its middle, so each group weighs 15 of 30 and the amount is 100 + 50.
    EXPECT_EQ(close.hiWidth, 30);
    EXPECT_EQ(close.shWidth, 30);
    EXPECT_EQ(sharpen::zoneParams(315, close).amount, 150);  // (15*200+15)/30 + (15*100+15)/30
}

TEST(SharpenMath, SmoothPixelCases) {
    // Smoothing scales the three samples by one factor, blurred luminance over L, where L is the
    // pixel's own luminance held near the blurred one. For 100 against 96, L is 99 and 100 * 96 /
    // 99 gives 97. Amount then mixes as in sharpening and may go past the target: 250 * 200 / 206
    // gives 243, and at amount 300 the result is 250 + 3 * (243 - 250) = 229. L 0 has to be left
    // out because it is the divisor.
    const struct {
        std::uint8_t o[3], b[3];
        std::int32_t amount, threshold;
        std::uint8_t expected[3];
        const char* what;
    } cases[] = {
        {{100, 100, 100}, {96, 96, 96}, 100, 0, {97, 97, 97}, "L 99, scaled by 96/99"},
        {{100, 100, 100}, {96, 96, 96}, 100, 10, {99, 99, 99}, "threshold raises Yb to 98"},
        {{100, 100, 100}, {96, 96, 96}, 50, 0, {99, 99, 99}, "half mix: (4850 + 5000 + 50) / 100"},
        {{90, 90, 90}, {96, 96, 96}, 100, 0, {93, 93, 93}, "L clamped up to 93"},
        {{0, 0, 0}, {0, 0, 0}, 100, 0, {0, 0, 0}, "L 0 leaves the pixel"},
        {{200, 10, 40}, {200, 10, 40}, 300, 0, {200, 10, 40}, "equal luminance changes nothing"},
        {{250, 250, 250}, {200, 200, 200}, 300, 0, {229, 229, 229}, "amount 300: L 206"},
    };
    for (const auto& c : cases) {
        // smoothPixel writes into p, so each case works on a copy. The 77 stands in the fourth
        // byte to show whether a write goes beyond the three colour samples.
        std::uint8_t p[4] = {c.o[0], c.o[1], c.o[2], 77};
        smooth::smoothPixel(p, c.b, c.amount, c.threshold);
        EXPECT_EQ(p[0], c.expected[0]) << c.what;
        EXPECT_EQ(p[1], c.expected[1]) << c.what;
        EXPECT_EQ(p[2], c.expected[2]) << c.what;
        EXPECT_EQ(p[3], 77) << c.what;
    }
}

// ---------------------------------------------------------------- blur

// Naive blur written from the definition: per pixel, the vertical mean over the in-image taps
// of its column (rounded and capped), then the horizontal mean of those.
std::vector<std::uint8_t> naiveBlur(const TestImage& image, const std::vector<std::int32_t>& w) {
    // Integer division puts the centre of an odd kernel at w[half]: 7 taps give half 3 and offsets
    // -3 to 3.
    const int width = int(image.buffer.width), height = int(image.buffer.height), half = int(w.size() / 2);
    // The sampler is a generic parameter because the same mean runs over image bytes in the first
    // stage and over the stored column means in the second.
    auto mean = [&](auto sample, int centre, int count) {
        long long sum = 0, weights = 0;
        for (int t = -half; t <= half; ++t) {
            const int j = centre + t;
            // A tap outside the image adds neither to the sum nor to the weights, so the divisor
            // shrinks with it. Dividing by the full kernel weight instead would darken the
            // borders.
            if (j < 0 || j >= count) continue;
            sum += (long long)sample(j) * w[std::size_t(t + half)];
            weights += w[std::size_t(t + half)];
        }
        // Half the divisor is added first to round to nearest. The centre tap is inside the image
        // at every position, so with the kernels used here the divisor is above 0.
        return int(std::min<long long>(255, (sum + weights / 2) / weights));
    };
    // Holds the column means already rounded to whole numbers. Keeping fractions between the
    // stages could shift a result by one and break the exact comparison. There are three samples
    // per pixel whatever the image's channel count, so a fourth channel is not blurred.
    std::vector<int> vertical(std::size_t(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c)
                vertical[(std::size_t(y) * width + x) * 3 + c] = mean(
                    [&](int j) { return image.at(std::uint32_t(x), std::uint32_t(j), std::uint32_t(c)); }, y, height);
    std::vector<std::uint8_t> out(vertical.size());
    // Reads only the finished column means, so the vertical stage must be complete before this
    // loop starts.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c)
                out[(std::size_t(y) * width + x) * 3 + c] =
                    std::uint8_t(mean([&](int j) { return vertical[(std::size_t(y) * width + j) * 3 + c]; }, x, width));
    return out;
}

TEST(SharpenBlur, MatchesNaiveBlurIncludingBorders) {
    const struct {
        std::uint32_t width, height, channels;
        double radius;
    } cases[] = {
        {7, 6, 4, 1.0},  // border rows and columns see 3 or fewer taps on one side
        {7, 6, 4, 2.0},  // kernel (13 taps) wider than the image on both axes
        {7, 6, 3, 0.5}, {1, 9, 4, 1.0}, {9, 1, 4, 1.0},
    };
    for (const auto& c : cases) {
        TestImage image = TestImage::noise(c.width, c.height, c.channels, 7);
        const blur::BlurKernel kernel = blur::makeKernel(c.radius);
        // Filled with 0xAA so that a sample the blur fails to write shows up as a difference from
        // the naive result. In the one-pixel-wide or one-pixel-high cases only the centre tap
        // falls inside along that axis, and that stage returns its input.
        std::vector<std::uint8_t> out(std::size_t(c.width) * c.height * 3, 0xAA);
        blur::blurReference(image.pixels.data(), c.width, c.height, c.channels, kernel, out.data());
        EXPECT_EQ(out, naiveBlur(image, kernel)) << c.width << "x" << c.height << " r " << c.radius;
    }
}

TEST(SharpenBlur, FlatImageStaysFlatAtBorders) {
    TestImage image = TestImage::noise(7, 6, 4);
    // The colour samples are 200 and the fourth byte is 0. A fourth byte mixed into the colours,
    // or border taps counted as 0, would pull some result below 200.
    for (std::size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = std::uint8_t(i % 4 == 3 ? 0 : 200);
    std::vector<std::uint8_t> out(7 * 6 * 3);
    blur::blurReference(image.pixels.data(), 7, 6, 4, blur::makeKernel(2.0), out.data());
    for (std::uint8_t v : out) EXPECT_EQ(v, 200);
}

TEST(SharpenBlur, StoppedVerticalStageLeavesLaterColumnsZeroBeforeHorizontal) {
    TestImage image = TestImage::noise(5, 4, 4);
    std::vector<std::uint8_t> out(5 * 4 * 3);
    std::vector<std::uint32_t> columns;
    // One-tap kernel: the horizontal stage copies, so column 0 is the image and the rest 0.
    blur::blurReference(image.pixels.data(), 5, 4, 4, blur::makeKernel(0.0), out.data(), [&](std::uint32_t x) {
        // The callback gets the column just finished, since column 0 is present in the output, and
        // a nonzero return stops the vertical stage. It is asked once here, so the list holds a
        // single 0.
        columns.push_back(x);
        return 1;
    });
    EXPECT_EQ(columns, std::vector<std::uint32_t>{0});
    for (std::uint32_t y = 0; y < 4; ++y)
        for (std::uint32_t x = 0; x < 5; ++x)
            for (std::uint32_t c = 0; c < 3; ++c)
                EXPECT_EQ(out[(y * 5 + x) * 3 + c], x == 0 ? image.at(x, y, c) : 0) << x << "," << y;
}

// ---------------------------------------------------------------- the filter

// The controller tells the stages apart by their names: every report of this one comes
// from "NopSharpen".
TEST(SharpenFilterRun, ReportsUnderItsName) {
    EXPECT_EQ(SharpenFilter().controller, nullptr);
    FakeSettings settings;
    settings.set("ShSharpAmount", 100);
    TestImage image = TestImage::noise(6, 5);
    RecordingController controller;
    runFilter(image, settings, &controller);
    // Makes sure a pass really ran, so that the name check below covers step reports and not just
    // the start and the end.
    ASSERT_GT(controller.stepsOf(), 0);
    EXPECT_EQ(controller.from("NopSharpen"), controller.reports);
}

TEST(SharpenFilterRun, NothingSwitchedOnSendsOnlyStartAndEnd) {
    // SharpMethod 0 is the normal method and 1 the one with separate highlight and shadow groups.
    // A pass needs a positive amount in a group its method uses, so a negative amount counts as
    // off like 0. Start and end are sent even then.
    const std::vector<std::pair<const char*, std::int32_t>> cases[] = {
        {},                        // defaults
        {{"HiSharpAmount", 300}},  // normal method uses only the shadow group
        {{"HiSharpAmount", 300}, {"SharpMethod", 0}, {"HiSharpThreshold", 5}},
        {{"SharpMethod", 1}, {"ShSharpAmount", -50}},  // no positive amount
        {{"SmoothAmount", -20}},
    };
    for (const auto& settingsCase : cases) {
        FakeSettings settings;
        for (const auto& [key, value] : settingsCase) settings.set(key, value);
        TestImage image = TestImage::noise(9, 8);
        const std::vector<std::uint8_t> before = image.pixels;
        const std::vector<Report> reports = runFilter(image, settings);
        ASSERT_EQ(reports.size(), 2u);
        EXPECT_EQ(reports[0].kind, ProgressStart);
        EXPECT_EQ(reports[1].kind, ProgressEnd);
        EXPECT_EQ(image.pixels, before);
    }
}

TEST(SharpenFilterRun, OneTapRadiusLeavesImageUnchanged) {
    FakeSettings settings;
    settings.set("ShSharpAmount", 600);
    settings.set("ShSharpRadius", 0.1);
    settings.set("ShSharpEdge", 40);
    settings.set("SmoothAmount", 300);
    settings.set("SmoothRadius", 0.0);
    // The settings object is kept between rounds, so only the method really changes; the highlight
    // amount has no effect in the first round, where the method is 0.
    for (std::int32_t method : {0, 1}) {
        settings.set("SharpMethod", method);
        settings.set("HiSharpAmount", 600);
        TestImage image = TestImage::noise(11, 7);
        const std::vector<std::uint8_t> before = image.pixels;
        runFilter(image, settings);
        EXPECT_EQ(image.pixels, before) << "method " << method;
    }
}

// The whole filter against the naive blur and the per-pixel functions, on a small image where
// most pixels are border pixels; 3 and 4 samples per pixel.
TEST(SharpenFilterRun, WholeImageMatchesNaiveComputation) {
    for (std::uint32_t channels : {3u, 4u}) {
        FakeSettings settings;
        settings.set("ShSharpAmount", 250);
        settings.set("ShSharpRadius", 1.0);
        settings.set("ShSharpEdge", 30);
        settings.set("ShSharpThreshold", 6);
        TestImage image = TestImage::noise(7, 6, channels, 3);
        const TestImage original = image;
        // The weights for radius 1.0 are written out, so the expected image does not depend on
        // makeKernel.
        const std::vector<std::uint8_t> blurred = naiveBlur(original, {3, 36, 227, 690, 227, 36, 3});
        runFilter(image, settings);
        for (std::uint32_t y = 0; y < 6; ++y)
            for (std::uint32_t x = 0; x < 7; ++x)
                for (std::uint32_t c = 0; c < channels; ++c) {
                    // Edge 30 becomes the divisor 10. The blurred copy has three samples per pixel
                    // even when the image has four, hence the separate index, and a fourth sample
                    // is expected back unchanged.
                    const std::int32_t expected =
                        c < 3 ? sharpen::sharpenSample(original.at(x, y, c), blurred[(y * 7 + x) * 3 + c], 250, 10, 6)
                              : original.at(x, y, c);
                    EXPECT_EQ(image.at(x, y, c), expected) << x << "," << y << "," << c;
                }
    }
}

// Both passes: smoothing works on the sharpened image; highlight/shadow picks per pixel by the
// sum of the blurred samples. Rebuilt from blurReference and the per-pixel functions.
TEST(SharpenFilterRun, HighlightShadowThenSmoothMatchesComposition) {
    FakeSettings settings;
    settings.set("SharpMethod", 1);
    settings.set("HiSharpAmount", 200);
    settings.set("HiSharpEdge", 36);
    settings.set("HiSharpThreshold", 4);
    settings.set("ShSharpAmount", 100);
    settings.set("ShSharpRadius", 2.0);
    settings.set("HiSharpRadius", 9.0);  // not read: one blur with the shadow radius
    settings.set("SmoothAmount", 80);
    settings.set("SmoothRadius", 3.0);
    settings.set("SmoothThreshold", 12);
    TestImage image = TestImage::noise(13, 9, 4, 5);
    // Taken before the filter runs; the steps below change this copy in the order the filter has
    // to follow.
    TestImage expected = image;

    const std::size_t n = 13 * 9;
    std::vector<std::uint8_t> blurred(n * 3);
    blur::blurReference(expected.pixels.data(), 13, 9, 4, blur::makeKernel(2.0), blurred.data());
    // Edge 36 becomes the divisor 4. The shadow edge and threshold and the tonal values are not
    // set above, so 20, 0 and the four zone numbers restate what the filter must use by default.
    const sharpen::ToneZones zones = sharpen::makeToneZones({200, 4, 4}, {100, 20, 0}, 170, 85, 85, 85);
    // The zone comes from the blurred pixel, not from the samples being overwritten, so changing
    // the copy in place does not affect later pixels.
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t* b = &blurred[i * 3];
        const sharpen::SharpParams p = sharpen::zoneParams(b[0] + b[1] + b[2], zones);
        for (int c = 0; c < 3; ++c)
            expected.pixels[i * 4 + c] = std::uint8_t(sharpen::sharpenSample(expected.pixels[i * 4 + c], b[c], p));
    }
    // Must follow the sharpening loop: the second blur reads the sharpened samples and replaces
    // the first blur in the same buffer.
    blur::blurReference(expected.pixels.data(), 13, 9, 4, blur::makeKernel(3.0), blurred.data());
    for (std::size_t i = 0; i < n; ++i) smooth::smoothPixel(&expected.pixels[i * 4], &blurred[i * 3], 80, 12);

    const std::vector<std::uint8_t> before = image.pixels;
    runFilter(image, settings);
    EXPECT_EQ(image.pixels, expected.pixels);
    // Without this, the comparison above would also hold if neither side had changed anything.
    EXPECT_NE(image.pixels, before);
}

TEST(SharpenFilterRun, FourthByteUntouched) {
    FakeSettings settings;
    settings.set("SharpMethod", 1);
    settings.set("HiSharpAmount", 600);
    settings.set("ShSharpAmount", 600);
    settings.set("SmoothAmount", 300);
    TestImage image = TestImage::noise(10, 8, 4, 9);
    const std::vector<std::uint8_t> before = image.pixels;
    runFilter(image, settings);
    // Records that at least one colour sample moved. A filter that did nothing would leave the
    // fourth bytes alone too and would pass without this check.
    bool changed = false;
    for (std::size_t i = 0; i < before.size(); ++i) {
        if (i % 4 == 3) {
            EXPECT_EQ(image.pixels[i], before[i]) << i;
        } else {
            changed |= image.pixels[i] != before[i];
        }
    }
    EXPECT_TRUE(changed);
}

// ---------------------------------------------------------------- progress

std::vector<std::int32_t> stepValues(const std::vector<Report>& reports) {
    std::vector<std::int32_t> values;
    for (const Report& r : reports)
        if (r.kind == ProgressStep) values.push_back(r.done);
    return values;
}

// Six rows in two passes give a report interval of (6 * 4 + 10) / 20 = 1, so each column and row
// is reported: 2 * (7 + 6) = 26 steps, ending at 130. The value counts up by 5 per report and is
// not a percentage; the total stays 0.
TEST(SharpenFilterProgress, SixRowsBothPassesReportEveryColumnAndRow) {
    FakeSettings settings;
    settings.set("ShSharpAmount", 100);
    settings.set("SmoothAmount", 100);
    TestImage image = TestImage::noise(7, 6);
    const std::vector<Report> reports = runFilter(image, settings);
    // Guards front() and back(), which must not be called on an empty list.
    ASSERT_GE(reports.size(), 2u);
    EXPECT_EQ(reports.front().kind, ProgressStart);
    EXPECT_EQ(reports.back().kind, ProgressEnd);
    // 7 columns + 6 rows per pass, twice; P rises by 5 each time.
    const std::vector<std::int32_t> steps = stepValues(reports);
    ASSERT_EQ(steps.size(), 26u);
    for (std::size_t i = 0; i < steps.size(); ++i) EXPECT_EQ(steps[i], std::int32_t(5 * (i + 1)));
    for (const Report& r : reports) {
        EXPECT_EQ(r.total, 0);
        if (r.kind != ProgressStep) {
            EXPECT_EQ(r.done, 0);
        }
    }
}

TEST(SharpenFilterProgress, IntervalAndRunningOffset) {
    // The interval N is (height * loops + 10) / 20, at least 1, with two loops per pass. A unit is
    // reported when R plus its index divides by N. R grows by the height after each loop, also
    // after a column loop: in the second case it goes 21, 42, 63, so the first rows reported are
    // 3, since 21 + 3 = 24, and the next columns start at 2, since 42 + 2 = 44.
    const struct {
        std::uint32_t width, height;
        bool smooth;
        std::size_t steps;
    } cases[] = {
        // N = (20*2+10)/20 = 2: columns 0,2..28 (15); R 20: rows 0,2..18 (10).
        {30, 20, false, 25},
        // N = (21*4+10)/20 = 4: columns x%4 (8); R 21: rows 3,7..19 (5); R 42: columns
        // 2,6..26 (7); R 63: rows 1,5..17 (5).
        {30, 21, true, 25},
        // N = (100*2+10)/20 = 10: 4 columns (0,10,20,30 of 40), 10 rows.
        {40, 100, false, 14},
        // N = (15*2+10)/20 = 2 exactly: columns 0,2..28 (15); R 15: rows 1,3..13 (7).
        {30, 15, false, 22},
        // Tiny image: N would be 0 ((2*2+10)/20); the minimum of 1 reports every unit.
        {3, 2, false, 5},
    };
    for (const auto& c : cases) {
        FakeSettings settings;
        settings.set("ShSharpAmount", 100);
        if (c.smooth) settings.set("SmoothAmount", 100);
        TestImage image = TestImage::noise(c.width, c.height);
        const std::vector<std::int32_t> steps = stepValues(runFilter(image, settings));
        ASSERT_EQ(steps.size(), c.steps) << c.width << "x" << c.height;
        // The value rises by 5 per report sent, not per unit of work, so 25 steps end at 125
        // however many columns were skipped.
        EXPECT_EQ(steps.back(), std::int32_t(5 * c.steps));
    }
}

TEST(SharpenFilterProgress, CancelEndsOnlyTheLoopThatSentIt) {
    FakeSettings settings;
    settings.set("ShSharpAmount", 100);
    settings.set("SmoothAmount", 100);

    // Every step cancels: each of the four loops does one column or row, then End.
    RecordingController always;
    // A stop ends the current loop only and the next one still starts, so the four loops give four
    // steps between start and end.
    always.stopEveryStep = true;
    TestImage image = TestImage::noise(7, 6);
    const std::vector<std::uint8_t> before = image.pixels;
    const std::vector<Report> reports = runFilter(image, settings, &always);
    ASSERT_EQ(reports.size(), 6u);
    EXPECT_EQ(reports[0].kind, ProgressStart);
    for (int i = 1; i <= 4; ++i) EXPECT_EQ(reports[std::size_t(i)].kind, ProgressStep);
    EXPECT_EQ(reports[5].kind, ProgressEnd);
    // Only row 0 was sharpened and smoothed; the other rows keep their values.
    for (std::size_t i = 7 * 4; i < before.size(); ++i) EXPECT_EQ(image.pixels[i], before[i]) << i;

    // The first step cancels: the first vertical stage stops after column 0, the rest run.
    RecordingController first;
    first.stopAtStep = 1;
    TestImage second = TestImage::noise(7, 6);
    const std::vector<Report> secondReports = runFilter(second, settings, &first);
    // One column before the stop, then six sharpening rows, seven columns and six rows of the
    // smoothing pass: 20 steps. One early stop therefore does not switch off the second pass.
    EXPECT_EQ(first.stepsOf(), 1 + 6 + 7 + 6);
    EXPECT_EQ(secondReports.back().kind, ProgressEnd);

    // A cancel in the sharpening rows (step 7 + 3: after row 2) leaves rows 3.. as they were.
    FakeSettings sharpOnly;
    sharpOnly.set("ShSharpAmount", 100);
    RecordingController rows;
    // Steps count from 1 and the interval is 1 here, so steps 1 to 7 are the columns and 8, 9 and
    // 10 are rows 0, 1 and 2. The row that sends the stop is already finished, so the comparison
    // begins at byte 3 * 7 * 4.
    rows.stopAtStep = 7 + 3;
    TestImage third = TestImage::noise(7, 6, 4, 11);
    const std::vector<std::uint8_t> thirdBefore = third.pixels;
    runFilter(third, sharpOnly, &rows);
    EXPECT_EQ(rows.stepsOf(), 7 + 3);
    for (std::size_t i = 3 * 7 * 4; i < thirdBefore.size(); ++i) EXPECT_EQ(third.pixels[i], thirdBefore[i]) << i;
}

TEST(SharpenFilterProgress, NoControllerRunsEverything) {
    FakeSettings settings;
    settings.set("ShSharpAmount", 100);
    settings.set("SmoothAmount", 100);
    // Relies on noise giving the same pixels for the same arguments; otherwise the two runs could
    // not be compared.
    TestImage withController = TestImage::noise(9, 7), without = TestImage::noise(9, 7);
    runFilter(withController, settings);
    // A new filter has a null controller and none is set here, so both passes must run without
    // sending a report or being stopped.
    SharpenFilter filter;
    filter.process(without.buffer, settings);
    EXPECT_EQ(without.pixels, withController.pixels);
}

// ---------------------------------------------------------------- settings outside the pages

TEST(SharpenFilterRun, ExtremeSettingsClampAndStayDefined) {
    // Used as they are, such values would overflow 32-bit arithmetic: 40 minus the smallest
    // integer, or a tonal value tripled into a limit. Clamped to 30000 the products stay small,
    // since 255 * 30000 is 7,650,000.
    FakeSettings extreme;
    extreme.set("SharpMethod", 1);
    extreme.set("HiSharpAmount", std::numeric_limits<std::int32_t>::max());
    extreme.set("ShSharpAmount", 2000000000);
    extreme.set("HiSharpThreshold", std::numeric_limits<std::int32_t>::max());
    extreme.set("ShSharpThreshold", 1 << 30);
    extreme.set("HiSharpEdge", std::numeric_limits<std::int32_t>::min());
    extreme.set("ShSharpEdge", std::numeric_limits<std::int32_t>::max());
    extreme.set("HiSharpTonal", std::numeric_limits<std::int32_t>::max());
    extreme.set("ShSharpTonal", std::numeric_limits<std::int32_t>::min());
    extreme.set("ShSharpRadius", std::nan(""));
    extreme.set("SmoothAmount", std::numeric_limits<std::int32_t>::max());
    extreme.set("SmoothRadius", -4.0);
    extreme.set("SmoothThreshold", std::numeric_limits<std::int32_t>::max());

    // The same settings with the clamping done by hand: whole numbers limited to 30000 on either
    // side, and the NaN and negative radii replaced by 0. Equal images show that the filter
    // applies these limits itself.
    FakeSettings clamped;
    clamped.set("SharpMethod", 1);
    clamped.set("HiSharpAmount", 30000);
    clamped.set("ShSharpAmount", 30000);
    clamped.set("HiSharpThreshold", 30000);
    clamped.set("ShSharpThreshold", 30000);
    clamped.set("HiSharpEdge", -30000);
    clamped.set("ShSharpEdge", 30000);
    clamped.set("HiSharpTonal", 30000);
    clamped.set("ShSharpTonal", -30000);
    clamped.set("ShSharpRadius", 0.0);
    clamped.set("SmoothAmount", 30000);
    clamped.set("SmoothRadius", 0.0);
    clamped.set("SmoothThreshold", 30000);

    TestImage a = TestImage::noise(8, 6, 4, 4), b = TestImage::noise(8, 6, 4, 4);
    runFilter(a, extreme);
    runFilter(b, clamped);
    EXPECT_EQ(a.pixels, b.pixels);
}

// A radius far beyond the page range: the kernel is cut to its 999 nearest taps, all of
// equal weight this far inside such a radius, so on a small image every blurred pixel is
// the image's mean, and each sample is sharpened against that.
TEST(SharpenFilterRun, HugeRadiusIsCutAndRuns) {
    FakeSettings settings;
    settings.set("ShSharpAmount", 100);
    settings.set("ShSharpRadius", 1e9);
    TestImage image = TestImage::noise(6, 6);
    const TestImage original = image;
    const blur::BlurKernel kernel = blur::makeKernel(1e9);
    ASSERT_EQ(kernel.size(), 999u);
    // The naive blur runs on the copy taken before filtering, because the filter overwrites the
    // image it is given.
    const std::vector<std::uint8_t> blurred = naiveBlur(original, kernel);
    // Compares each sample with the first pixel's sample of the same colour, which is what allows
    // blurred[c] to stand for the whole image below.
    for (std::size_t i = 3; i < blurred.size(); ++i) ASSERT_EQ(blurred[i], blurred[i % 3]) << i;
    runFilter(image, settings);
    EXPECT_NE(image.pixels, original.pixels);
    for (std::uint32_t y = 0; y < 6; ++y)
        for (std::uint32_t x = 0; x < 6; ++x)
            for (std::uint32_t c = 0; c < 3; ++c)
                EXPECT_EQ(image.at(x, y, c), sharpen::sharpenSample(original.at(x, y, c), blurred[c], 100, 20, 0))
                    << x << "," << y << "," << c;
}

// One object, images of different sizes: the work buffer follows the size.
TEST(SharpenFilterRun, SecondImageOfAnotherSize) {
    FakeSettings settings;
    settings.set("ShSharpAmount", 150);
    settings.set("SmoothAmount", 60);
    SharpenFilter reused;
    TestImage small = TestImage::noise(6, 6, 4, 2), large = TestImage::noise(20, 15, 4, 3),
              fresh = TestImage::noise(20, 15, 4, 3);
    // The small image goes first, so the second call needs more room than the first one left
    // behind: 6 x 6 pixels, then 20 x 15.
    reused.process(small.buffer, settings);
    reused.process(large.buffer, settings);
    // A filter that has seen no other image gives the reference, so anything carried over from the
    // small image would show as a difference.
    SharpenFilter other;
    other.process(fresh.buffer, settings);
    EXPECT_EQ(large.pixels, fresh.pixels);
}

TEST(SharpenFilterRun, TooFewChannelsIsLeftAlone) {
    FakeSettings settings;
    settings.set("ShSharpAmount", 150);
    // Two samples per pixel are fewer than the three colours the arithmetic reads, so a pass would
    // run into the next pixel. The image is left alone although an amount is set, and the start
    // and end reports are still sent.
    TestImage image = TestImage::noise(6, 6, 2);
    const std::vector<std::uint8_t> before = image.pixels;
    const std::vector<Report> reports = runFilter(image, settings);
    EXPECT_EQ(image.pixels, before);
    EXPECT_EQ(reports.size(), 2u);
}

}  // namespace
