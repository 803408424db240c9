// Faster rows for the sharpening pass (smoothing: SmoothFast.h), giving the bytes of the
// per-pixel functions in SharpenMath.h: with one set of parameters a sample's result depends only on the sample
// and its blurred value, so normal sharpening is one lookup in a 256 x 256 table built per
// pass; highlight/shadow sharpening looks its parameters up by brightness instead of blending
// them per pixel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "simd/CpuFeatures.h"
#include "engine/SharpenMath.h"

namespace sharpen {

// At amounts that are whole hundreds, without a threshold, AVX2 computes sharpenSample
// directly (vector division being cheaper there than three table lookups per pixel); this is
// what it needs, checked once per pass.
struct DividePlan {
    bool usable = false;         // such an amount up to +-6400, no threshold, an exact edge reciprocal
    std::int32_t times = 1;      // amount / 100
    std::uint32_t edgeHalf = 0;  // edge divisor / 2
    std::uint32_t edgeMul = 0;   // ceil(2^16 / edge divisor), exact for every bl; 0: no edge limit

    static DividePlan of(const SharpParams& params);
};

// sharpenSample(o, bl, params) for every pair, at (o << 8) | bl.
class SampleTable {
public:
    explicit SampleTable(const SharpParams& params);
    static std::size_t index(unsigned o, unsigned bl) { return std::size_t(o) << 8 | bl; }
    std::uint8_t at(unsigned o, unsigned bl) const { return results_[index(o, bl)]; }
    const std::uint8_t* data() const { return results_.data(); }
    const DividePlan& divide() const { return divide_; }

private:
    std::vector<std::uint8_t> results_;
    DividePlan divide_;
};

// Results tables hold this many readable bytes past their 256 x 256 entries (the vector
// lookup reads 4 bytes per entry).
inline constexpr std::size_t kTablePad = 3;

// On AVX2, four-byte pixels go eight at a time, by arithmetic where the table's DividePlan
// allows it and by gathers otherwise (same bytes).
void sharpenRowTable(std::uint8_t* row, const std::uint8_t* blurred, std::uint32_t width, std::uint32_t channels,
                     const SampleTable& table, simd::Level level = simd::activeLevel());

// zoneParams for every sum of three samples, 0..765. The parameters take few distinct values
// in most settings: for each distinct group a table holds the results (as SampleTable does);
// with more groups, for each distinct edge divisor and threshold a table holds the value V of
// sharpenSample before the blend with the amount. Otherwise reciprocals replace the
// per-sample divisions by the edge divisor and by the blurred value.
class ZoneTable {
public:
    explicit ZoneTable(const ToneZones& zones);
    const SharpParams& at(std::int32_t sum) const { return params_[std::size_t(sum)].params; }
    // sharpenSample(o, bl, at(sum)).
    std::int32_t sample(std::int32_t o, std::int32_t bl, std::int32_t sum) const {
        return sample(o, bl, params_[std::size_t(sum)]);
    }

    struct Entry {
        SharpParams params;
        std::uint32_t edgeHalf = 0;  // edge divisor / 2
        std::uint32_t edgeMul = 0;   // ceil(2^32 / edge divisor); 0: divide
        // The limited and ratioed value V of every (o, bl) for this entry's edge divisor and
        // threshold, [(o << 8) | bl], shared by the entries with the same two; null: none.
        const std::int16_t* ratioed = nullptr;
        // The result of every (o, bl) for this entry's amount, edge divisor and threshold,
        // [(o << 8) | bl], shared like ratioed; null: none.
        const std::uint8_t* results = nullptr;
    };
    std::int32_t sample(std::int32_t o, std::int32_t bl, const Entry& z) const;
    // V: o limited by the edge, softened by the threshold, times its ratio to bl.
    std::int32_t ratioedValue(std::int32_t o, std::int32_t bl, const Entry& z) const;
    const Entry& entry(std::int32_t sum) const { return params_[std::size_t(sum)]; }
    // The results table of every sum when all of them share one group; else null.
    const std::uint8_t* single() const { return single_; }
    const DividePlan& singleDivide() const { return singleDivide_; }

private:
    std::vector<Entry> params_;
    std::vector<std::uint64_t> ratioMul_;  // ceil(2^32 / bl) for bl 1..255
    std::vector<std::vector<std::int16_t>> ratioed_;
    std::vector<std::vector<std::uint8_t>> results_;
    const std::uint8_t* single_ = nullptr;
    DividePlan singleDivide_;
    // Distinct edge divisor and threshold pairs that get a table of V, and distinct groups
    // of all three parameters that get a table of results; more go by arithmetic.
    static constexpr std::size_t kMaxRatioTables = 6;
    static constexpr std::size_t kMaxResultTables = 12;

    void buildRatioTables();
    void buildResultTables();
};
void sharpenRowZones(std::uint8_t* row, const std::uint8_t* blurred, std::uint32_t width, std::uint32_t channels,
                     const ZoneTable& zones, simd::Level level = simd::activeLevel());

}  // namespace sharpen
