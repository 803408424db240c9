// Tone curve: the identity after construction and reset, interpolation of the table, the
// clamped ends, the sorted point list, and the black and white inputs.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "engine/Curve.h"
#include "support/CurvePoints.h"

namespace {

using support::Points;
using support::pointsOf;

void expectIdentity(const Curve& curve) {
    EXPECT_EQ(pointsOf(curve), (Points{{0, 0}, {255, 255}}));
    for (std::int32_t i = 0; i < 256; ++i) ASSERT_EQ(curve.lookup(i), i) << "level " << i;
}

TEST(Curve, NewCurveIsIdentityAndClampsOutOfRangeLookups) {
    Curve curve;
    expectIdentity(curve);
    EXPECT_EQ(curve.lookup(300), 255);
    EXPECT_EQ(curve.lookup(256), 255);
    EXPECT_EQ(curve.lookup(-4), 0);
    EXPECT_EQ(curve.lookup(std::numeric_limits<std::int32_t>::min()), 0);
}

struct TableCase {
    const char* name;
    Points set;                                                  // setPoint calls in order
    Points points;                                               // the list afterwards
    std::vector<std::pair<std::int32_t, std::int32_t>> entries;  // (level, table entry)
};

TEST(Curve, TableInterpolatesPointsAndKeepsLastEntry) {
    const std::int32_t big = std::numeric_limits<std::int32_t>::max();
    const std::int32_t small = std::numeric_limits<std::int32_t>::min();
    const TableCase cases[] = {
        // Slope 254/253 on the middle segment: no input maps to 128.
        {"steep middle",
         {{1, 1}, {254, 255}},
         {{0, 0}, {1, 1}, {254, 255}, {255, 255}},
         {{0, 0}, {1, 1}, {127, 127}, {128, 129}, {254, 255}, {255, 255}}},
        // The last point's y changes, its entry does not.
        {"last point lowered", {{255, 64}}, {{0, 0}, {255, 64}}, {{250, 63}, {254, 64}, {255, 255}}},
        {"y above range", {{127, 300}}, {{0, 0}, {127, 300}, {255, 255}}, {{126, 255}, {127, 255}, {128, 255}, {0, 0}}},
        {"replace then insert below",
         {{200, 100}, {200, 50}, {100, 10}},
         {{0, 0}, {100, 10}, {200, 50}, {255, 255}},
         {{50, 5}, {150, 30}, {200, 50}}},
        {"extreme y",
         {{100, big}, {150, small}},
         {{0, 0}, {100, big}, {150, small}, {255, 255}},
         {{0, 0}, {1, 255}, {100, 255}, {149, 0}, {150, 0}, {254, 0}, {255, 255}}},
        // Callers keep x in 0..255; a stray x lands on the nearest end.
        {"x beyond ends", {{300, 10}, {-5, 20}}, {{0, 20}, {255, 10}}, {{0, 20}, {254, 10}, {255, 255}}},
    };
    for (const TableCase& c : cases) {
        SCOPED_TRACE(c.name);
        Curve curve;
        for (auto [x, y] : c.set) curve.setPoint(x, y);
        EXPECT_EQ(pointsOf(curve), c.points);
        for (auto [level, entry] : c.entries) EXPECT_EQ(curve.lookup(level), entry) << level;
        for (std::int32_t i = 0; i < 256; ++i) {
            ASSERT_GE(curve.lookup(i), 0);
            ASSERT_LE(curve.lookup(i), 255);
        }
    }
}

TEST(Curve, SteepMiddleLeavesLevel128Unused) {
    Curve curve;
    curve.setPoint(1, 1);
    curve.setPoint(254, 255);
    for (std::int32_t i = 0; i < 256; ++i) EXPECT_NE(curve.lookup(i), 128) << i;
}

TEST(Curve, ResetRestoresIdentity) {
    Curve curve;
    curve.setPoint(30, 200);
    curve.setPoint(255, 0);
    curve.reset();
    expectIdentity(curve);
}

TEST(Curve, BlackAndWhiteInputs) {
    struct Case {
        Points set;
        std::int32_t black, white;
    };
    const Case cases[] = {
        {{}, 0, 255},
        {{{10, 0}, {20, 0}, {200, 255}}, 20, 200},  // leading zeros end at 20; first 255 at 200
        {{{0, 5}, {255, 64}}, 0, 255},              // first y not 0; no 255: the last x
        {{{0, 0}, {255, 0}}, 255, 255},             // all zero: the last x
        {{{40, 255}, {90, 255}}, 0, 40},
    };
    for (const Case& c : cases) {
        Curve curve;
        for (auto [x, y] : c.set) curve.setPoint(x, y);
        EXPECT_EQ(curve.blackInput(), c.black);
        EXPECT_EQ(curve.whiteInput(), c.white);
    }
}

TEST(Curve, ManyPointsAreOwnedAndFreed) {
    Curve curve;
    for (std::int32_t x = 0; x < 256; ++x) curve.setPoint(x, 255 - x);
    EXPECT_EQ(pointsOf(curve).size(), 256u);
    EXPECT_EQ(curve.lookup(10), 245);
    EXPECT_EQ(curve.lookup(255), 255);  // never written by a rebuild
    curve.reset();
    expectIdentity(curve);
}

}  // namespace
