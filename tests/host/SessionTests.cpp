// The host's own side, checked with tiny modules of this file: serving a requested
// rectangle (only the requested rows, columns and planes reach the module, packed without
// padding, and only they come back), continuing a module that leaves a rectangle
// requested, and freeing a replayed descriptor the module leaves alone.
#include <gtest/gtest.h>

#include "HostTestSupport.h"

using hosttest::RecordedSession;

namespace {

// ---- rectangle staging ----------------------------------------------------------------

struct StagingCase {
    const char* name;
    ps::int16 planes;
    int bits;
    ps::Rect want;  // as the module asks, possibly outside the document
    ps::int16 lo, hi;
    ps::Rect served;  // what the host must serve: clipped to the 6 x 4 document
    ps::int16 servedLo, servedHi;
};

void PrintTo(const StagingCase& c, std::ostream* os) { *os << c.name; }

// What the staging module asks for and what it was served.
StagingCase request;
void* servedIn = nullptr;
void* servedOut = nullptr;
ps::int32 servedInRowBytes = 0, servedOutRowBytes = 0;

// Asks for `request` on both sides and inverts every sample it is served.
void PS_CALL invertRequest(ps::int16 selector, void* record, std::intptr_t*, ps::int16* result) {
    *result = 0;
    if (selector != ps::filterSelectorStart) return;
    auto& r = *static_cast<ps::FilterRecord*>(record);
    r.inRect = r.outRect = request.want;
    r.inLoPlane = r.outLoPlane = request.lo;
    r.inHiPlane = r.outHiPlane = request.hi;
    r.advanceState();
    servedIn = r.inData;
    servedOut = r.outData;
    servedInRowBytes = r.inRowBytes;
    servedOutRowBytes = r.outRowBytes;
    if (servedIn && servedOut) {
        const int rows = request.served.bottom - request.served.top;
        const int count = servedOutRowBytes / (request.bits / 8) * rows;
        if (request.bits == 8) {
            const auto* in = static_cast<const std::uint8_t*>(servedIn);
            auto* out = static_cast<std::uint8_t*>(servedOut);
            for (int i = 0; i < count; ++i) out[i] = std::uint8_t(255 - in[i]);
        } else {
            const auto* in = static_cast<const std::uint16_t*>(servedIn);
            auto* out = static_cast<std::uint16_t*>(servedOut);
            for (int i = 0; i < count; ++i) out[i] = std::uint16_t(32768 - in[i]);
        }
    }
    r.inRect = r.outRect = {};
}

class Staging : public testing::TestWithParam<StagingCase> {};

TEST_P(Staging, ServesExactlyTheRequestAndCommitsItBack) {
    request = GetParam();
    const StagingCase& c = request;
    RecordedSession s(&invertRequest);
    s.setImage(6, 4, c.planes, c.bits);
    hosttest::fillImage(s);
    ASSERT_EQ(s.run(), 0);

    const ps::Rect& e = c.served;
    const bool nothing = e.bottom <= e.top || e.right <= e.left || c.servedHi < c.servedLo;
    const bool whole = !nothing && e.top == 0 && e.left == 0 && e.bottom == 4 && e.right == 6 && c.servedLo == 0 &&
                       c.servedHi == c.planes - 1;
    if (nothing) {
        EXPECT_EQ(servedIn, nullptr);
        EXPECT_EQ(servedOut, nullptr);
    } else if (whole) {
        // The whole document goes straight from the host's buffers.
        EXPECT_EQ(servedIn, s.inputData());
        EXPECT_EQ(servedOut, s.outputData());
    }
    const ps::int32 rowBytes =
        nothing ? 0 : ps::int32((e.right - e.left) * (c.servedHi - c.servedLo + 1) * (c.bits / 8));
    EXPECT_EQ(servedInRowBytes, rowBytes);
    EXPECT_EQ(servedOutRowBytes, rowBytes);
    EXPECT_EQ(s.seen.servings, 1);

    const std::uint32_t full = c.bits == 8 ? 255 : 32768;
    for (ps::int32 y = 0; y < 4; ++y)
        for (ps::int32 x = 0; x < 6; ++x)
            for (int p = 0; p < c.planes; ++p) {
                const bool inside = !nothing && y >= e.top && y < e.bottom && x >= e.left && x < e.right &&
                                    p >= c.servedLo && p <= c.servedHi;
                const std::uint32_t in = s.inputSample(x, y, p);
                EXPECT_EQ(s.outputSample(x, y, p), inside ? full - in : in) << x << "," << y << "," << p;
            }
}

INSTANTIATE_TEST_SUITE_P(
    Requests, Staging,
    testing::Values(StagingCase{"PartOfTwoPlanes", 3, 8, {1, 2, 3, 5}, 1, 2, {1, 2, 3, 5}, 1, 2},
                    StagingCase{"Whole", 3, 8, {0, 0, 4, 6}, 0, 2, {0, 0, 4, 6}, 0, 2},
                    StagingCase{"WholeRectOnePlane", 3, 8, {0, 0, 4, 6}, 1, 1, {0, 0, 4, 6}, 1, 1},
                    StagingCase{"ClippedToTheDocument", 3, 8, {-2, -3, 2, 100}, 0, 2, {0, 0, 2, 6}, 0, 2},
                    StagingCase{"PlanesClipped", 4, 8, {2, 1, 4, 3}, -1, 9, {2, 1, 4, 3}, 0, 3},
                    StagingCase{"SixteenBitTransparency", 4, 16, {0, 3, 4, 6}, 2, 3, {0, 3, 4, 6}, 2, 3},
                    StagingCase{"SixteenBitWhole", 3, 16, {0, 0, 4, 6}, 0, 2, {0, 0, 4, 6}, 0, 2},
                    StagingCase{"Empty", 3, 8, {2, 2, 2, 5}, 0, 2, {2, 2, 2, 2}, 0, 2},
                    StagingCase{"Outside", 3, 8, {5, 1, 9, 4}, 0, 2, {4, 1, 4, 4}, 0, 2}),
    [](const auto& i) { return std::string(i.param.name); });

// ---- the run sequence ----------------------------------------------------------------

int starts = 0, continues = 0, finishes = 0;

// Inverts the 8-bit document one row per call: the first row at start, every next one at
// the continue that follows, asking for the next row before it returns.
void PS_CALL invertByRows(ps::int16 selector, void* record, std::intptr_t*, ps::int16* result) {
    *result = 0;
    auto& r = *static_cast<ps::FilterRecord*>(record);
    if (selector == ps::filterSelectorFinish) ++finishes;
    if (selector != ps::filterSelectorStart && selector != ps::filterSelectorContinue) return;
    if (selector == ps::filterSelectorStart) {
        ++starts;
        r.inRect = r.outRect = {0, 0, 1, r.imageSize.h};
        r.inLoPlane = r.outLoPlane = 0;
        r.inHiPlane = r.outHiPlane = ps::int16(r.planes - 1);
        r.advanceState();
    } else {
        ++continues;
    }
    const auto* in = static_cast<const std::uint8_t*>(r.inData);
    auto* out = static_cast<std::uint8_t*>(r.outData);
    for (ps::int32 i = 0; i < r.outRowBytes; ++i) out[i] = std::uint8_t(255 - in[i]);
    const ps::int16 next = ps::int16(r.outRect.top + 1);
    if (next < r.imageSize.v)
        r.inRect = r.outRect = {next, 0, ps::int16(next + 1), r.imageSize.h};
    else
        r.inRect = r.outRect = {};
}

TEST(RunSequence, ContinuesWhileTheModuleLeavesARectangleRequested) {
    starts = continues = finishes = 0;
    RecordedSession s(&invertByRows);
    s.setImage(7, 5, 3, 8);
    hosttest::fillImage(s);
    ASSERT_EQ(s.run(), 0);
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(continues, 4);
    EXPECT_EQ(finishes, 1);
    EXPECT_EQ(s.seen.servings, 5);
    for (std::size_t i = 0; i < s.imageBytes(); ++i) ASSERT_EQ(s.outputData()[i], 255 - s.inputData()[i]) << i;
}

// ---- handles ---------------------------------------------------------------------------

// Reads nothing and records nothing.
void PS_CALL ignoreDescriptor(ps::int16, void*, std::intptr_t*, ps::int16* result) { *result = 0; }

TEST(SessionHandles, AReplayTheModuleLeavesAloneIsFreedByTheHost) {
    for (const bool suite : {true, false}) {
        RecordedSession s(&ignoreDescriptor);
        s.setImage(6, 6, 3, 8);
        s.setHandleSuite(suite);
        s.setReplayDescriptor(hosttest::settingsDescriptor({{"ShadowAmount", "50"}}));
        ASSERT_EQ(s.run(), 0);
        EXPECT_TRUE(s.seen.liveHandles.empty()) << "suite " << suite;
        EXPECT_FALSE(s.seen.replayDisposed) << "suite " << suite;
        EXPECT_FALSE(s.recordedDescriptor()) << "suite " << suite;
    }
}

}  // namespace
