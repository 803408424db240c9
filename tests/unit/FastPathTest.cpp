// The fast pixel paths against the straightforward ones: every vector path the machine has
// must give the same bytes as the reference loops, on random images of every size class,
// near the borders, for every radius class, with and without cancellation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/BlurFast.h"
#include "engine/BlurReference.h"
#include "engine/Controller.h"
#include "simd/CpuFeatures.h"
#include "engine/RangeFilter.h"
#include "engine/SharpenFast.h"
#include "engine/SharpenFilter.h"
#include "engine/SharpenMath.h"
#include "engine/SmoothFast.h"
#include "engine/ToneFast.h"
#include "engine/ToneFastKernel.h"
#include "engine/ToneMath.h"
#include "settings/SettingsTable.h"
#include "settings/TextSettings.h"
#include "support/SimdLevels.h"
#include "support/TypedSettings.h"

namespace {

std::vector<std::uint8_t> randomImage(std::uint32_t width, std::uint32_t height, std::uint32_t channels,
                                      std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> image(std::size_t(width) * height * channels);
    // Mostly smooth with noise, some saturated runs: both the typical and the extreme sums.
    const int mode = seed % 3;
    for (std::size_t i = 0; i < image.size(); ++i) {
        const std::uint32_t r = rng();
        if (mode == 0)
            image[i] = std::uint8_t(r);
        else if (mode == 1)
            image[i] = (r & 7) == 0 ? std::uint8_t(r >> 8) : (r & 8 ? 255 : 0);
        else
            image[i] = std::uint8_t((i / channels % width) * 3 + (r & 15));
    }
    return image;
}

using support::levelsHere;

struct Size {
    std::uint32_t width, height;
};

void expectSameBlur(const Size& size, std::uint32_t channels, double radius, std::uint32_t seed) {
    const auto src = randomImage(size.width, size.height, channels, seed);
    const blur::BlurKernel kernel = blur::makeKernel(radius);
    std::vector<std::uint8_t> want(std::size_t(size.width) * size.height * 3, 7);
    blur::blurReference(src.data(), size.width, size.height, channels, kernel, want.data());
    for (simd::Level level : levelsHere()) {
        std::vector<std::uint8_t> got(want.size(), 7);
        blur::blurWithLevel(level, src.data(), size.width, size.height, channels, kernel, got.data());
        ASSERT_EQ(got, want) << simd::levelName(level) << " " << size.width << "x" << size.height << " channels "
                             << channels << " radius " << radius;
    }
}

TEST(FastBlur, MatchesReferenceForEverySizeAndRadius) {
    // Tiny, narrower than a vector, odd, across a strip of 64 columns, large-ish.
    const Size sizes[] = {{6, 6},   {1, 1},  {2, 9},   {5, 40},   {7, 3},    {17, 9},
                          {31, 12}, {64, 8}, {67, 33}, {130, 21}, {203, 151}};
    const double radii[] = {0.0, 0.1, 0.5, 1.0, 1.5, 2.0, 3.0, 4.0, 7.3, 15.0, 30.0};
    std::uint32_t seed = 1;
    for (const Size& size : sizes)
        for (double radius : radii) {
            if (size.width * size.height > 2000 && radius > 4.0 && size.width > 100) continue;  // below
            expectSameBlur(size, seed % 2 ? 4 : 3, radius, seed);
            ++seed;
        }
    expectSameBlur({203, 151}, 4, 15.0, 99);
    expectSameBlur({130, 121}, 4, 30.0, 98);
    // Rows too long for a window of whole rows: the vertical stage goes by strips of columns.
    expectSameBlur({2000, 12}, 4, 4.0, 97);
    expectSameBlur({611, 30}, 3, 15.0, 96);
    expectSameBlur({301, 25}, 4, 30.0, 95);
}

TEST(FastBlur, MatchesReferenceWithTheKernelCutAt499Taps) {
    // Radius 200 needs the cut kernel; lines longer than 2K + 1 have interior positions.
    expectSameBlur({1100, 3}, 4, 200.0, 5);
    expectSameBlur({3, 1100}, 3, 200.0, 6);
    expectSameBlur({40, 30}, 4, 200.0, 7);
}

TEST(FastBlur, SaturatedImagesStayExact) {
    // The largest sums: every sample 255 (mean exactly 255) and a 255/0 checkerboard.
    for (double radius : {1.0, 15.0, 30.0}) {
        const std::uint32_t w = 90, h = 70;
        std::vector<std::uint8_t> white(std::size_t(w) * h * 4, 255), checker(white.size());
        for (std::size_t i = 0; i < checker.size(); ++i) checker[i] = ((i / 4 + i / 4 / w) % 2) ? 255 : 0;
        for (const auto* src : {&white, &checker}) {
            const blur::BlurKernel kernel = blur::makeKernel(radius);
            std::vector<std::uint8_t> want(std::size_t(w) * h * 3), got(want.size());
            blur::blurReference(src->data(), w, h, 4, kernel, want.data());
            for (simd::Level level : levelsHere()) {
                blur::blurWithLevel(level, src->data(), w, h, 4, kernel, got.data());
                ASSERT_EQ(got, want) << simd::levelName(level) << " radius " << radius;
            }
        }
    }
}

TEST(FastBlur, StopsLikeTheReference) {
    // A stop at column c: the same hook calls in the same order, columns after c blurred
    // only horizontally from zeros, exactly as the reference leaves them.
    // Whole rows at once (short rows) and strips of columns (long rows, radius 4).
    for (const auto& [w, radius, stops] :
         {std::tuple{150u, 2.0, std::vector<std::uint32_t>{0, 1, 63, 64, 100, 149}},
          std::tuple{2000u, 4.0, std::vector<std::uint32_t>{0, 127, 128, 1000, 1999}}}) {
        const std::uint32_t h = 16;
        const auto src = randomImage(w, h, 4, 42);
        const blur::BlurKernel kernel = blur::makeKernel(radius);
        for (std::uint32_t stopAt : stops) {
            std::vector<std::uint32_t> wantCalls;
            std::vector<std::uint8_t> want(std::size_t(w) * h * 3);
            blur::blurReference(src.data(), w, h, 4, kernel, want.data(), [&](std::uint32_t x) {
                wantCalls.push_back(x);
                return x == stopAt ? 1 : 0;
            });
            for (simd::Level level : levelsHere()) {
                std::vector<std::uint32_t> calls;
                std::vector<std::uint8_t> got(want.size(), 9);
                blur::blurWithLevel(level, src.data(), w, h, 4, kernel, got.data(), [&](std::uint32_t x) {
                    calls.push_back(x);
                    return x == stopAt ? 1 : 0;
                });
                EXPECT_EQ(calls, wantCalls) << simd::levelName(level) << " stop " << stopAt;
                ASSERT_EQ(got, want) << simd::levelName(level) << " width " << w << " stop " << stopAt;
            }
        }
    }
}

TEST(FastBlur, ReciprocalDivisionIsExact) {
    // Every divisor up to 70000 with the worst numerators (remainder d - 1 and 0 for every
    // quotient 0..255), and the largest divisor classes at their edges.
    for (std::uint32_t d = 2; d <= 70000; ++d) {
        std::uint32_t shift = 0;
        ASSERT_TRUE(blur::commonShift(d, d, shift)) << d;
        const blur::Reciprocal r = blur::reciprocal(d, shift);
        for (std::uint32_t q = 0; q < 256; ++q) {
            ASSERT_EQ(blur::divideBy(q * d + d - 1, r), q) << d;
            ASSERT_EQ(blur::divideBy(q * d, r), q) << d;
        }
    }
    // A shared shift over a range of divisors, as the border positions of one line need.
    std::uint32_t shift = 0;
    ASSERT_TRUE(blur::commonShift(450000, 999000, shift));
    for (std::uint32_t d : {450000u, 450001u, 524287u, 524288u, 700001u, 998999u, 999000u}) {
        const blur::Reciprocal r = blur::reciprocal(d, shift);
        for (std::uint32_t q = 0; q < 256; ++q) ASSERT_EQ(blur::divideBy(q * d + d - 1, r), q) << d;
    }
}

TEST(FastBlur, FloatReciprocalIsExactWhereItIsGiven) {
    // Every numerator below 256 d for small divisors and the interior divisors of the kernels
    // that take it (radius 0 to 8); the kernels' divisors must take it, or nothing is gained.
    std::vector<std::uint32_t> divisors;
    for (std::uint32_t d = 1; d <= 300; ++d) divisors.push_back(d);
    for (double radius = 0.0; radius <= 8.0; radius += 0.5) {
        std::uint32_t sum = 0;
        for (const std::int32_t w : blur::makeKernel(radius)) sum += std::uint32_t(w);
        divisors.push_back(sum);
        EXPECT_NE(blur::floatReciprocal(sum), 0.0f) << radius;
    }
    for (const std::uint32_t d : divisors) {
        const float c = blur::floatReciprocal(d);
        if (c == 0.0f) continue;
        for (std::uint32_t n = 0; n < 256 * d; ++n)
            ASSERT_EQ(static_cast<std::uint32_t>(static_cast<float>(n) * c), n / d) << d << " " << n;
    }
    EXPECT_EQ(blur::floatReciprocal(0), 0.0f);
    EXPECT_EQ(blur::floatReciprocal(65537), 0.0f);  // numerators past 2^24
}

TEST(FastSharpen, TablesGiveThePerPixelResults) {
    // Every (sample, blurred) pair for parameter sets of every branch, and every brightness
    // sum of the zone method, against the per-pixel functions.
    const sharpen::SharpParams sets[] = {{100, 20, 0},  {100, 40, 0},          {100, 1, 0},
                                         {100, 20, 10}, {600, 2, 100},         {-50, 0, 5},
                                         {0, 20, 0},    {30000, 30040, 30000}, {-30000, -29960, -5}};
    for (const auto& params : sets) {
        const sharpen::SampleTable table(params);
        for (int o = 0; o < 256; ++o)
            for (int bl = 0; bl < 256; ++bl)
                ASSERT_EQ(table.at(o, bl), sharpen::sharpenSample(o, bl, params))
                    << o << " " << bl << " amount " << params.amount;
    }
    for (const auto& [hiTonal, shTonal] :
         {std::pair{170, 85}, std::pair{128, 128}, std::pair{255, 0}, std::pair{200, 20}}) {
        const auto zones = sharpen::makeToneZones({200, 30, 5}, {100, 20, 0}, hiTonal, shTonal, 85, 85);
        const sharpen::ZoneTable table(zones);
        for (int sum = 0; sum <= 765; ++sum) {
            const auto want = sharpen::zoneParams(sum, zones);
            const auto& got = table.at(sum);
            ASSERT_EQ(got.amount, want.amount) << sum;
            ASSERT_EQ(got.edgeDivisor, want.edgeDivisor) << sum;
            ASSERT_EQ(got.threshold, want.threshold) << sum;
        }
    }
    // The zone loop's tables and reciprocal divisions, for every sample pair, from groups
    // with few distinct blends (tables of results or of V) to extreme ones (arithmetic).
    for (const auto& [hi, sh] : {std::pair{sharpen::SharpParams{200, 20, 0}, sharpen::SharpParams{100, 2, 7}},
                                 std::pair{sharpen::SharpParams{200, 20, 9}, sharpen::SharpParams{100, 20, 9}},
                                 std::pair{sharpen::SharpParams{200, 20, 0}, sharpen::SharpParams{200, 20, 0}},
                                 std::pair{sharpen::SharpParams{600, 30040, 30000}, sharpen::SharpParams{-30000, 3, 1}},
                                 std::pair{sharpen::SharpParams{30000, 65600, 0}, sharpen::SharpParams{0, -5, -1}}}) {
        const auto zones = sharpen::makeToneZones(hi, sh, 170, 85, 85, 85);
        const sharpen::ZoneTable table(zones);
        for (int sum : {0, 200, 300, 400, 600, 765})
            for (int o = 0; o < 256; ++o)
                for (int bl = 0; bl < 256; ++bl)
                    ASSERT_EQ(table.sample(o, bl, sum), sharpen::sharpenSample(o, bl, sharpen::zoneParams(sum, zones)))
                        << o << " " << bl << " sum " << sum;
    }
}

// Rows of the zone method: one group for every brightness goes by the single table, more
// groups by brightness; both against sharpenRow, for 3 and 4 samples per pixel.
TEST(FastSharpen, ZoneRowsGiveThePerPixelResults) {
    std::mt19937 rng(17);
    for (const auto& [hi, sh, single] :
         {std::tuple{sharpen::SharpParams{200, 20, 0}, sharpen::SharpParams{200, 20, 0}, true},
          std::tuple{sharpen::SharpParams{200, 20, 0}, sharpen::SharpParams{100, 20, 0}, false}}) {
        const auto zones = sharpen::makeToneZones(hi, sh, 170, 85, 85, 85);
        const sharpen::ZoneTable table(zones);
        EXPECT_EQ(table.single() != nullptr, single);
        for (std::uint32_t channels : {3u, 4u}) {
            const std::uint32_t width = 999;
            std::vector<std::uint8_t> got(width * channels), blurred(width * 3);
            for (auto& v : got) v = std::uint8_t(rng());
            for (auto& v : blurred) v = std::uint8_t(rng());
            std::vector<std::uint8_t> want = got;
            sharpen::sharpenRow(want.data(), blurred.data(), width, channels, sh, &zones);
            sharpen::sharpenRowZones(got.data(), blurred.data(), width, channels, table);
            ASSERT_EQ(got, want) << "single " << single << " channels " << channels;
        }
    }
}

// The result-table rows on every level (AVX2: eight four-byte pixels per gather step, the
// rest one by one), for row lengths around the step, rows near their blurred values and far
// from them, samples up to the table's last entry, and parameters of every branch.
TEST(FastSharpen, TableRowsGiveThePerPixelResultsOnEveryLevel) {
    std::mt19937 rng(23);
    const sharpen::SharpParams sets[] = {{100, 20, 0},    {200, 20, 0},  {170, 2, 0},   {-50, 3, 0},    {0, 255, 0},
                                         {100, 1, 0},     {100, 20, 4},  {1001, 20, 0}, {100, 2, 0},    {100, 40, 0},
                                         {100, 30040, 0}, {0, 20, 0},    {-100, 20, 0}, {-300, 1, 0},   {300, 1, 0},
                                         {6400, 1, 0},    {-6400, 1, 0}, {6500, 20, 0}, {30000, 20, 0}, {-30000, 5, 0}};
    for (const auto& params : sets) {
        const sharpen::SampleTable table(params);
        const auto zones = sharpen::makeToneZones(params, params, 170, 85, 85, 85);
        const sharpen::ZoneTable zoneTable(zones);
        // (A blend of equal groups may round to another group for large amounts.)
        const bool single = zoneTable.single() != nullptr;
        if (params.amount == 100 || params.amount == 200) {
            ASSERT_TRUE(single);
        }
        for (simd::Level level : levelsHere())
            for (std::uint32_t channels : {3u, 4u})
                for (std::uint32_t width : {1u, 7u, 8u, 9u, 16u, 23u, 999u})
                    for (int spread : {0, 2, 9, 40, 256}) {
                        std::vector<std::uint8_t> row(width * channels), blurred(width * 3);
                        for (auto& v : blurred) v = rng() % 8 == 0 ? 255 : std::uint8_t(rng());
                        for (std::uint32_t x = 0; x < width; ++x)
                            for (std::uint32_t c = 0; c < channels; ++c) {
                                const int bl = c < 3 ? blurred[x * 3 + c] : 0;
                                const int noise =
                                    spread == 256 ? int(rng() % 256) : int(rng() % (2 * spread + 1)) - spread;
                                row[x * channels + c] =
                                    c < 3 ? std::uint8_t(std::clamp(bl + noise, 0, 255)) : std::uint8_t(rng());
                            }
                        std::vector<std::uint8_t> want = row, got = row;
                        sharpen::sharpenRow(want.data(), blurred.data(), width, channels, params, nullptr);
                        sharpen::sharpenRowTable(got.data(), blurred.data(), width, channels, table, level);
                        ASSERT_EQ(got, want) << simd::levelName(level) << " amount " << params.amount << " channels "
                                             << channels << " width " << width << " spread " << spread;
                        if (!single) continue;
                        got = row;
                        sharpen::sharpenRowZones(got.data(), blurred.data(), width, channels, zoneTable, level);
                        ASSERT_EQ(got, want) << simd::levelName(level) << " zones, amount " << params.amount;
                    }
    }
}

// Every pair of sample and blurred sample, in each of the three sample positions, for the
// amounts and edge divisors the arithmetic rows take (their quotient is computed from a
// reciprocal estimate, so no pair may be left to chance).
TEST(FastSharpen, ArithmeticRowsGiveThePerPixelResultsForEveryPair) {
    const sharpen::SharpParams sets[] = {{100, 1, 0},   {100, 2, 0},  {100, 20, 0},    {200, 20, 0},   {300, 3, 0},
                                         {-100, 20, 0}, {6400, 1, 0}, {-6400, 255, 0}, {100, 30040, 0}};
    constexpr std::uint32_t width = 65536 + 7;
    std::vector<std::uint8_t> row(width * 4), blurred(width * 3);
    for (std::uint32_t x = 0; x < width; ++x) {
        const std::uint8_t o = std::uint8_t(x >> 8), bl = std::uint8_t(x);
        const std::uint8_t s[3][2] = {{o, bl}, {bl, o}, {std::uint8_t(o ^ 0x5A), std::uint8_t(bl ^ 0xC3)}};
        for (int c = 0; c < 3; ++c) {
            row[x * 4 + c] = s[c][0];
            blurred[x * 3 + c] = s[c][1];
        }
        row[x * 4 + 3] = std::uint8_t(x * 7);
    }
    for (const auto& params : sets) {
        const sharpen::SampleTable table(params);
        for (simd::Level level : levelsHere()) {
            std::vector<std::uint8_t> want = row, got = row;
            sharpen::sharpenRow(want.data(), blurred.data(), width, 4, params, nullptr);
            sharpen::sharpenRowTable(got.data(), blurred.data(), width, 4, table, level);
            ASSERT_EQ(got, want) << simd::levelName(level) << " amount " << params.amount << " edge "
                                 << params.edgeDivisor;
        }
    }
}

TEST(FastSharpen, SmoothRowsGiveThePerPixelResults) {
    std::mt19937 rng(5);
    const smooth::SmoothTable table;
    for (std::int32_t threshold : {0, 5, 100, 30000})
        for (std::int32_t amount : {100, 300, -50, 30000}) {
            std::vector<std::uint8_t> got(4 * 4000), blurred(3 * 4000);
            for (auto& v : got) v = std::uint8_t(rng());
            for (std::size_t i = 0; i < blurred.size(); ++i)
                blurred[i] = std::uint8_t(std::clamp<int>(got[i / 3 * 4 + i % 3] + int(rng() % 41) - 20, 0, 255));
            std::vector<std::uint8_t> want = got;
            smooth::smoothRow(want.data(), blurred.data(), 4000, 4, amount, threshold);
            table.smoothRow(got.data(), blurred.data(), 4000, 4, amount, threshold);
            ASSERT_EQ(got, want) << "threshold " << threshold << " amount " << amount;
        }
}

// Every blurred grey level against pixels whose luminance lies around it (so every limited
// luminance the clamp can give), every value of sample 0, rows of every length remainder,
// thresholds that move either side, amounts that hit both clamps.
TEST(FastSharpen, SmoothRowsCoverEveryLevelAndLimit) {
    std::vector<std::uint8_t> pixels, blurred;
    for (int grey = 0; grey < 256; ++grey)
        for (int o = 0; o < 256; ++o)
            for (int offset = -12; offset <= 12; offset += 2) {
                // 114 o + 886 t + 500 near 1000 (grey + offset).
                const int t = std::clamp((1000 * (grey + offset) - 114 * o) / 886, 0, 255);
                pixels.insert(pixels.end(),
                              {std::uint8_t(o), std::uint8_t(t), std::uint8_t(t), std::uint8_t(o ^ 0x5A)});
                blurred.insert(blurred.end(), {std::uint8_t(grey), std::uint8_t(grey), std::uint8_t(grey)});
            }
    const std::uint32_t count = std::uint32_t(blurred.size() / 3);
    for (simd::Level level : levelsHere()) {
        const smooth::SmoothTable table(level);
        for (std::int32_t threshold : {0, 1, 3, 9, 30000})
            for (std::int32_t amount : {100, 1, 37, 300, 30000}) {
                std::vector<std::uint8_t> want = pixels, got = pixels;
                smooth::smoothRow(want.data(), blurred.data(), count, 4, amount, threshold);
                table.smoothRow(got.data(), blurred.data(), count, 4, amount, threshold);
                ASSERT_EQ(got, want) << simd::levelName(level) << " threshold " << threshold << " amount " << amount;
            }
        std::mt19937 rng(9);
        for (std::uint32_t width = 1; width <= 21; ++width)
            for (int round = 0; round < 50; ++round) {
                std::vector<std::uint8_t> row(4 * width), blur(3 * width);
                for (auto& v : row) v = std::uint8_t(rng());
                for (auto& v : blur) v = round % 5 == 0 ? 0 : std::uint8_t(rng());
                const std::int32_t threshold = round % 3 == 0 ? 0 : std::int32_t(rng() % 12);
                const std::int32_t amount = round % 2 == 0 ? 100 : 1 + std::int32_t(rng() % 400);
                std::vector<std::uint8_t> want = row;
                smooth::smoothRow(want.data(), blur.data(), width, 4, amount, threshold);
                table.smoothRow(row.data(), blur.data(), width, 4, amount, threshold);
                ASSERT_EQ(row, want) << simd::levelName(level) << " width " << width << " threshold " << threshold
                                     << " amount " << amount;
            }
    }
}

// Counts steps and stops at the n-th one (0: never).
class StopAfter : public Controller {
public:
    explicit StopAfter(int n) : stopAt(n) {}
    int stopAt;
    int steps = 0;
    std::unique_ptr<ImageFilter> createFilter() override { return nullptr; }
    std::unique_ptr<FilterView> createView() override { return nullptr; }
    std::unique_ptr<SettingsStore> createSettings() override { return nullptr; }
    int onProgress(ImageFilter*, int kind, std::int32_t, std::int32_t) override {
        if (kind != ProgressStep) return 0;
        ++steps;
        return stopAt > 0 && steps == stopAt ? 1 : 0;
    }
};

// One run of a filter at the given dispatch level; each setting is stored as its table type.
template <class Filter>
std::vector<std::uint8_t> runFilter(simd::Level level, std::vector<std::uint8_t> pixels, std::uint32_t width,
                                    std::uint32_t height, const std::vector<std::pair<const char*, double>>& settings,
                                    int stopAt, int* steps) {
    simd::forceLevel(level);
    TextSettings store;
    support::storeTyped(store, settings);
    ImageBuffer image;
    image.data = pixels.data();
    image.width = width;
    image.height = height;
    image.channels = 4;
    image.bgrOrder = 1;
    StopAfter controller(stopAt);
    Filter filter;
    filter.controller = &controller;
    filter.analyze(image);
    filter.process(image, store);
    simd::clearForcedLevel();
    *steps = controller.steps;
    return pixels;
}

using FilterSettings = std::vector<std::pair<const char*, double>>;

// A filter at every dispatch level against the straightforward path on one random image of
// four-byte pixels, run through and stopped at the given progress steps: same bytes, same
// number of steps.
template <class Filter>
void expectSameAsStraightforward(const FilterSettings& settings, Size size, std::uint32_t seed,
                                 std::initializer_list<int> stops) {
    const auto src = randomImage(size.width, size.height, 4, seed);
    for (int stopAt : stops) {
        int wantSteps = 0;
        const auto want =
            runFilter<Filter>(simd::Level::Scalar, src, size.width, size.height, settings, stopAt, &wantSteps);
        for (simd::Level level : levelsHere()) {
            int steps = 0;
            const auto got = runFilter<Filter>(level, src, size.width, size.height, settings, stopAt, &steps);
            EXPECT_EQ(steps, wantSteps) << simd::levelName(level);
            ASSERT_EQ(got, want) << simd::levelName(level) << " " << size.width << "x" << size.height << " stop "
                                 << stopAt << " case " << (settings.empty() ? "defaults" : settings.front().first)
                                 << " (" << settings.size() << " settings)";
        }
    }
}

TEST(FastSharpen, FilterMatchesTheStraightforwardPath) {
    const FilterSettings cases[] = {
        {{"ShSharpAmount", 100}},
        {{"ShSharpAmount", 250}, {"ShSharpRadius", 4.0}, {"ShSharpEdge", 40}, {"ShSharpThreshold", 12}},
        {{"SharpMethod", 1}, {"HiSharpAmount", 200}, {"ShSharpAmount", 200}, {"ShSharpRadius", 4.0}},
        {{"SharpMethod", 1},
         {"HiSharpAmount", 600},
         {"HiSharpThreshold", 30},
         {"HiSharpTonal", 128},
         {"ShSharpTonal", 128},
         {"ShSharpAmount", 50},
         {"ShSharpEdge", 0}},
        {{"SmoothAmount", 100}, {"SmoothRadius", 30.0}},
        {{"SmoothAmount", 300}, {"SmoothRadius", 0.0}, {"SmoothThreshold", 20}},
        {{"ShSharpAmount", 100}, {"SmoothAmount", 100}, {"SmoothRadius", 3.0}},
    };
    const Size sizes[] = {{6, 6}, {13, 7}, {70, 45}};
    std::uint32_t seed = 11;
    for (const auto& settings : cases)
        for (const Size& size : sizes) expectSameAsStraightforward<SharpenFilter>(settings, size, seed++, {0, 3});
}

TEST(FastSharpen, LongRowsMatchTheStraightforwardPath) {
    // Rows too long for a window of whole rows: medium kernels go band by band (bands of 64
    // rows with a short last one at 2400 wide; bands of K = 29 rows at 6000 wide, radius 10),
    // each row sharpened in place before later bands' windows reach it.
    const std::tuple<Size, FilterSettings> cases[] = {
        {{2400, 100}, {{"SharpMethod", 1}, {"HiSharpAmount", 200}, {"ShSharpAmount", 200}, {"ShSharpRadius", 4.0}}},
        {{2400, 100}, {{"ShSharpAmount", 100}, {"SmoothAmount", 100}, {"SmoothRadius", 3.0}}},
        {{6000, 70}, {{"ShSharpAmount", 150}, {"ShSharpRadius", 10.0}, {"ShSharpThreshold", 8}}},
        {{2400, 5}, {{"ShSharpAmount", 100}, {"ShSharpRadius", 4.0}}},  // one band, shorter than K
    };
    std::uint32_t seed = 71;
    for (const auto& [size, settings] : cases)
        expectSameAsStraightforward<SharpenFilter>(settings, size, seed++, {0, 2, 7});
}

tone::TonePixelTables randomToneTables(std::mt19937& rng, bool identityTone, bool identityCurves) {
    tone::TonePixelTables t;
    const std::int32_t weightSets[][3] = {
        {114, 587, 299}, {299, 587, 114}, {0, 1000, 0}, {1000, 1000, 1000}, {3, 0, 997}};
    const auto& w = weightSets[rng() % 5];
    for (int k = 0; k < 3; ++k)
        for (int v = 0; v < 256; ++v) {
            t.curve[k][v] = identityCurves ? v : std::int32_t(rng() % 256);
            t.tone[k][v] = identityTone ? std::uint8_t(v) : std::uint8_t(rng());
            t.luma[k][v] = v * w[k];
        }
    t.monochromatic = rng() % 2;
    t.density = rng() % 3 == 0 ? 0 : tone::TonePixelTables::clampDensity(std::int32_t(rng() % 81) - 40);
    t.saturation = rng() % 3 == 0 ? 0 : std::int32_t(rng() % 81) - 40;
    t.contrast = rng() % 3 == 0 ? 0 : 1 + std::int32_t(rng() % 40);
    t.contrastFactor = std::int32_t(rng() % 129);
    return t;
}

TEST(FastTone, PixelsMatchTonePixel) {
    // Random tables and step combinations; identity tables exercise the skipped and the
    // lookup-only loops. Every pixel against tonePixel.
    // Every third round is per-channel with saturation and no density: the vector loop,
    // whose rows end in a partial block (widths 1, 5 and 257..1030) and whose chunks end
    // mid-row (widths over 512).
    std::mt19937 rng(2024);
    for (simd::Level level : levelsHere()) {
        simd::forceLevel(level);
        for (int round = 0; round < 300; ++round) {
            const bool identityTone = round % 4 == 0, identityCurves = round % 8 == 0;
            tone::TonePixelTables t = randomToneTables(rng, identityTone, identityCurves);
            if (round % 5 == 0) t.density = t.saturation = t.contrast = 0;
            if (round % 3 == 1) {
                t.monochromatic = 0;
                t.density = 0;
                if (t.saturation == 0) t.saturation = 32 - round % 65;
            }
            const tone::FastPixels fast(t);
            const std::uint32_t widths[] = {257, 258, 259, 1, 5, 1030};
            const std::uint32_t width = widths[round % 6];
            for (std::uint32_t channels : {3u, 4u}) {
                std::vector<std::uint8_t> got(width * channels);
                for (std::size_t i = 0; i < got.size(); ++i) got[i] = std::uint8_t(rng());
                if (width > 1) {  // black and white ends
                    std::fill(got.begin(), got.begin() + 3, 0);
                    std::fill(got.end() - 3, got.end(), 255);
                }
                std::vector<std::uint8_t> want = got;
                for (std::uint32_t x = 0; x < width; ++x) tone::tonePixel(t, want.data() + channels * x);
                fast.processRow(got.data(), width, channels);
                ASSERT_EQ(got, want) << simd::levelName(level) << " round " << round << " mono " << t.monochromatic
                                     << " density " << t.density << " saturation " << t.saturation << " contrast "
                                     << t.contrast << " factor " << t.contrastFactor << " channels " << channels;
            }
        }
    }
    simd::clearForcedLevel();
}

TEST(FastTone, MonochromaticPixelsMatchTonePixelForEveryColour) {
    // The monochromatic loop at every level against tonePixel, on rows of 4096 pixels (chunks
    // of 256 end inside them). The filter's own tables with the weights it uses and no step
    // after the ratio (the loop that stores the bytes itself) see every 24-bit colour, so
    // every numerator and divisor of the ratio those tables give. Random curves and tone see
    // every pair of samples 0 and 1 beside 16 levels of sample 2 from 0 to 255: the largest
    // weights (divisors up to 765000) with every step, where quotients up to the cap of 4095
    // count, and a zero weight, with black divisors beside non-zero samples.
    struct Case {
        const char* name;
        std::int32_t weight[3];
        bool filterTables;
        std::int32_t density, saturation, contrast;
        std::uint32_t channels;
        std::uint32_t thirdStep;  // between the levels of sample 2
    };
    const Case cases[] = {
        {"filter tables", {114, 587, 299}, true, 0, 0, 0, 4, 1},
        {"largest weights, every step, three bytes", {1000, 1000, 1000}, false, 20, -20, 30, 3, 17},
        {"a zero weight, contrast", {0, 1000, 3}, false, 0, 0, 40, 4, 17},
    };
    std::mt19937 rng(77);
    const tone::ZoneSettings shadow{50, 0, 150}, hilight{30, 0, 150};
    constexpr std::uint32_t kWidth = 4096;
    for (const Case& c : cases) {
        const std::uint32_t colours = 65536 * (255 / c.thirdStep + 1), rows = colours / kWidth;
        tone::TonePixelTables t;
        for (int k = 0; k < 3; ++k)
            for (int v = 0; v < 256; ++v) {
                t.curve[k][v] = c.filterTables ? v : std::int32_t(rng() % 256);
                t.tone[k][v] = c.filterTables ? std::uint8_t(tone::highlightTone(tone::shadowTone(v, shadow), hilight))
                                              : std::uint8_t(rng());
                t.luma[k][v] = v * c.weight[k];
            }
        t.monochromatic = 1;
        t.density = c.density;
        t.saturation = c.saturation;
        t.contrast = c.contrast;
        t.contrastFactor = tone::contrastFactor(c.contrast);
        std::vector<std::uint8_t> src(std::size_t(colours) * c.channels);
        for (std::uint32_t i = 0; i < colours; ++i) {
            std::uint8_t* p = src.data() + std::size_t(i) * c.channels;
            p[0] = std::uint8_t(i), p[1] = std::uint8_t(i >> 8), p[2] = std::uint8_t((i >> 16) * c.thirdStep);
            if (c.channels == 4) p[3] = std::uint8_t(i * 7);
        }
        std::vector<std::uint8_t> want = src;
        for (std::size_t i = 0; i < want.size(); i += c.channels) tone::tonePixel(t, want.data() + i);
        for (simd::Level level : levelsHere()) {
            simd::forceLevel(level);
            const tone::FastPixels fast(t);
            ASSERT_EQ(fast.kind(), tone::FastPixels::Kind::Steps) << c.name;
            std::vector<std::uint8_t> got = src;
            for (std::uint32_t y = 0; y < rows; ++y)
                fast.processRow(got.data() + std::size_t(y) * kWidth * c.channels, kWidth, c.channels);
            const auto differs = std::mismatch(got.begin(), got.end(), want.begin()).first;
            const std::size_t i = std::size_t(differs - got.begin());
            ASSERT_TRUE(differs == got.end())
                << c.name << " " << simd::levelName(level) << " colour " << i / c.channels << " sample "
                << i % c.channels << ": " << int(got[i]) << ", not " << int(want[i]);
        }
    }
    simd::clearForcedLevel();
}

TEST(FastTone, VectorDivisionsAreExactOverTheirRanges) {
    // The luma level (y + 500) / 1000 for every luma sum three weights up to 1000 can give,
    // and the tenth of every non-negative contrast value the words can hold.
    for (std::uint64_t n = 0; n <= 765500; ++n) ASSERT_EQ((n * tone::kLevelMul) >> tone::kLevelShift, n / 1000) << n;
    for (std::int32_t v = 0; v < 16384; ++v) ASSERT_EQ((v * tone::kTenthMul) >> 16, v / 10) << v;
    // The rounding form on u = b + 4 q over every value the contrast step can give it.
    for (std::int32_t u = -2295; u <= 4590; ++u)
        ASSERT_EQ(std::clamp((u * tone::kTenthMul + (1 << 14)) >> 15, 0, 255), std::clamp((2 * u + 5) / 10, 0, 255))
            << u;
}

TEST(FastTone, CountsMatchOneAddPerSample) {
    std::mt19937 rng(7);
    for (std::uint32_t channels : {3u, 4u})
        for (std::uint32_t width : {1u, 2u, 7u, 300u}) {
            std::vector<std::uint8_t> rows(width * channels * 5);
            for (auto& v : rows) v = std::uint8_t(rng() % 7 == 0 ? 200 : rng());
            ChannelHistogram want, got;
            LevelCounter counter;
            for (std::uint32_t y = 0; y < 5; ++y) {
                const std::uint8_t* row = rows.data() + y * width * channels;
                for (std::uint32_t x = 0; x < width; ++x)
                    for (int c = 0; c < 3; ++c) want.add(c, row[x * channels + c], 1);
                counter.countRow(row, width, channels);
            }
            counter.flushInto(got);
            for (int c = 0; c < 4; ++c) {
                ASSERT_EQ(got.hasRow(c), want.hasRow(c)) << c;
                if (!want.hasRow(c)) continue;
                for (int v = 0; v < 256; ++v) ASSERT_EQ(got.get(c, v), want.get(c, v)) << c << " " << v;
            }
        }
}

TEST(FastTone, FilterMatchesTheStraightforwardPath) {
    const FilterSettings cases[] = {
        {},
        {{"SharpEnable", 0}},
        {{"ShadowAmount", 50},
         {"HilightAmount", 30},
         {"AutoColor", 1},
         {"Saturation", 10},
         {"Contrast", 10},
         {"Monochromatic", 0},
         {"SharpEnable", 0}},
        {{"ShadowAmount", 50},
         {"HilightAmount", 30},
         {"AutoColor", 1},
         {"Saturation", 10},
         {"Contrast", 10},
         {"ShSharpAmount", 100},
         {"SmoothAmount", 100},
         {"SmoothRadius", 3.0}},
        {{"ShadowAmount", 40}, {"Density", 25}, {"Gamma", 20}, {"ShadowClip", 1.5}, {"HilightClip", 2.0}},
        // By luminance without a step after the ratio, with identity and automatic curves.
        {{"ShadowAmount", 50}, {"HilightAmount", 30}, {"SharpEnable", 0}},
        {{"ShadowAmount", 50}, {"HilightAmount", 30}, {"AutoColor", 1}, {"SharpEnable", 0}},
        {{"AutoColor", 1}, {"Density", -30}, {"Saturation", -30}, {"Contrast", 40}, {"Monochromatic", 0}},
    };
    std::uint32_t seed = 31;
    for (const auto& settings : cases)
        for (const Size& size : {Size{6, 6}, Size{45, 31}})
            expectSameAsStraightforward<RangeFilter>(settings, size, seed++, {0, 2});
}

TEST(CpuFeatures, ForcedLevelsAreClampedToTheMachine) {
    simd::forceLevel(simd::Level::Avx2);
    EXPECT_EQ(simd::activeLevel(), simd::detectedLevel());
    simd::forceLevel(simd::Level::Scalar);
    EXPECT_EQ(simd::activeLevel(), simd::Level::Scalar);
    simd::clearForcedLevel();
    EXPECT_LE(static_cast<int>(simd::activeLevel()), static_cast<int>(simd::detectedLevel()));
}

}  // namespace
