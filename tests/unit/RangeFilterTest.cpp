// Dynamic-range filter: settings and their fallbacks, tone tables, automatic colour and the
// joint clip curve, the analysis pass, pixels before and after, progress and cancelling,
// the hand-over to sharpening, and settings far outside the page ranges.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "engine/Controller.h"
#include "engine/RangeFilter.h"
#include "engine/ToneController.h"
#include "engine/ToneMath.h"
#include "host/PluginContext.h"
#include "settings/SettingsTable.h"
#include "settings/TextSettings.h"
#include "support/CurvePoints.h"
#include "support/FakeSettings.h"
#include "support/RecordingController.h"
#include "support/TestImage.h"

namespace {

// Drives the filter on small made-up images and compares its curves, tone tables, pixels and
// reports with worked numbers. analyze supplies the level counts; readSettings takes the settings
// and derives the channel curves, the joint curve and the tone tables from both; process reads the
// settings itself, changes the pixels in place and then hands over to sharpening. A test that
// depends on counts therefore has to analyze before it reads settings or processes. Counts stay in
// the filter from call to call, so a test that needs a clean start makes a new one.
constexpr std::int32_t kMaxInt = std::numeric_limits<std::int32_t>::max();
// Both limits are exact as doubles, so they pass unchanged through the settings maps, which hold
// doubles.
constexpr std::int32_t kMinInt = std::numeric_limits<std::int32_t>::min();

using support::FakeSettings;
using support::Points;
using support::pointsOf;
using support::RecordingController;
using support::Report;
using support::Rgb;
using support::TestImage;

// Fills a local curve from the settings last read and the counts taken so far. The filter is const
// here, so asking for the curve cannot disturb what a test checks next.
Points jointCurve(const RangeFilter& filter) {
    Curve curve;
    filter.fillJointCurve(curve);
    return pointsOf(curve);
}

// The 1000-pixel image: sample 0 is 50 for half and 200 for the other half, sample 1 is
// always 100 and sample 2 always 128.
TestImage thousandPixels() {
    TestImage image(40, 25);
    // Sample 0 has two levels far apart, the others one level each. Automatic colour thus meets
    // both a normal range and one that has shrunk to a single level.
    for (std::size_t i = 0; i < 1000; ++i) image.set(i, {i < 500 ? 50 : 200, 100, 128});
    return image;
}

TEST(RangeFilter, NameAndConstruction) {
    RangeFilter filter;
    EXPECT_STREQ(filter.name(), "Kelvarstrand");
    EXPECT_EQ(filter.controller, nullptr);
    // Curves and histograms must exist before any settings are read, since later tests dereference
    // them without a check.
    for (const auto& curve : filter.channelCurve) ASSERT_TRUE(curve);
    ASSERT_TRUE(filter.inputHistogram);
    ASSERT_TRUE(filter.outputHistogram);
    // Weights are held in thousandths and add up to 1000. The table stores level times weight, so
    // the last entry for sample 2 is 255 * 114 = 29070.
    EXPECT_EQ(filter.lumaWeight, (std::array<std::int32_t, 3>{299, 587, 114}));
    EXPECT_EQ(filter.lumaTable[2][255], 255 * 114);
}

// Each of the sixteen settings is read, a missing one with the default of the settings table.
TEST(RangeFilter, ReadsSixteenSettingsWithTheTableDefaults) {
    RangeFilter filter;
    // Captures the filter by reference and copies the members at each call, so calling it again
    // after another read gives the new values. Integers and reals both become doubles and can be
    // compared in one loop.
    auto fields = [&filter] {
        return std::vector<std::pair<std::string, double>>{{"ShadowLevel", filter.ShadowLevel},
                                                           {"ShadowContrast", filter.ShadowContrast},
                                                           {"ShadowAmount", filter.ShadowAmount},
                                                           {"ShadowClip", filter.ShadowClip},
                                                           {"HilightLevel", filter.HilightLevel},
                                                           {"HilightContrast", filter.HilightContrast},
                                                           {"HilightAmount", filter.HilightAmount},
                                                           {"HilightClip", filter.HilightClip},
                                                           {"AutoColor", filter.AutoColor},
                                                           {"Density", filter.Density},
                                                           {"Saturation", filter.Saturation},
                                                           {"Contrast", filter.Contrast},
                                                           {"Gamma", filter.Gamma},
                                                           {"Monochromatic", filter.Monochromatic},
                                                           {"SharpEnable", filter.SharpEnable},
                                                           {"DynamicEnable", filter.DynamicEnable}};
    };
    // Every field away from its default first, so that a key that is not read shows.
    FakeSettings seven;
    for (const auto& [key, value] : fields()) seven.set(key, 7);
    filter.readSettings(seven);
    for (const auto& [key, value] : fields()) EXPECT_EQ(value, 7) << key;

    // The fields still hold 7 from the read before, so a missing key that merely kept the old
    // value would fail here.
    FakeSettings empty;
    filter.readSettings(empty);
    for (const auto& [key, value] : fields()) {
        // Asserted, not just expected, because the next line dereferences the result.
        ASSERT_NE(findSetting(key), nullptr) << key;
        EXPECT_EQ(value, findSetting(key)->defaultValue) << key;
    }

    // A stored 0 has to count as a value and not as a missing setting: SharpEnable is on by
    // default and must come out off.
    FakeSettings some{{"HilightClip", 2.5}, {"Gamma", -7}, {"SharpEnable", 0}};
    filter.readSettings(some);
    EXPECT_EQ(filter.HilightClip, 2.5);
    EXPECT_EQ(filter.Gamma, -7);
    EXPECT_EQ(filter.SharpEnable, 0);
}

// Runs with counts present, so it also shows that the defaults ask for neither automatic colour
// nor clipping. The joint curve keeps its gamma point all the same, here at 127 with nothing
// added.
TEST(RangeFilter, DefaultsGiveIdentityTablesAndJointCurve) {
    RangeFilter filter;
    TestImage image = thousandPixels();
    filter.analyze(image.buffer);
    FakeSettings defaults;
    filter.readSettings(defaults);
    for (std::size_t c = 0; c < 3; ++c) {
        EXPECT_EQ(pointsOf(*filter.channelCurve[c]), (Points{{0, 0}, {255, 255}}));
        for (int i = 0; i < 256; ++i) ASSERT_EQ(filter.toneTable[c][i], i) << c << " " << i;
    }
    EXPECT_EQ(jointCurve(filter), (Points{{0, 0}, {127, 127}, {255, 255}}));
}

// Settings not named in the map take their defaults. The entries are samples of the 256 levels,
// each checked in all three tables.
struct ToneCase {
    const char* name;
    std::map<std::string, double> settings;
    std::vector<std::pair<int, int>> entries;  // (level, tone table entry)
};

// Nothing is analysed, so the tables follow from the settings alone and are equal for the three
// samples. For Gamma 20 the curve runs through (127, 147): level 64 gives 64 * 147 / 127 = 74.08,
// so 74, and level 200 gives 147 + 73 * 108 / 128 = 208.6, so 209. With an extreme gamma the end
// points still hold, which is why levels 0 and 255 keep their values.
TEST(RangeFilter, ToneTables) {
    const ToneCase cases[] = {
        {"ShadowAmount 50",
         {{"ShadowAmount", 50}},
         {{0, 0}, {10, 19}, {30, 54}, {64, 100}, {128, 160}, {192, 204}, {255, 255}}},
        {"ShadowAmount 50, ShadowLevel 100",
         {{"ShadowAmount", 50}, {"ShadowLevel", 100}},
         {{0, 0}, {10, 29}, {30, 77}, {64, 136}, {128, 192}, {192, 216}, {255, 255}}},
        {"ShadowAmount 50, ShadowContrast 0",
         {{"ShadowAmount", 50}, {"ShadowContrast", 0}},
         {{0, 0}, {10, 32}, {30, 74}, {64, 112}, {128, 148}, {192, 195}, {255, 255}}},
        {"HilightAmount 50",
         {{"HilightAmount", 50}},
         {{0, 0}, {10, 10}, {30, 27}, {64, 52}, {128, 96}, {192, 156}, {255, 254}}},
        {"Gamma 20", {{"Gamma", 20}}, {{0, 0}, {64, 74}, {127, 147}, {200, 209}, {255, 255}}},
        // Gamma is unclamped in the point; the curve's table clamps.
        {"Gamma max", {{"Gamma", kMaxInt}}, {{0, 0}, {1, 255}, {254, 255}, {255, 255}}},
        {"Gamma min", {{"Gamma", kMinInt}}, {{0, 0}, {1, 0}, {254, 0}, {255, 255}}},
    };
    for (const ToneCase& c : cases) {
        SCOPED_TRACE(c.name);
        RangeFilter filter;
        FakeSettings settings;
        settings.values = c.settings;
        filter.readSettings(settings);
        for (auto [level, entry] : c.entries)
            for (std::size_t t = 0; t < 3; ++t) EXPECT_EQ(filter.toneTable[t][level], entry) << level;
    }

    RangeFilter filter;
    FakeSettings gamma{{"Gamma", 20}};
    filter.readSettings(gamma);
    EXPECT_EQ(jointCurve(filter), (Points{{0, 0}, {127, 147}, {255, 255}}));
}

TEST(RangeFilter, AutoColorSetsChannelBlackAndWhitePoints) {
    RangeFilter filter;
    TestImage image = thousandPixels();
    filter.analyze(image.buffer);
    FakeSettings settings{{"AutoColor", 1}};
    filter.readSettings(settings);

    const Curve& c0 = *filter.channelCurve[0];
    EXPECT_EQ(pointsOf(c0), (Points{{0, 0}, {51, 26}, {199, 227}, {255, 255}}));
    EXPECT_EQ(c0.lookup(50), 25);
    // One level past the white point, on the last segment: 227 + 28 / 56 = 227.5, rounded up.
    EXPECT_EQ(c0.lookup(200), 228);
    // All 1000 samples at 100: lo ends above hi.
    const Curve& c1 = *filter.channelCurve[1];
    EXPECT_EQ(pointsOf(c1), (Points{{0, 0}, {99, 177}, {101, 51}, {255, 255}}));
    // The points are ordered by level, so the white point at 99 comes before the black point at
    // 101 and the curve falls between them. Level 100 is half way: (177 + 51) / 2 = 114.
    EXPECT_EQ(c1.lookup(100), 114);
}

// The joint curve moves its clip points further out than automatic colour does. Black at 51 goes
// to a quarter of its level, 12.75 rounded to 13, and white at 199 three quarters of the way to
// 255, which is 241. The gamma point then sits midway between the two, (51 + 199) / 2 = 125,
// instead of at 127.
TEST(RangeFilter, JointClipCurveFromPredictedHistogram) {
    RangeFilter filter;
    TestImage image = thousandPixels();
    filter.analyze(image.buffer);
    FakeSettings settings{{"ShadowClip", 10.0}, {"HilightClip", 10.0}};
    filter.readSettings(settings);

    EXPECT_EQ(jointCurve(filter), (Points{{0, 0}, {51, 13}, {125, 125}, {199, 241}, {255, 255}}));
    // Values between the points are interpolated and rounded: level 100 gives 13 + 49 * 112 / 74 =
    // 87.2, so 87, and level 128 gives 125 + 3 * 116 / 74 = 129.7, so 130.
    const std::pair<int, int> entries[] = {{0, 0}, {50, 13}, {100, 87}, {128, 130}, {199, 241}, {200, 241}, {255, 255}};
    for (auto [level, entry] : entries)
        for (std::size_t t = 0; t < 3; ++t) EXPECT_EQ(filter.toneTable[t][level], entry) << level;
    // The predicted histogram holds the input counts moved by the tone tables (identity here).
    EXPECT_EQ(filter.outputHistogram->get(0, 50), 500);
    EXPECT_EQ(filter.outputHistogram->get(2, 128), 1000);
}

// Automatic colour and the shadow clip both ask for counts, but without an analyze call there are
// none. They must then add no points at all, leaving the gamma point at the middle of the full
// range: 127 - 30 = 97.
TEST(RangeFilter, NoCountsGiveIdentityCurvesAndMidGammaPoint) {
    RangeFilter filter;
    FakeSettings settings{{"AutoColor", 1}, {"ShadowClip", 5.0}, {"Gamma", -30}};
    filter.readSettings(settings);
    for (const auto& curve : filter.channelCurve) EXPECT_EQ(pointsOf(*curve), (Points{{0, 0}, {255, 255}}));
    EXPECT_EQ(jointCurve(filter), (Points{{0, 0}, {127, 97}, {255, 255}}));
}

// The filter asks its controller after counting a row, so a stop at the second poll leaves two
// full rows counted. analyze answers 1 for the stop, and the partial counts remain.
TEST(RangeFilter, AnalyzeStopsAtPollAndAccumulates) {
    RecordingController controller;
    controller.stopAtPoll = 2;
    RangeFilter filter;
    filter.controller = &controller;
    TestImage image(7, 6, {10, 20, 30});
    EXPECT_EQ(filter.analyze(image.buffer), 1);
    EXPECT_EQ(filter.inputHistogram->get(0, 10), 14);  // two rows of 7
    EXPECT_EQ(filter.inputHistogram->get(2, 30), 14);
    EXPECT_FALSE(filter.inputHistogram->hasRow(3));  // the fourth byte is not counted

    RangeFilter whole;
    // Without a controller nothing can stop the pass. The second call adds to the first instead of
    // starting over: 42 pixels counted twice make 84.
    whole.analyze(image.buffer);
    whole.analyze(image.buffer);
    EXPECT_EQ(whole.inputHistogram->get(1, 20), 84);
    EXPECT_EQ(whole.inputHistogram->get(1, 21), 0);
}

// Pixels are listed in memory order, sample 0 first. Under bgrOrder 1 that makes sample 0 the one
// with luma weight 114 and sample 2 the one with 299.
struct PixelCase {
    const char* name;
    std::map<std::string, double> settings;
    std::vector<std::pair<Rgb, Rgb>> pixels;  // before, after
};

// Each case runs process on one row of its pixels, bgrOrder 1, without sharpening.
TEST(RangeFilter, PixelsBeforeAndAfter) {
    // Saturation scales each sample's distance from the luma by (32 + Saturation) / 32. The pixel
    // 10, 100, 200 has luma 120, so at 30 its middle sample becomes 120 - 20 * 62 / 32 = 81.25,
    // stored as 81, and the others run into 0 and 255. Density scales the distance below the
    // highest sample in the same way: 200 - 100 * 62 / 32 = 6.25, stored as 6. The highest sample
    // itself never moves, and a grey pixel has no distance to scale.
    const PixelCase cases[] = {
        {"defaults, monochromatic",
         {},
         {{{0, 0, 0}, {0, 0, 0}}, {{10, 100, 200}, {10, 100, 200}}, {{255, 1, 128}, {255, 1, 128}}}},
        {"defaults, per channel",
         {{"Monochromatic", 0}},
         {{{0, 0, 0}, {0, 0, 0}}, {{10, 100, 200}, {10, 100, 200}}, {{255, 1, 128}, {255, 1, 128}}}},
        {"ShadowAmount 50, per channel",
         {{"ShadowAmount", 50}, {"Monochromatic", 0}},
         {{{30, 30, 30}, {54, 54, 54}}, {{10, 100, 200}, {19, 137, 210}}, {{250, 20, 20}, {250, 37, 37}}}},
        {"ShadowAmount 50, monochromatic",
         {{"ShadowAmount", 50}},
         {{{10, 100, 200}, {12, 122, 243}},
          {{250, 20, 20}, {255, 27, 27}},
          {{0, 0, 255}, {0, 0, 255}},
          {{0, 0, 0}, {0, 0, 0}}}},
        {"Saturation 30",
         {{"Saturation", 30}},
         {{{10, 100, 200}, {0, 81, 255}}, {{64, 128, 192}, {0, 117, 241}}, {{90, 90, 90}, {90, 90, 90}}}},
        {"Saturation -30", {{"Saturation", -30}}, {{{10, 100, 200}, {113, 119, 125}}}},
        // 8 and 24 below the highest times 62 / 32 are 15.5 and 46.5: rounded up.
        {"Density 30",
         {{"Density", 30}},
         {{{10, 100, 200}, {0, 6, 200}},
          {{77, 77, 77}, {77, 77, 77}},
          {{192, 195, 200}, {184, 190, 200}},
          {{176, 192, 200}, {153, 184, 200}}}},
        {"Density -30", {{"Density", -30}}, {{{10, 100, 200}, {188, 194, 200}}, {{77, 77, 77}, {77, 77, 77}}}},
        {"Contrast 10",
         {{"Contrast", 10}},
         {{{30, 30, 30}, {29, 29, 29}}, {{64, 128, 192}, {62, 128, 197}}, {{128, 128, 128}, {128, 128, 128}}}},
        {"Contrast 40",
         {{"Contrast", 40}},
         {{{30, 30, 30}, {12, 12, 12}}, {{64, 128, 192}, {38, 128, 255}}, {{128, 128, 128}, {128, 128, 128}}}},
        // Above 40 the factor is that of 40.
        {"Contrast 1000", {{"Contrast", 1000}}, {{{30, 30, 30}, {12, 12, 12}}, {{64, 128, 192}, {38, 128, 255}}}},
        // Far below 0 the band shrinks to nothing and the step changes no level.
        {"Contrast min", {{"Contrast", kMinInt}}, {{{64, 128, 192}, {64, 128, 192}}}},
        {"Density max", {{"Density", kMaxInt}}, {{{10, 100, 200}, {0, 0, 200}}, {{5, 5, 5}, {5, 5, 5}}}},
        {"Density min", {{"Density", kMinInt}}, {{{10, 100, 200}, {200, 200, 200}}}},
        // Saturation is limited to +-32: the distance from the luma doubles.
        {"Saturation max", {{"Saturation", kMaxInt}}, {{{10, 100, 200}, {0, 80, 255}}}},
    };
    for (const PixelCase& c : cases) {
        SCOPED_TRACE(c.name);
        TestImage image(static_cast<std::uint32_t>(c.pixels.size()), 1);
        for (std::size_t i = 0; i < c.pixels.size(); ++i) image.set(i, c.pixels[i].first);
        RangeFilter filter;
        FakeSettings settings;
        settings.values = c.settings;
        // Has to follow the assignment of the whole map, which would otherwise drop it. Sharpening
        // is on by default and would alter the pixels compared below.
        settings.values["SharpEnable"] = 0;
        filter.process(image.buffer, settings);
        // The two ShadowAmount cases show the difference between the modes. Per channel, 10, 100,
        // 200 goes through the tables sample by sample to 19, 137, 210; monochromatic scales all
        // three by one ratio of about 1.22 to 12, 122, 243, which keeps the hue. A sample scaled
        // past 255 stops there, as 250 does.
        for (std::size_t i = 0; i < c.pixels.size(); ++i) EXPECT_EQ(image.get(i), c.pixels[i].second) << i;
        EXPECT_TRUE(image.alphaIntact());
    }
}

// Runs all 256 greys through both modes with several steps switched on together. Any rounding that
// treated the samples differently would tint a grey. Automatic colour stays at its default of off,
// because it moves each sample by its own curve.
TEST(RangeFilter, GreyPixelsStayGrey) {
    for (int mono : {0, 1}) {
        TestImage image(256, 1);
        for (std::size_t i = 0; i < 256; ++i) image.set(i, {int(i), int(i), int(i)});
        RangeFilter filter;
        FakeSettings settings{{"ShadowAmount", 40}, {"HilightAmount", 20},   {"Density", 20},   {"Saturation", 25},
                              {"Contrast", 30},     {"Monochromatic", mono}, {"SharpEnable", 0}};
        filter.process(image.buffer, settings);
        for (std::size_t i = 0; i < 256; ++i) {
            const Rgb v = image.get(i);
            ASSERT_TRUE(v[0] == v[1] && v[1] == v[2]) << "mono " << mono << " level " << i;
        }
    }
}

// The last argument of the image is its bgrOrder. process sets the weights from it on every run,
// so one filter can go from one order to the other and back without keeping stale luma tables.
TEST(RangeFilter, LumaWeightsFollowChannelOrder) {
    RangeFilter filter;
    FakeSettings settings{{"SharpEnable", 0}};
    TestImage bgr(6, 1, {0, 0, 0}, 1);
    filter.process(bgr.buffer, settings);
    EXPECT_EQ(filter.lumaWeight, (std::array<std::int32_t, 3>{114, 587, 299}));
    EXPECT_EQ(filter.lumaTable[0][255], 255 * 114);
    TestImage rgb(6, 1, {0, 0, 0}, 0);
    filter.process(rgb.buffer, settings);
    EXPECT_EQ(filter.lumaWeight, (std::array<std::int32_t, 3>{299, 587, 114}));

    // Weights outside 0..1 are clamped so that the luma tables stay small.
    filter.setLumaWeights(std::numeric_limits<double>::quiet_NaN(), -3.0, 1e12);
    // Weights come in as fractions of one and are kept in thousandths: NaN and -3.0 become 0, and
    // 1e12 is held at 1.0, which is 1000.
    EXPECT_EQ(filter.lumaWeight, (std::array<std::int32_t, 3>{0, 0, 1000}));
    EXPECT_EQ(filter.lumaTable[2][255], 255000);
}

// The pairs fit 128 / (41 - contrast), rounded to nearest: contrast 30 gives 128 / 11 = 11.6, so
// 12. Holding contrast at 40 keeps the divisor from reaching zero, and far below zero the quotient
// rounds to 0.
TEST(RangeFilter, ContrastFactor) {
    const std::pair<std::int32_t, std::int32_t> cases[] = {{0, 3},         {1, 3},    {10, 4},   {20, 6},     {30, 12},
                                                           {35, 21},       {38, 43},  {39, 64},  {40, 128},   {41, 128},
                                                           {kMaxInt, 128}, {-100, 1}, {-300, 0}, {kMinInt, 0}};
    for (auto [contrast, factor] : cases) EXPECT_EQ(tone::contrastFactor(contrast), factor) << contrast;
}

// reports counts the step reports alone, without start and end; last is the progress value in the
// final one, five for each report made.
struct ProgressCase {
    std::uint32_t height;
    int reports;
    std::int32_t last;
};

// The distance between reports is a twentieth of the height, rounded to nearest and at least one
// row: 30 rows give 2 and so 15 reports, while 29 rows give 1 and so 29. The first row reports
// too, so 109 rows at a distance of 5 make 22 reports, and the value follows that number up to
// 110. An image without rows still gets its start and end.
TEST(RangeFilter, ProgressStepsByHeight) {
    // Under 10 rows every row reports.
    const ProgressCase cases[] = {{100, 20, 100}, {10, 10, 50}, {30, 15, 75}, {109, 22, 110},
                                  {29, 29, 145},  {5, 5, 25},   {1, 1, 5},    {0, 0, 0}};
    for (const ProgressCase& c : cases) {
        SCOPED_TRACE(c.height);
        RecordingController controller;
        RangeFilter filter;
        filter.controller = &controller;
        TestImage image(2, c.height);
        FakeSettings settings{{"SharpEnable", 0}};
        filter.process(image.buffer, settings);

        std::vector<Report> expected = {{"Kelvarstrand", ProgressStart, 0}};
        for (int n = 1; n <= c.reports; ++n) expected.push_back({"Kelvarstrand", ProgressStep, 5 * n});
        expected.push_back({"Kelvarstrand", ProgressEnd, 0});
        EXPECT_EQ(controller.reports, expected);
        if (c.reports) {
            // Entry 0 is the start report, so this index is the last step and not the end report.
            EXPECT_EQ(controller.reports[c.reports].done, c.last);
        }
    }
}

// With 100 rows a report is due at every fifth row, beginning with the first. Stopping at step 1
// therefore leaves exactly one row finished. The end report still has to follow, and cancelling
// this filter does not cancel the sharpening after it.
TEST(RangeFilter, CancelAtFirstStepLeavesLaterRowsAndStillSharpens) {
    for (int sharpen : {0, 1}) {
        SCOPED_TRACE(sharpen);
        RecordingController controller;
        controller.stopAtStep = 1;
        controller.stepSender = "Kelvarstrand";
        RangeFilter filter;
        filter.controller = &controller;
        TestImage image(8, 100, {30, 30, 30});
        FakeSettings settings{
            {"ShadowAmount", 50}, {"Monochromatic", 0}, {"SharpEnable", sharpen}, {"ShSharpAmount", 100}};
        filter.process(image.buffer, settings);

        EXPECT_EQ(controller.from("Kelvarstrand"), (std::vector<Report>{{"Kelvarstrand", ProgressStart, 0},
                                                                        {"Kelvarstrand", ProgressStep, 5},
                                                                        {"Kelvarstrand", ProgressEnd, 0}}));
        EXPECT_EQ(controller.from("NopSharpen").empty(), sharpen == 0);
        if (sharpen) continue;  // sharpening works on the edge the cancel left behind
        // The first row is pixels 0 to 7. ShadowAmount 50 takes level 30 to 54, the same entry the
        // tone table test expects.
        for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(image.get(i), (Rgb{54, 54, 54})) << i;
        for (std::size_t i = 8; i < 800; ++i) ASSERT_EQ(image.get(i), (Rgb{30, 30, 30})) << i;
        EXPECT_TRUE(image.alphaIntact());
    }
}

// SharpEnable is not set, so its default keeps sharpening on. Switching the dynamic part off must
// suppress its start and end reports as well as its steps.
TEST(RangeFilter, DynamicDisabledLeavesPixelsAndReportsNothingButSharpens) {
    RecordingController controller;
    RangeFilter filter;
    filter.controller = &controller;
    TestImage image(8, 8, {30, 30, 30});  // flat: sharpening changes nothing
    FakeSettings settings{{"DynamicEnable", 0}, {"ShadowAmount", 50}, {"ShSharpAmount", 100}};
    filter.process(image.buffer, settings);

    for (std::size_t i = 0; i < 64; ++i) ASSERT_EQ(image.get(i), (Rgb{30, 30, 30}));
    EXPECT_TRUE(controller.from("Kelvarstrand").empty());
    EXPECT_FALSE(controller.from("NopSharpen").empty());
    // The settings were still read and the tables derived.
    EXPECT_EQ(filter.ShadowAmount, 50);
    // Entry 30 is 54 and not 30, so the tables follow ShadowAmount even though no pixel went
    // through them.
    EXPECT_EQ(filter.toneTable[0][30], 54);
}

// One filter runs twice on the same counts. The strong settings leave changed curves, tables and
// fields behind, and the plain run must derive all of them afresh to get back to identity.
TEST(RangeFilter, RunsDoNotBuildOnEachOther) {
    RangeFilter filter;
    TestImage source = thousandPixels();
    filter.analyze(source.buffer);
    FakeSettings strong{{"AutoColor", 1}, {"HilightClip", 8.0}, {"Gamma", 40}, {"SharpEnable", 0}};
    FakeSettings plain{{"SharpEnable", 0}};
    // process writes into the buffer it is given, so each run works on a copy and the source stays
    // available for comparing.
    TestImage first = source;
    filter.process(first.buffer, strong);
    TestImage second = source;
    filter.process(second.buffer, plain);
    EXPECT_EQ(second.pixels, source.pixels);
    // Without this check the test would also pass if the strong run had changed nothing to begin
    // with.
    EXPECT_NE(first.pixels, source.pixels);
}

// Naive 64-bit transforms with every pass run, against which the shortcut of stopping at a
// fixed point is checked.
std::int64_t naiveZone(std::int64_t i, const tone::ZoneSettings& z, bool shadow) {
    auto blend = [&](std::int64_t a, std::int64_t b) { return shadow ? tone::screen(a, b) : tone::multiply(a, b); };
    // Contrast runs backwards: 150 means no pass, 0 means one whole pass and half of another.
    // Widening before the subtraction keeps extreme contrasts from overflowing. Above 150 both n
    // and its remainder are negative, as C++ remainders take the sign of the dividend: contrast
    // 900 gives n = -750 and part = -50.
    const std::int64_t n = 150 - std::int64_t(z.contrast), part = n % 100;
    std::int64_t m = i;
    // Each pass blends the running value with the original level i, not with itself. A negative
    // count runs no pass.
    for (std::int64_t k = 0; k < n / 100; ++k) m = tone::low8(blend(m, i));
    // Mixes one more pass with the value so far by the remaining hundredths; adding 50 before
    // dividing rounds positive sums to nearest.
    m = tone::low8(((shadow ? blend(m, i) : blend(i, m)) * part + (100 - part) * m + 50) / 100);
    const std::int64_t w = tone::weight(m);
    m = w;
    // m already holds one weight here, so level 250 adds two more, three in all, and the next
    // lines blend in half of a fourth. The cap at 255 is applied at every addition, not once at
    // the end.
    for (std::int64_t k = 0; k < z.level / 100; ++k) m = std::min<std::int64_t>(255, m + w);
    const std::int64_t lp = z.level % 100;
    m = tone::low8((std::min<std::int64_t>(255, m + w) * lp + (100 - lp) * m + 50) / 100);
    const std::int64_t a = z.amount;
    // m now acts as the mask. The highlight branch inverts it first, so a larger m leaves less of
    // the level.
    const std::int64_t mixed = shadow ? tone::screen(m, i) : tone::multiply(255 - m, i);
    // An amount of 0 gives back i exactly, 100 gives the blended value alone, and amounts outside
    // that range extrapolate, which is where low8 matters for the result.
    return tone::low8((mixed * a + (100 - a) * i + 50) / 100);
}

TEST(ToneMath, ZoneTransformsOutsidePageRangesWrapAsStated) {
    const tone::ZoneSettings zones[] = {{50, 0, 150},    {-70, 250, -3000},    {333, 1234, 77},
                                        {20, -450, 900}, {-1000, 40000, -250}, {7, 99, 149}};
    // All 256 levels are tried for each zone, which is every input an 8-bit sample can supply.
    for (const tone::ZoneSettings& z : zones) {
        for (std::int32_t i = 0; i < 256; ++i) {
            ASSERT_EQ(tone::shadowTone(i, z), naiveZone(i, z, true)) << z.amount << " " << i;
            ASSERT_EQ(tone::highlightTone(i, z), naiveZone(i, z, false)) << z.amount << " " << i;
        }
    }
}

TEST(RangeFilter, ExtremeSettingsFinishWithinBounds) {
    // Comparisons with NaN are false, so a limit written as a plain pair of comparisons can let it
    // through.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double extremes[] = {kMinInt, -1, kMaxInt};
    const char* intKeys[] = {"ShadowAmount",    "ShadowLevel", "ShadowContrast", "HilightAmount", "HilightLevel",
                             "HilightContrast", "Gamma",       "Density",        "Saturation",    "Contrast"};
    // Every integer setting takes the same extreme at once. Monochromatic follows the sign, so
    // both pixel paths are run over the three values.
    for (double v : extremes) {
        for (double clip : {nan, -1e300, 1e300}) {
            FakeSettings settings{{"ShadowClip", clip},
                                  {"HilightClip", clip},
                                  {"AutoColor", 1},
                                  {"Monochromatic", v < 0 ? 1 : 0},
                                  {"SharpEnable", 0}};
            for (const char* key : intKeys) settings.values[key] = v;
            RangeFilter filter;
            TestImage image = thousandPixels();
            // Needed for automatic colour and the clips to have counts to work from; without it
            // their extreme values would not reach the curve points.
            filter.analyze(image.buffer);
            filter.process(image.buffer, settings);
            EXPECT_TRUE(image.alphaIntact());
            for (const auto& curve : filter.channelCurve)
                for (std::int32_t x : curve->entries()) ASSERT_TRUE(x >= 0 && x <= 255);
        }
    }
}

// Two images must be passed over: one with a plausible size but no samples attached, and one with
// too few samples per pixel. ShadowAmount 50 would visibly change level 30, so an unchanged pixel
// shows that the image was skipped.
TEST(RangeFilter, UnusableImagesAreLeftAlone) {
    RangeFilter filter;
    FakeSettings settings{{"ShadowAmount", 50}, {"SharpEnable", 0}};
    ImageBuffer none;
    none.width = 10;
    none.height = 10;
    none.channels = 4;
    filter.analyze(none);
    filter.process(none, settings);

    TestImage narrow(4, 4, {30, 30, 30});
    narrow.buffer.channels = 2;  // too few samples per pixel for three colours
    // Twice the width with half the channels describes the same 16 bytes per row, so only the
    // channel count makes this image unusable.
    narrow.buffer.width = 8;
    filter.analyze(narrow.buffer);
    filter.process(narrow.buffer, settings);
    EXPECT_FALSE(filter.inputHistogram->hasRow(0));
    EXPECT_EQ(narrow.get(0), (Rgb{30, 30, 30}));
}

}  // namespace

