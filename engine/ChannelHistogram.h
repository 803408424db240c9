// Level histograms: up to 256 rows (one per channel) of 256 counts, a row created by its
// first count. Also finds black and white clip points of one row or of several together, and
// LevelCounter, the fast count of a working image's levels into such a histogram.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "engine/Curve.h"

class ChannelHistogram {
public:
    using Row = std::array<std::int32_t, 256>;

    ChannelHistogram() = default;
    virtual ~ChannelHistogram();
    ChannelHistogram(const ChannelHistogram&) = delete;
    ChannelHistogram& operator=(const ChannelHistogram&) = delete;

    // Row and column numbers are reduced to their low 8 bits.
    void add(std::int32_t row, std::int32_t column, std::int32_t amount);
    std::int32_t get(std::int32_t row, std::int32_t column) const;
    void clearRow(std::int32_t row);
    void clearAll();
    bool hasRow(std::int32_t row) const { return rows[index(row)] != nullptr; }

    // Sets the black point and the white point found for the percentages on curve, each
    // pulled toward its end by pull; answers their mid point. An absent row: 0, curve untouched.
    std::int32_t findClipPoints(std::int32_t row, Curve& curve, double lowPercent, double highPercent,
                                double pull) const;
    // The same search on the first rowCount rows of rowList counted together.
    std::int32_t findClipPointsJoint(const std::uint8_t* rowList, std::int32_t rowCount, Curve& curve,
                                     double lowPercent, double highPercent, double pull) const;

private:
    static std::size_t index(std::int32_t n) { return static_cast<std::uint8_t>(n); }
    std::int32_t clipSearch(const Row* const* list, std::int32_t count, Curve& curve, double lowPercent,
                            double highPercent, double pull) const;

    std::array<std::unique_ptr<Row>, 256> rows;
};

// Level counts of samples 0..2 of pixel rows, in two banks of alternate pixels (so that runs
// of one level do not wait on one counter); flushInto adds them to rows 0..2 of a histogram
// as one add per sample would (counts wrap modulo 2^32 alike).
class LevelCounter {
public:
    void countRow(const std::uint8_t* row, std::uint32_t width, std::uint32_t channels);
    void flushInto(ChannelHistogram& histogram);

private:
    std::array<std::array<std::uint32_t, 256>, 6> counts_{};
};
