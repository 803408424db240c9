// What the host's progress procedure sees through ENTRYPOINT: never a total of 0 or less
// (a host divides by it), never done outside 0..total (its bar would overflow), while the
// weighting across the passes stays: 100 per weighted pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "HostTestSupport.h"
#include "tests/unit/support/ThreadsVariable.h"

using hosttest::fillImage;
using hosttest::moduleEntry;
using hosttest::RecordedSession;

namespace {

struct ProgressCase {
    const char* name;
    std::vector<std::pair<const char*, const char*>> settings;
    ps::int32 total;  // 0: no weighted pass, the run only polls
};

std::string caseName(const testing::TestParamInfo<ProgressCase>& i) { return i.param.name; }

class HostProgress : public testing::TestWithParam<ProgressCase> {};

TEST_P(HostProgress, TotalIsPositiveAndDoneStaysWithinIt) {
    const ProgressCase& c = GetParam();
    for (int bits : {8, 16}) {
        RecordedSession s(moduleEntry());
        s.setImage(97, 61, 3, bits);
        fillImage(s);
        hostside::Descriptor replay;
        for (const auto& [key, value] : c.settings) replay.push_back(hostside::textEntry(hosttest::code(key), value));
        s.setReplayDescriptor(replay);
        ASSERT_EQ(s.run(), 0) << bits << " bits";
        EXPECT_GT(s.seen.abortPolls, 0) << "the run still asks whether to stop";
        if (c.total == 0) {
            std::string reports;
            for (const auto& p : s.seen.progress)
                reports += " (" + std::to_string(p.done) + ", " + std::to_string(p.total) + ")";
            EXPECT_TRUE(s.seen.progress.empty()) << bits << " bits:" << reports;
            continue;
        }
        ASSERT_FALSE(s.seen.progress.empty());
        ps::int32 highest = 0;
        for (const auto& p : s.seen.progress) {
            EXPECT_EQ(p.total, c.total) << "done " << p.done;
            EXPECT_GE(p.done, 0);
            EXPECT_LE(p.done, p.total);
            highest = std::max(highest, p.done);
        }
        // The bar gets to its end, and with two passes the second one carries on from the first.
        EXPECT_EQ(highest, c.total) << bits << " bits";
    }
}

// The module's threads change nothing the host sees: the same progress calls with the same
// values, the same number of abort polls, the same pixels as with one thread.
TEST_P(HostProgress, EveryThreadCountReportsAsOneThread) {
    const ProgressCase& c = GetParam();
    auto runWith = [&](const char* threads, std::vector<std::pair<ps::int32, ps::int32>>& progress, int& polls,
                       std::vector<std::uint8_t>& out) {
        support::setThreadsVariable(threads);
        RecordedSession s(moduleEntry());
        s.setImage(611, 403, 3, 8);
        fillImage(s);
        hostside::Descriptor replay;
        for (const auto& [key, value] : c.settings) replay.push_back(hostside::textEntry(hosttest::code(key), value));
        s.setReplayDescriptor(replay);
        ASSERT_EQ(s.run(), 0) << threads;
        for (const auto& p : s.seen.progress) progress.emplace_back(p.done, p.total);
        polls = s.seen.abortPolls;
        out.assign(s.outputData(), s.outputData() + s.imageBytes());
    };
    std::vector<std::pair<ps::int32, ps::int32>> want;
    int wantPolls = 0;
    std::vector<std::uint8_t> wantOut;
    runWith("1", want, wantPolls, wantOut);
    for (const char* threads : {"2", "3", "16"}) {
        std::vector<std::pair<ps::int32, ps::int32>> got;
        int polls = 0;
        std::vector<std::uint8_t> out;
        runWith(threads, got, polls, out);
        EXPECT_EQ(got, want) << threads << " threads";
        EXPECT_EQ(polls, wantPolls) << threads << " threads";
        EXPECT_TRUE(out == wantOut) << threads << " threads: other pixels";
    }
    support::setThreadsVariable(nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, HostProgress,
    testing::Values(ProgressCase{"ToneOnly", {{"ShadowAmount", "50"}}, 100},
                    ProgressCase{"SharpenWithoutTone", {{"DynamicEnable", "0"}, {"ShSharpAmount", "100"}}, 0},
                    ProgressCase{"SmoothWithoutTone", {{"DynamicEnable", "0"}, {"SmoothAmount", "100"}}, 0},
                    ProgressCase{"NothingOn", {{"DynamicEnable", "0"}, {"SharpEnable", "0"}}, 0},
                    ProgressCase{"ToneAndSharpen", {{"ShadowAmount", "50"}, {"ShSharpAmount", "100"}}, 200},
                    ProgressCase{"All",
                                 {{"ShadowAmount", "50"},
                                  {"HilightAmount", "30"},
                                  {"AutoColor", "1"},
                                  {"Saturation", "10"},
                                  {"Contrast", "10"},
                                  {"Monochromatic", "0"},
                                  {"ShSharpAmount", "100"},
                                  {"SmoothAmount", "100"},
                                  {"SmoothRadius", "3"}},
                                 200}),
    caseName);

}  // namespace
