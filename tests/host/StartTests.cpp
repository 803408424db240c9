// The start call on images of 3 and 4 planes, 8 and 16 bits: result, output, rectangles,
// the transparency plane, the 16-bit write-back, and a stop asked by the abort poll.
#include <gtest/gtest.h>

#include "HostTestSupport.h"

using hostside::HostSession;
using hosttest::colourSamples;
using hosttest::fillImage;
using hosttest::moduleEntry;
using hosttest::RecordedSession;
using hosttest::settingsDescriptor;

namespace {

struct Format {
    ps::int16 planes;
    int bits;
};
std::string formatName(const testing::TestParamInfo<Format>& i) {
    return std::to_string(i.param.planes) + "planes" + std::to_string(i.param.bits) + "bit";
}

class Start : public testing::TestWithParam<Format> {
protected:
    // The output starts as the image with a marker in the transparency plane, so that
    // any write to that plane shows.
    void prepareImage(HostSession& s, ps::int32 w, ps::int32 h) {
        s.setImage(w, h, GetParam().planes, GetParam().bits);
        fillImage(s);
        s.setOutputFromInput(false);
        std::copy(s.inputData(), s.inputData() + s.imageBytes(), s.outputData());
        for (ps::int32 y = 0; y < h; ++y)
            for (ps::int32 x = 0; x < w; ++x)
                for (int p = 3; p < s.planes(); ++p) s.setOutputSample(x, y, p, 77 + x + y);
    }
    void expectTransparencyUntouched(const HostSession& s) {
        for (ps::int32 y = 0; y < s.height(); ++y)
            for (ps::int32 x = 0; x < s.width(); ++x)
                for (int p = 3; p < s.planes(); ++p) ASSERT_EQ(s.outputSample(x, y, p), 77u + x + y);
    }
    void expectRectanglesZeroed(const HostSession& s) {
        for (const ps::Rect& r : {s.record().inRect, s.record().outRect, s.record().maskRect})
            EXPECT_TRUE(r.top == 0 && r.left == 0 && r.bottom == 0 && r.right == 0);
    }
};

TEST_P(Start, ProcessesTheWholeImageInOnePiece) {
    RecordedSession s(moduleEntry());
    prepareImage(s, 24, 18);
    s.setReplayDescriptor(settingsDescriptor({{"ShadowAmount", "50"}}));
    ASSERT_EQ(s.run(), 0);
    EXPECT_EQ(s.seen.servings, 1);
    const ps::Rect asked = s.seen.lastOutRect;
    EXPECT_TRUE(asked.top == 0 && asked.left == 0 && asked.bottom == 18 && asked.right == 24);
    expectRectanglesZeroed(s);
    EXPECT_NE(colourSamples(s, true), colourSamples(s, false)) << "lifted shadows must change pixels";
    expectTransparencyUntouched(s);
    EXPECT_FALSE(s.seen.progress.empty());
    for (const auto& p : s.seen.progress) EXPECT_LE(p.done, p.total);
}

// With both stages off the image must come back bit for bit, at 16 bits too: the low 7
// bits are kept from the output, and full white (32768) stays 32768.
TEST_P(Start, DisabledFilterReturnsTheImageExactly) {
    HostSession s(moduleEntry());
    prepareImage(s, 16, 12);
    s.setReplayDescriptor(settingsDescriptor({{"DynamicEnable", "0"}, {"SharpEnable", "0"}}));
    ASSERT_EQ(s.run(), 0);
    EXPECT_EQ(colourSamples(s, true), colourSamples(s, false));
    expectTransparencyUntouched(s);
    expectRectanglesZeroed(s);
}

class Start16 : public Start {};

TEST_P(Start16, WriteBackKeepsTheLowBits) {
    HostSession s(moduleEntry());
    prepareImage(s, 16, 12);
    s.setReplayDescriptor(settingsDescriptor({{"ShadowAmount", "50"}, {"HilightAmount", "50"}}));
    ASSERT_EQ(s.run(), 0);
    const auto in = colourSamples(s, false), out = colourSamples(s, true);
    int changed = 0;
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (in[i] >= 32768 || out[i] >= 32640) continue;  // white and its mend
        EXPECT_EQ(out[i] & 127, in[i] & 127) << "sample " << i;
        changed += out[i] != in[i];
    }
    EXPECT_GT(changed, 0);
}

INSTANTIATE_TEST_SUITE_P(Formats, Start, testing::Values(Format{3, 8}, Format{4, 8}, Format{3, 16}, Format{4, 16}),
                         formatName);
INSTANTIATE_TEST_SUITE_P(Formats, Start16, testing::Values(Format{3, 16}, Format{4, 16}), formatName);

struct AbortCase {
    const char* name;
    ps::int32 height;  // under 20 rows the input conversion never polls
    ps::int16 result;
    bool recorded;
};

class AbortDuring : public testing::TestWithParam<AbortCase> {};

// The first abort poll answers 1. During the filter run that stops it with -128; during
// the input conversion (a poll after row 20) the run ends before anything is processed
// or recorded. Either way the output keeps what the host put there.
TEST_P(AbortDuring, StopsAndLeavesTheOutputUntouched) {
    const AbortCase c = GetParam();
    RecordedSession s(moduleEntry());
    s.setImage(16, c.height, 3, 8);
    fillImage(s);
    s.setOutputFromInput(false);
    std::fill(s.outputData(), s.outputData() + s.imageBytes(), std::uint8_t(9));
    s.setReplayDescriptor(settingsDescriptor({{"ShadowAmount", "50"}}));
    s.setAbortAfterPolls(1);
    EXPECT_EQ(s.run(), c.result);
    EXPECT_GE(s.seen.abortPolls, 1);
    EXPECT_TRUE(std::all_of(s.outputData(), s.outputData() + s.imageBytes(), [](std::uint8_t b) { return b == 9; }));
    EXPECT_EQ(s.recordedDescriptor().has_value(), c.recorded);
    EXPECT_EQ(s.record().outRect.bottom, 0);
}

INSTANTIATE_TEST_SUITE_P(Stops, AbortDuring,
                         testing::Values(AbortCase{"FilterRun", 16, ps::userCanceledErr, true},
                                         AbortCase{"InputConversion", 40, 0, false}),
                         [](const auto& i) { return std::string(i.param.name); });

}  // namespace
