#include "engine/ChannelHistogram.h"

#include <cmath>
#include <vector>

namespace {

// A target count from a percentage: truncated as the arithmetic says, but NaN, negative and
// huge percentages become 0 and a bound above any count (a negative or zero target both mean
// "count nothing"), so no conversion is undefined.
std::int64_t targetCount(double total, double percent) {
    const double t = total * percent * 0.01 + 0.5;
    if (!(t >= 1.0)) return 0;
    if (t >= 4.0e18) return INT64_C(4000000000000000000);
    return static_cast<std::int64_t>(t);
}

// Level of a pulled clip point; the arguments are levels 0..255 and pull a small fraction,
// but a wild pull must not reach an undefined conversion either.
std::int32_t truncateLevel(double v) {
    if (!(v > -2.0e9)) return v != v ? 0 : -2000000000;
    if (v >= 2.0e9) return 2000000000;
    return static_cast<std::int32_t>(v);
}

}  // namespace

ChannelHistogram::~ChannelHistogram() { clearAll(); }

void ChannelHistogram::add(std::int32_t row, std::int32_t column, std::int32_t amount) {
    std::unique_ptr<Row>& slot = rows[index(row)];
    if (!slot) slot = std::make_unique<Row>(Row{});
    std::int32_t& count = (*slot)[index(column)];
    // Wraps instead of overflowing; no real image comes near 2^31 samples of one level.
    count = static_cast<std::int32_t>(static_cast<std::uint32_t>(count) + static_cast<std::uint32_t>(amount));
}

std::int32_t ChannelHistogram::get(std::int32_t row, std::int32_t column) const {
    const std::unique_ptr<Row>& slot = rows[index(row)];
    return slot ? (*slot)[index(column)] : 0;
}

void ChannelHistogram::clearRow(std::int32_t row) { rows[index(row)].reset(); }

void ChannelHistogram::clearAll() {
    for (std::int32_t r = 0; r < 256; ++r) clearRow(r);
}

std::int32_t ChannelHistogram::findClipPoints(std::int32_t row, Curve& curve, double lowPercent, double highPercent,
                                              double pull) const {
    const Row* one = rows[index(row)].get();
    if (!one) return 0;
    return clipSearch(&one, 1, curve, lowPercent, highPercent, pull);
}

std::int32_t ChannelHistogram::findClipPointsJoint(const std::uint8_t* rowList, std::int32_t rowCount, Curve& curve,
                                                   double lowPercent, double highPercent, double pull) const {
    std::vector<const Row*> list;
    for (std::int32_t n = 0; rowList && n < rowCount; ++n) {
        // Absent rows count as all zero.
        if (const Row* r = rows[rowList[n]].get()) list.push_back(r);
    }
    return clipSearch(list.data(), static_cast<std::int32_t>(list.size()), curve, lowPercent, highPercent, pull);
}

std::int32_t ChannelHistogram::clipSearch(const Row* const* list, std::int32_t count, Curve& curve, double lowPercent,
                                          double highPercent, double pull) const {
    double total = 0.0;
    for (std::int32_t n = 0; n < count; ++n)
        for (std::int32_t v : *list[n]) total += static_cast<double>(v);
    const std::int64_t lowTarget = targetCount(total, lowPercent);
    const std::int64_t highTarget = targetCount(total, highPercent);

    // Sums in 64 bits: the same as 32 bits for any real image, without overflow otherwise.
    auto levelCount = [&](std::int32_t level) {
        std::int64_t s = 0;
        for (std::int32_t n = 0; n < count; ++n) s += (*list[n])[static_cast<std::size_t>(level)];
        return s;
    };

    std::int32_t hi = 255;
    std::int64_t sum = 0;
    while (sum < highTarget) {
        sum += levelCount(hi);
        --hi;
        if (hi == 0) break;
    }

    std::int32_t lo = 0;
    sum = 0;
    while (sum < lowTarget) {
        sum += levelCount(lo);
        ++lo;
        if (lo == 255) break;
    }

    curve.setPoint(lo, truncateLevel((1.0 - pull) * lo + 0.5));
    curve.setPoint(hi, hi + truncateLevel((255.0 - hi) * pull + 0.5));
    return (lo + hi) / 2;
}

void LevelCounter::countRow(const std::uint8_t* row, std::uint32_t width, std::uint32_t channels) {
    std::uint32_t x = 0;
    for (; x + 2 <= width; x += 2, row += 2 * channels) {
        ++counts_[0][row[0]];
        ++counts_[1][row[1]];
        ++counts_[2][row[2]];
        ++counts_[3][row[channels]];
        ++counts_[4][row[channels + 1]];
        ++counts_[5][row[channels + 2]];
    }
    if (x < width) {
        ++counts_[0][row[0]];
        ++counts_[1][row[1]];
        ++counts_[2][row[2]];
    }
}

void LevelCounter::flushInto(ChannelHistogram& histogram) {
    for (int c = 0; c < 3; ++c)
        for (int v = 0; v < 256; ++v) {
            const std::uint32_t n =
                counts_[std::size_t(c)][std::size_t(v)] + counts_[std::size_t(c) + 3][std::size_t(v)];
            if (n != 0) histogram.add(c, v, static_cast<std::int32_t>(n));
        }
    counts_ = {};
}
