// Level histograms: lazily created rows, 8-bit row and column numbers, and the clip-point
// search with its targets, pulls and bounds, for one row and for rows counted together.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "engine/ChannelHistogram.h"
#include "support/CurvePoints.h"

namespace {

using support::Points;
using support::pointsOf;

TEST(ChannelHistogram, RowsAppearOnFirstAddAndNumbersWrapTo8Bits) {
    ChannelHistogram h;
    EXPECT_FALSE(h.hasRow(0));
    EXPECT_EQ(h.get(0, 1), 0);
    h.add(256, 257, 3);  // row 0, column 1
    h.add(0, 1, 2);
    EXPECT_TRUE(h.hasRow(0));
    EXPECT_EQ(h.get(0, 1), 5);
    EXPECT_EQ(h.get(512, 1), 5);
    EXPECT_EQ(h.get(0, 0), 0);
    h.add(-1, -1, 7);  // row 255, column 255
    EXPECT_EQ(h.get(255, 255), 7);
    h.add(4, 9, 0);  // a zero count still creates the row
    EXPECT_TRUE(h.hasRow(4));

    h.clearRow(256);
    EXPECT_FALSE(h.hasRow(0));
    EXPECT_EQ(h.get(0, 1), 0);
    EXPECT_TRUE(h.hasRow(255));
    h.clearAll();
    EXPECT_FALSE(h.hasRow(255));
    EXPECT_FALSE(h.hasRow(4));
}

TEST(ChannelHistogram, AbsentRowLeavesCurveUntouched) {
    ChannelHistogram h;
    Curve curve;
    curve.setPoint(60, 90);
    EXPECT_EQ(h.findClipPoints(1, curve, 5.0, 5.0, 0.5), 0);
    EXPECT_EQ(pointsOf(curve), (Points{{0, 0}, {60, 90}, {255, 255}}));
}

struct ClipCase {
    const char* name;
    std::vector<std::pair<std::int32_t, std::int32_t>> counts;  // (level, count) on row 0
    double low, high, pull;
    Points points;  // curve afterwards, starting from a reset curve
    std::int32_t mid;
};

TEST(ChannelHistogram, ClipPointSearch) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const ClipCase cases[] = {
        {"zero percent: identity points", {{0, 10}, {255, 10}, {90, 5}}, 0.0, 0.0, 0.5, {{0, 0}, {255, 255}}, 127},
        // 500 * 0.25 * 0.01 + 0.5 = 1.75: targets 1, so one level in from each end.
        {"500 counts at 0.25 %",
         {{0, 1}, {255, 1}, {100, 498}},
         0.25,
         0.25,
         0.5,
         {{0, 0}, {1, 1}, {254, 255}, {255, 255}},
         127},
        // Targets 3 of 600: lo 3 and hi 250.
        {"pull 0.5", {{2, 3}, {251, 3}, {128, 594}}, 0.5, 0.5, 0.5, {{0, 0}, {3, 2}, {250, 253}, {255, 255}}, 126},
        {"pull 0.75", {{2, 3}, {251, 3}, {128, 594}}, 0.5, 0.5, 0.75, {{0, 0}, {3, 1}, {250, 254}, {255, 255}}, 126},
        {"pull 0 stays on the identity",
         {{2, 3}, {251, 3}, {128, 594}},
         0.5,
         0.5,
         0.0,
         {{0, 0}, {3, 3}, {250, 250}, {255, 255}},
         126},
        // The scans are independent: lo ends above hi.
        {"all at one level, 100 %", {{100, 1000}}, 100.0, 100.0, 0.5, {{0, 0}, {99, 177}, {101, 51}, {255, 255}}, 100},
        // Level 0 is never counted by the white scan, 255 never by the black one.
        {"spread, 100 %", {{0, 1}, {128, 1}, {255, 1}}, 100.0, 100.0, 0.0, {{0, 0}, {255, 255}}, 127},
        {"NaN and negative percentages count nothing", {{0, 5}, {255, 5}}, nan, -50.0, 0.5, {{0, 0}, {255, 255}}, 127},
        {"huge percentage counts everything", {{7, 5}, {200, 5}}, 1e300, 1e300, 0.0, {{0, 0}, {255, 255}}, 127},
    };
    for (const ClipCase& c : cases) {
        SCOPED_TRACE(c.name);
        ChannelHistogram h;
        for (auto [level, count] : c.counts) h.add(0, level, count);
        Curve curve;
        EXPECT_EQ(h.findClipPoints(0, curve, c.low, c.high, c.pull), c.mid);
        EXPECT_EQ(pointsOf(curve), c.points);
    }
}

TEST(ChannelHistogram, JointSearchCountsRowsTogether) {
    ChannelHistogram h;
    // 3000 samples over rows 0 and 2; row 1 absent counts as zero.
    h.add(0, 50, 500);
    h.add(0, 200, 500);
    h.add(2, 100, 2000);
    const std::uint8_t rows[] = {0, 1, 2};
    Curve curve;
    // 300 samples each way: the 500 at 200 hold the white target, the 500 at 50 the black.
    EXPECT_EQ(h.findClipPointsJoint(rows, 3, curve, 10.0, 10.0, 0.75), 125);
    EXPECT_EQ(pointsOf(curve), (Points{{0, 0}, {51, 13}, {199, 241}, {255, 255}}));

    // Only the first rowCount entries are used.
    Curve single;
    EXPECT_EQ(h.findClipPointsJoint(rows + 2, 1, single, 10.0, 10.0, 0.75), 100);
    EXPECT_EQ(pointsOf(single), (Points{{0, 0}, {99, 216}, {101, 25}, {255, 255}}));

    Curve none;
    EXPECT_EQ(h.findClipPointsJoint(rows, 0, none, 10.0, 10.0, 0.75), 127);
    EXPECT_EQ(pointsOf(none), (Points{{0, 0}, {255, 255}}));
}

}  // namespace