// The level count may wait for the first derivation that needs it; whatever the settings,
// and also when a later apply switches automatic colour on, the pixels are those of a filter
// that counted at once.
namespace {
// Stands in for the host's abort callback; 0 lets the run go on.
ps::Boolean neverStop() { return 0; }
void ignoreProgress(ps::int32, ps::int32) {}
}  // namespace

TEST(RangeFilter, CountingLaterGivesTheSamePixels) {
    struct Case {
        const char* name;
        std::map<std::string, double> settings;
        // False for settings that use neither automatic colour nor a clip, where the count can be
        // left out.
        bool counted;  // whether the run needs the counts
    };
    const std::vector<Case> cases = {
        {"plain", {{"ShadowAmount", 40}, {"Monochromatic", 0}}, false},
        {"auto colour", {{"AutoColor", 1}, {"ShadowAmount", 40}}, true},
        {"clips", {{"ShadowClip", 3.5}, {"HilightClip", 2.0}}, true},
    };
    TestImage source = thousandPixels();
    for (const Case& c : cases) {
        // Fills either store alike, so both runs see the same settings. The clips are the only
        // reals among these keys and are told apart by name; everything else is stored as an
        // integer.
        auto fill = [&c](SettingsStore& settings) {
            settings.setInt("SharpEnable", 0);
            for (const auto& [key, value] : c.settings) {
                if (key.find("Clip") != std::string::npos)
                    settings.setDouble(key.c_str(), value);
                else
                    settings.setInt(key.c_str(), std::int32_t(value));
            }
        };
        TextSettings settings;
        fill(settings);
        TestImage eager = source;
        RangeFilter reference;
        // The reference counts explicitly before process changes the same buffer, so its counts
        // are those of the untouched image.
        reference.analyze(eager.buffer);
        reference.process(eager.buffer, settings);

        // The record starts zeroed, so the two callbacks have to be set before the context is
        // used.
        ps::FilterRecord record{};
        record.abortProc = &neverStop;
        record.progressProc = &ignoreProgress;
        PluginContext context(&record);
        context.settings = std::make_unique<TextSettings>();
        fill(*context.settings);
        ToneController controller;
        controller.attach(&context);
        TestImage lazy = source;
        controller.runWithoutDialog(lazy.buffer);
        auto* filter = static_cast<RangeFilter*>(controller.filter.get());
        // Pixels alone could not tell whether the count was put off, since they must match either
        // way. A missing row 0 in the histogram shows that it was never taken.
        EXPECT_EQ(filter->inputHistogram->hasRow(0), c.counted) << c.name;
        EXPECT_EQ(lazy.pixels, eager.pixels) << c.name;
    }

    // A dialog's later apply with automatic colour on counts the image analysed at the start.
    ps::FilterRecord record{};
    record.abortProc = &neverStop;
    record.progressProc = &ignoreProgress;
    PluginContext context(&record);
    context.settings = std::make_unique<TextSettings>();
    context.settings->setInt("SharpEnable", 0);
    ToneController controller;
    controller.attach(&context);
    // Kept as a separate image that lives to the end of the test, because the postponed count
    // reads it during the later process call.
    TestImage analysed = source;
    controller.filter->analyze(analysed.buffer);
    // Switched on only after analyze, so that the need for counts first arises inside process.
    context.settings->setInt("AutoColor", 1);
    TestImage later = source;
    controller.filter->process(later.buffer, *context.settings);

    TestImage eager = source;
    RangeFilter reference;
    reference.analyze(eager.buffer);
    reference.process(eager.buffer, *context.settings);
    // Equal pixels mean that the late count gave the same channel curves as counting straight
    // away.
    EXPECT_EQ(later.pixels, eager.pixels);
}
