// The passes shared by the threads of a host call against the same passes on one thread:
// the same bytes and the same progress reports, in the same order, for every instruction
// set, thread count and image shape (one row, one column, fewer rows than threads, odd
// sizes, rows long enough for the banded and the strip blurs); and the pool's own rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "engine/BlurFast.h"
#include "simd/CpuFeatures.h"
#include "engine/RangeFilter.h"
#include "host/ImageExchange.h"
#include "host/PluginContext.h"
#include "host/WorkerPool.h"
#include "settings/SettingsTable.h"
#include "settings/TextSettings.h"
#include "support/RecordingController.h"
#include "support/SimdLevels.h"
#include "support/ThreadsVariable.h"
#include "support/TypedSettings.h"

namespace {

constexpr unsigned kThreadCounts[] = {1, 2, 3, 7, 16};

std::vector<std::uint8_t> noise(std::size_t bytes, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> v(bytes);
    // Smooth ramps with noise and saturated runs: every kind of neighbourhood.
    for (std::size_t i = 0; i < v.size(); ++i) {
        const std::uint32_t r = rng();
        v[i] = (r & 15) == 0 ? ((r >> 4) & 1 ? 255 : 0) : std::uint8_t((i / 4) % 97 * 2 + (r >> 8) % 24);
    }
    return v;
}

using support::levelsHere;

using Settings = std::vector<std::pair<const char*, double>>;

struct Outcome {
    std::vector<std::uint8_t> pixels;
    std::vector<support::Report> reports;
    int polls = 0;
};

// The whole filter (tone stage, then sharpening and smoothing) on a working image, in the
// host call of context (null: none behind it, so everything runs on this thread).
Outcome runFilterIn(PluginContext* context, simd::Level level, std::uint32_t width, std::uint32_t height,
                    const Settings& settings, int stopAtStep, std::uint32_t seed) {
    simd::forceLevel(level);
    Outcome out;
    out.pixels = noise(std::size_t(width) * height * 4, seed);
    TextSettings store;
    support::storeTyped(store, settings);
    ImageBuffer image;
    image.data = out.pixels.data();
    image.width = width;
    image.height = height;
    image.channels = 4;
    image.bgrOrder = 1;
    support::RecordingController controller;
    controller.stopAtStep = stopAtStep;
    controller.context = context;
    RangeFilter filter;
    filter.controller = &controller;
    filter.analyze(image);
    filter.process(image, store);
    simd::clearForcedLevel();
    out.reports = controller.reports;
    out.polls = controller.polls;
    return out;
}

// The same in a call of its own on threads threads (0: without a call).
Outcome runFilter(simd::Level level, unsigned threads, std::uint32_t width, std::uint32_t height,
                  const Settings& settings, int stopAtStep, std::uint32_t seed) {
    PluginContext context(nullptr);
    // Bands of a single row allowed: small images spread over every thread too.
    context.workers.setLimits(threads == 0 ? 1 : threads, 1);
    return runFilterIn(threads == 0 ? nullptr : &context, level, width, height, settings, stopAtStep, seed);
}

const Settings kTone = {{"ShadowAmount", 50}, {"HilightAmount", 30}, {"AutoColor", 1},  {"Saturation", 10},
                        {"Contrast", 10},     {"Monochromatic", 0},  {"SharpEnable", 0}};
// By luminance, as the stage opens, and with automatic colour and the steps after the ratio.
const Settings kToneMono = {{"ShadowAmount", 50}, {"HilightAmount", 30}, {"SharpEnable", 0}};
const Settings kToneMonoSteps = {{"ShadowAmount", 50}, {"HilightAmount", 30}, {"AutoColor", 1},  {"Density", 10},
                                 {"Saturation", 10},   {"Contrast", 10},      {"SharpEnable", 0}};
const Settings kSharpenR1 = {{"DynamicEnable", 0}, {"ShSharpAmount", 100}};
const Settings kSharpenR15 = {{"DynamicEnable", 0}, {"ShSharpAmount", 100}, {"ShSharpRadius", 15.0}};
const Settings kHiSharpR4 = {
    {"DynamicEnable", 0}, {"SharpMethod", 1}, {"HiSharpAmount", 200}, {"ShSharpAmount", 200}, {"ShSharpRadius", 4.0}};
const Settings kSmoothR30 = {{"DynamicEnable", 0}, {"SmoothAmount", 100}, {"SmoothRadius", 30.0}};
const Settings kAll = {{"ShadowAmount", 50},   {"HilightAmount", 30}, {"AutoColor", 1},
                       {"Saturation", 10},     {"Contrast", 10},      {"Monochromatic", 0},
                       {"ShSharpAmount", 100}, {"SmoothAmount", 100}, {"SmoothRadius", 3.0}};

struct FilterCase {
    const char* name;
    std::uint32_t width, height;
    const Settings* settings;
};

TEST(Threads, FilterGivesTheBytesAndReportsOfOneThread) {
    const FilterCase cases[] = {
        {"one row", 40, 1, &kAll},
        {"one column", 1, 40, &kAll},
        {"fewer rows than threads", 50, 5, &kAll},
        {"fewer rows than threads, r15", 33, 6, &kSharpenR15},
        {"odd, tone", 37, 29, &kTone},
        {"odd, tone by luminance", 37, 29, &kToneMono},
        {"long rows, tone by luminance", 601, 23, &kToneMono},
        {"odd, tone by luminance with steps", 300, 7, &kToneMonoSteps},
        {"odd, r1", 37, 29, &kSharpenR1},
        {"odd, r15", 61, 43, &kSharpenR15},
        {"odd, hisharp", 45, 31, &kHiSharpR4},
        {"odd, r30", 29, 37, &kSmoothR30},
        {"whole rows, all", 203, 151, &kAll},
        // Rows too long for a window of whole rows: bands of rows (r1, r4), strips into the
        // buffer (r15, r30).
        {"banded, all", 2400, 70, &kAll},
        {"banded, hisharp", 2401, 45, &kHiSharpR4},
        {"strips, r15", 611, 40, &kSharpenR15},
        {"strips, r30", 301, 90, &kSmoothR30},
    };
    std::uint32_t seed = 1;
    for (const FilterCase& c : cases) {
        ++seed;
        for (simd::Level level : levelsHere()) {
            // The scalar level is the definition and slow on the long kernels: small images only.
            if (level == simd::Level::Scalar && std::size_t(c.width) * c.height > 20000) continue;
            for (int stop : {0, 3}) {
                const Outcome want = runFilter(level, 0, c.width, c.height, *c.settings, stop, seed);
                for (unsigned threads : kThreadCounts) {
                    const Outcome got = runFilter(level, threads, c.width, c.height, *c.settings, stop, seed);
                    const std::string what = std::string(c.name) + ", " + simd::levelName(level) + ", " +
                                             std::to_string(threads) + " threads, stop " + std::to_string(stop);
                    EXPECT_EQ(got.reports, want.reports) << what;
                    EXPECT_EQ(got.polls, want.polls) << what;
                    // After a stop the rows other threads had already done differ; the
                    // result is then not used.
                    if (stop == 0) {
                        ASSERT_EQ(got.pixels, want.pixels) << what;
                    }
                }
            }
        }
    }
}

TEST(Threads, PassesLaterInOneCallGiveTheBytesOfTheirOwnCall) {
    // A dialog runs pass after pass in one call, and the call keeps each thread's scratch
    // and the strip blurs' full-size buffer from one blur to the next: whatever an earlier
    // pass of another shape left there (a banded, fused or strip blur, a smaller image, a
    // stopped pass) must not reach a later result.
    struct Pass {
        std::uint32_t width, height;
        const Settings* settings;
        int stop = 0;
    } const passes[] = {{2400, 70, &kAll},
                        {203, 151, &kSharpenR1},
                        {611, 40, &kSharpenR15},
                        {2401, 45, &kHiSharpR4},
                        {37, 29, &kAll},
                        {301, 90, &kSmoothR30},
                        // The buffer kept: the same size again, a larger one, a smaller one,
                        // after a pass stopped in its vertical stage.
                        {301, 90, &kSmoothR30, 2},
                        {301, 90, &kSmoothR30},
                        {611, 60, &kSharpenR15},
                        {61, 43, &kSharpenR15},
                        {2400, 70, &kAll}};
    for (simd::Level level : levelsHere()) {
        if (level == simd::Level::Scalar) continue;  // blurs on one thread without scratch
        for (unsigned threads : {2u, 7u}) {
            PluginContext context(nullptr);
            context.workers.setLimits(threads, 1);
            std::uint32_t seed = 70;
            for (const Pass& p : passes) {
                ++seed;
                const Outcome want = runFilter(level, threads, p.width, p.height, *p.settings, p.stop, seed);
                const Outcome got = runFilterIn(&context, level, p.width, p.height, *p.settings, p.stop, seed);
                if (p.stop != 0) continue;  // a stopped result is not used
                ASSERT_EQ(got.pixels, want.pixels)
                    << p.width << "x" << p.height << " " << simd::levelName(level) << ", " << threads << " threads";
            }
        }
    }
}

TEST(Threads, ThreadsTheSystemWillNotMakeMeanFewerThreadsAndTheSameBytes) {
    // The n-th thread and every one after it fail to start: the pass runs on the threads there
    // are (none besides the calling one for 0), with the bytes and reports of one thread.
    const Outcome want = runFilter(simd::detectedLevel(), 1, 2400, 70, kAll, 0, 5);
    for (int starts : {0, 1, 3}) {
        WorkerPool::failThreadStartsAfter(starts);
        WorkerPool pool(16, 1);
        unsigned highestSlot = 0;
        std::mutex seen;
        EXPECT_FALSE(pool.runOnSlots(64, [&](std::uint32_t, unsigned slot) {
            std::lock_guard<std::mutex> lock(seen);
            highestSlot = std::max(highestSlot, slot);
        }));
        EXPECT_LE(highestSlot, unsigned(starts)) << starts << " threads made";
        const Outcome got = runFilter(simd::detectedLevel(), 16, 2400, 70, kAll, 0, 5);
        WorkerPool::failThreadStartsAfter(-1);
        EXPECT_EQ(got.reports, want.reports) << starts << " threads made";
        EXPECT_EQ(got.polls, want.polls) << starts << " threads made";
        ASSERT_EQ(got.pixels, want.pixels) << starts << " threads made";
    }
}

TEST(Threads, BlurIntoTheBufferGivesTheBytesOfOneThread) {
    // Without a row hook every kernel fills the buffer: columns in strips, then rows.
    struct Case {
        std::uint32_t width, height;
        double radius;
    } const cases[] = {{1, 9, 2.0}, {9, 1, 2.0}, {70, 5, 1.0}, {611, 33, 15.0}, {2000, 12, 4.0}, {130, 121, 30.0}};
    std::uint32_t seed = 40;
    for (const Case& c : cases) {
        const auto src = noise(std::size_t(c.width) * c.height * 4, ++seed);
        const blur::BlurKernel kernel = blur::makeKernel(c.radius);
        for (simd::Level level : levelsHere()) {
            std::vector<std::uint8_t> want(std::size_t(c.width) * c.height * 3, 7);
            blur::blurWithLevel(level, src.data(), c.width, c.height, 4, kernel, want.data());
            for (unsigned threads : kThreadCounts) {
                WorkerPool pool(threads, 1);
                std::vector<std::uint8_t> got(want.size(), 9);
                blur::blurWithLevel(level, src.data(), c.width, c.height, 4, kernel, got.data(), {}, {}, &pool);
                ASSERT_EQ(got, want) << c.width << "x" << c.height << " radius " << c.radius << " "
                                     << simd::levelName(level) << " threads " << threads;
            }
        }
    }
}

TEST(Threads, StoppedBlurKeepsTheColumnsOfOneThread) {
    // A stop in the column checkpoints: the same calls, and the columns after it 0 as one
    // thread leaves them, although other threads had blurred them.
    const std::uint32_t w = 2000, h = 16;
    const auto src = noise(std::size_t(w) * h * 4, 5);
    const blur::BlurKernel kernel = blur::makeKernel(15.0);
    for (std::uint32_t stopAt : {0u, 127u, 1000u, 1999u}) {
        auto column = [&](std::vector<std::uint32_t>& calls) {
            return [&calls, stopAt](std::uint32_t x) {
                calls.push_back(x);
                return x == stopAt ? 1 : 0;
            };
        };
        std::vector<std::uint32_t> wantCalls;
        std::vector<std::uint8_t> want(std::size_t(w) * h * 3);
        blur::blurFast(src.data(), w, h, 4, kernel, want.data(), column(wantCalls));
        for (unsigned threads : kThreadCounts) {
            WorkerPool pool(threads, 1);
            std::vector<std::uint32_t> calls;
            std::vector<std::uint8_t> got(want.size(), 9);
            blur::blurFast(src.data(), w, h, 4, kernel, got.data(), column(calls), {}, &pool);
            EXPECT_EQ(calls, wantCalls) << threads;
            ASSERT_EQ(got, want) << "stop " << stopAt << " threads " << threads;
        }
    }
}

TEST(Threads, ExchangeGivesTheBytesAndPollsOfOneThread) {
    // Both directions and depths; a poll after every 20th row, also across bands.
    for (const auto& [width, height] : {std::pair{7u, 1u}, std::pair{1u, 301u}, std::pair{33u, 145u}}) {
        for (int bits : {8, 16}) {
            for (unsigned channels : {3u, 4u}) {
                const std::size_t samples = std::size_t(width) * height * channels;
                auto hostBytes = noise(samples * (bits / 8), width + height + channels);
                if (bits == 16)
                    for (std::size_t i = 0; i < samples; ++i)
                        reinterpret_cast<std::uint16_t*>(hostBytes.data())[i] %= 32769;
                auto run = [&](unsigned threads, std::vector<std::uint8_t>& work, std::vector<std::uint8_t>& back,
                               int& polls) {
                    static int* counter = nullptr;
                    counter = &polls;
                    ps::FilterRecord record{};
                    record.abortProc = []() -> ps::Boolean {
                        ++*counter;
                        return 0;
                    };
                    PluginContext context(&record);
                    context.workers.setLimits(threads, 1);
                    ImageBuffer host{hostBytes.data(), height, width, channels, bits, 0};
                    ImageBuffer w{};
                    w.channels = 4;
                    w.bitsPerSample = 8;
                    w.bgrOrder = 1;
                    EXPECT_EQ(context.convertImage(w, host), 0);
                    work.assign(w.bytes(), w.bytes() + w.sampleCount());
                    back = hostBytes;
                    ImageBuffer out{back.data(), height, width, channels, bits, 0};
                    EXPECT_EQ(context.convertImage(out, w), 0);
                };
                std::vector<std::uint8_t> wantWork, wantBack, gotWork, gotBack;
                int wantPolls = 0;
                run(1, wantWork, wantBack, wantPolls);
                for (unsigned threads : kThreadCounts) {
                    int polls = 0;
                    run(threads, gotWork, gotBack, polls);
                    EXPECT_EQ(polls, wantPolls);
                    ASSERT_EQ(gotWork, wantWork)
                        << width << "x" << height << " " << bits << " bits, threads " << threads;
                    ASSERT_EQ(gotBack, wantBack)
                        << width << "x" << height << " " << bits << " bits, threads " << threads;
                }
            }
        }
    }
}

int exchangePolls = 0;
int exchangeStopAt = 0;
ps::Boolean exchangeAbort() { return ++exchangePolls == exchangeStopAt; }

TEST(Threads, StoppedExchangeKeepsWhatOneThreadKeeps) {
    // A stop at the third poll (after row 60): the same polls and the same answer. Into a
    // fresh working image the rows after the stop are zeros as with one thread; into the
    // host's output every row up to the stop is written, and the call's answer tells the
    // host not to take the rest (other threads may have written rows past it).
    const std::uint32_t width = 5, height = 400;
    auto hostBytes = noise(std::size_t(width) * height * 3, 3);
    ps::FilterRecord record{};
    record.abortProc = exchangeAbort;
    auto run = [&](unsigned threads, std::vector<std::uint8_t>& work, std::vector<std::uint8_t>& back, int& answerIn,
                   int& answerOut, int& polls) {
        PluginContext context(&record);
        context.workers.setLimits(threads, 1);
        ImageBuffer host{hostBytes.data(), height, width, 3, 8, 0};
        ImageBuffer w{};
        w.channels = 4;
        w.bitsPerSample = 8;
        w.bgrOrder = 1;
        exchangePolls = 0;
        exchangeStopAt = 3;
        answerIn = context.convertImage(w, host);
        work.assign(w.bytes(), w.bytes() + w.sampleCount());
        std::fill(w.bytes(), w.bytes() + w.sampleCount(), std::uint8_t(9));
        back.assign(hostBytes.size(), 7);
        ImageBuffer out{back.data(), height, width, 3, 8, 0};
        polls = exchangePolls;
        exchangePolls = 0;
        answerOut = context.convertImage(out, w);
        polls += exchangePolls;
    };
    std::vector<std::uint8_t> wantWork, wantBack;
    int wantIn = 0, wantOut = 0, wantPolls = 0;
    run(1, wantWork, wantBack, wantIn, wantOut, wantPolls);
    ASSERT_NE(wantIn, 0);
    ASSERT_NE(wantOut, 0);
    for (unsigned threads : kThreadCounts) {
        std::vector<std::uint8_t> work, back;
        int in = 0, out = 0, polls = 0;
        run(threads, work, back, in, out, polls);
        EXPECT_EQ(in, wantIn);
        EXPECT_EQ(out, wantOut);
        EXPECT_EQ(polls, wantPolls);
        EXPECT_EQ(work, wantWork) << threads;
        const std::size_t stopped = std::size_t(60) * width * 3;
        EXPECT_TRUE(std::equal(back.begin(), back.begin() + stopped, wantBack.begin())) << threads;
    }
}

TEST(WorkerPool, ReportsEveryTaskInOrderOnTheCallingThread) {
    for (unsigned threads : kThreadCounts) {
        WorkerPool pool(threads, 1);
        std::vector<std::atomic<int>> doneBy(100);
        std::vector<std::uint32_t> order;
        pool.run(
            100, [&](std::uint32_t t) { doneBy[t] = 1; },
            [&](std::uint32_t t) {
                EXPECT_EQ(doneBy[t].load(), 1);
                order.push_back(t);
                return false;
            });
        std::vector<std::uint32_t> want(100);
        for (std::uint32_t t = 0; t < 100; ++t) want[t] = t;
        EXPECT_EQ(order, want) << threads;
    }
}

TEST(WorkerPool, AStopLetsOnlyTheTasksUnderWayFinish) {
    for (unsigned threads : kThreadCounts) {
        WorkerPool pool(threads, 1);
        std::atomic<std::uint32_t> started{0};
        std::uint32_t startedAtStop = 0, reported = 0;
        const bool stopped = pool.run(
            1000, [&](std::uint32_t) { ++started; },
            [&](std::uint32_t t) {
                ++reported;
                if (t < 10) return false;
                startedAtStop = started;
                return true;
            });
        EXPECT_TRUE(stopped);
        EXPECT_EQ(reported, 11u);
        // Each of the other threads may finish the task it had taken, no more.
        EXPECT_LE(started.load(), startedAtStop + threads - 1) << threads;
    }
}

TEST(WorkerPool, ScratchComesBackZeroedAndGrowsToTheRequest) {
    // What a pass left in its scratch never reaches the next one that asks for zeros, and a
    // request larger than the block gets a block that large.
    WorkerPool pool(3, 1);
    const struct {
        unsigned slot;
        std::size_t bytes, reserve;
    } requests[] = {{0, 100, 0},      {0, 50, 0},    {0, 5000, 0},
                    {2, 10, 1 << 16}, {2, 60000, 0}, {WorkerPool::kSharedSlot, 7, 0}};
    for (const auto& r : requests) {
        std::uint8_t* block = pool.scratch(r.slot, r.bytes, true, r.reserve);
        ASSERT_NE(block, nullptr);
        EXPECT_TRUE(std::all_of(block, block + r.bytes, [](std::uint8_t b) { return b == 0; }))
            << r.slot << " " << r.bytes;
        std::fill(block, block + r.bytes, std::uint8_t(0xA5));
    }
    // The reserve kept the second request of slot 2 in the memory of the first.
    std::uint8_t* before = pool.scratch(2, 10, false);
    EXPECT_EQ(pool.scratch(2, 60000, false), before);
    pool.releaseScratch();
    std::uint8_t* fresh = pool.scratch(0, 300);
    EXPECT_TRUE(std::all_of(fresh, fresh + 300, [](std::uint8_t b) { return b == 0; }));
}

TEST(WorkerPool, AFailedTaskIsThrownOnTheCallingThread) {
    for (unsigned threads : kThreadCounts) {
        WorkerPool pool(threads, 1);
        EXPECT_THROW(pool.run(50,
                              [](std::uint32_t t) {
                                  if (t == 17) throw std::bad_alloc();
                              }),
                     std::bad_alloc);
        // The pool still works afterwards.
        std::atomic<int> n{0};
        pool.run(20, [&](std::uint32_t) { ++n; });
        EXPECT_EQ(n.load(), 20);
    }
}

using support::setThreadsVariable;

TEST(WorkerPool, ThreadCountFromTheVariableOrTheProcessors) {
    const unsigned processors = std::min(platform::availableProcessors(), WorkerPool::kMaxThreads);
    const std::pair<const char*, unsigned> cases[] = {
        {"1", 1},          {"3", 3},           {"64", 64},          {"1000", 64},
        {"0", processors}, {"-2", processors}, {"two", processors}, {"4x", processors},
        {"", processors}};
    for (const auto& [value, want] : cases) {
        setThreadsVariable(value);
        EXPECT_EQ(WorkerPool::defaultThreads(), want) << "'" << value << "'";
        EXPECT_EQ(WorkerPool().threads(), want) << "'" << value << "'";
    }
    setThreadsVariable(nullptr);
    EXPECT_GE(platform::availableProcessors(), 1u);
}

TEST(WorkerPool, BandsKeepTheirMinimumHeight) {
    WorkerPool pool(16);
    EXPECT_EQ(pool.bandRows(4000), 63u);  // four bands per thread
    EXPECT_EQ(pool.bandRows(100), WorkerPool::kMinBandRows);
    EXPECT_EQ(pool.bandsPerThread(100, 1), 100 / WorkerPool::kMinBandRows);
    EXPECT_EQ(pool.bandsPerThread(4000, 1), 16u);
    EXPECT_EQ(WorkerPool(1).bandRows(4000), 1u);  // one thread: row by row, as ever
}

}  // namespace
