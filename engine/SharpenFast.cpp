/*
 * Sharpens rows in place, replacing per-sample arithmetic with tables built ahead of the rows. A
 * SampleTable serves one parameter set; a ZoneTable picks parameters by the sum of a pixel's three
 * blurred samples. Its constructor makes reciprocals first, then tables of V, then tables of
 * results, each stage feeding the next. The row functions use result tables where they exist and
 * otherwise compute through ZoneTable::sample. A DividePlan accompanies a table that covers the
 * whole row, so AVX2 can calculate the bytes instead of gathering them.
 */
#include "engine/SharpenFast.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "engine/Reciprocals.h"

namespace sharpen {

// Every early return leaves usable false, which keeps tableRow on lookups. An edge divisor of 1 or
// less still gives a usable plan, with edgeMul 0 for no edge limit.
DividePlan DividePlan::of(const SharpParams& params) {
    DividePlan plan;
    // Other amounts need a division by 100 after the blend, which costs more than the lookups.
    if (params.threshold > 0 || params.amount % 100 != 0 || params.amount > 6400 || params.amount < -6400) return plan;
    // For an amount of 100 t the blend ((100 - 100 t) o + 100 t V + 50) / 100 reduces to o + t (V
    // - o), so amount 200 adds twice the difference.
    plan.times = params.amount / 100;
    if (params.edgeDivisor > 1) {
        const auto d = static_cast<std::uint32_t>(params.edgeDivisor);
        plan.edgeHalf = d / 2;
        plan.edgeMul = static_cast<std::uint32_t>(ceilReciprocal(16, d));
        // Tries every blurred byte, because a reciprocal rounded up to 16 bits is not exact for
        // every divisor. With d = 3, half is 1 and mul 21846: bl 255 gives 256 * 21846 >> 16 = 85,
        // the same as 256 / 3. Numerators above 0xFFFF are refused before the multiplication, so
        // the product fits 32 bits.
        for (std::uint32_t bl = 0; bl < 256; ++bl)
            if (bl + plan.edgeHalf > 0xFFFFu || ((bl + plan.edgeHalf) * plan.edgeMul) >> 16 != (bl + plan.edgeHalf) / d)
                return DividePlan{};
    }
    plan.usable = true;
    return plan;
}

SampleTable::SampleTable(const SharpParams& params) : results_(256 * 256 + kTablePad), divide_(DividePlan::of(params)) {
    for (std::int32_t o = 0; o < 256; ++o)
        for (std::int32_t bl = 0; bl < 256; ++bl)
            results_[index(unsigned(o), unsigned(bl))] = static_cast<std::uint8_t>(sharpenSample(o, bl, params));
}

namespace detail {
// Defined in SharpenFastAvx2.cpp.
std::uint32_t tableRowAvx2(std::uint8_t* p, const std::uint8_t* b, std::uint32_t width, const std::uint8_t* t);
std::uint32_t divideRowAvx2(std::uint8_t* p, const std::uint8_t* b, std::uint32_t width, std::int32_t times,
                            std::uint32_t edgeHalf, std::uint32_t edgeMul);
}  // namespace detail

namespace {

// One result table t[(o << 8) | bl] (kTablePad readable bytes past its end) for every
// sample of the row.
void tableRow(std::uint8_t* row, const std::uint8_t* blurred, std::uint32_t width, std::uint32_t channels,
              const std::uint8_t* t, const DividePlan& divide, simd::Level level) {
    if (channels == 4 && std::endian::native == std::endian::little) {
        if (simd::avx2Built && level == simd::Level::Avx2 && simd::detectedLevel() == simd::Level::Avx2) {
            // The vector row answers how many pixels it finished from the left; the word loop
            // below takes the remainder, so any width works.
            const std::uint32_t done = divide.usable ? detail::divideRowAvx2(row, blurred, width, divide.times,
                                                                             divide.edgeHalf, divide.edgeMul)
                                                     : detail::tableRowAvx2(row, blurred, width, t);
            row += std::size_t(done) * 4;
            blurred += std::size_t(done) * 3;
            width -= done;
        }
        // One word per pixel in and out (sample 0 in the low byte); the fourth byte goes back
        // as it was.
        for (std::uint32_t x = 0; x < width; ++x, row += 4, blurred += 3) {
            // Copying through memcpy needs no alignment of row. For v = 0xFF302010 the table rows
            // are 0x1000, 0x2000 and 0x3000: sample 1 already sits in the index's high byte, while
            // samples 0 and 2 are shifted there.
            std::uint32_t v;
            std::memcpy(&v, row, 4);
            const std::uint32_t r0 = t[(v & 0xFFu) << 8 | blurred[0]];
            const std::uint32_t r1 = t[(v & 0xFF00u) | blurred[1]];
            const std::uint32_t r2 = t[(v >> 8 & 0xFF00u) | blurred[2]];
            v = (v & 0xFF000000u) | r0 | r1 << 8 | r2 << 16;
            std::memcpy(row, &v, 4);
        }
        return;
    }
    // Handles other pixel sizes and byte orders. Blurred rows hold three samples per pixel
    // whatever channels is, and samples past the third stay untouched.
    for (std::uint32_t x = 0; x < width; ++x, row += channels, blurred += 3) {
        const std::uint8_t r0 = t[SampleTable::index(row[0], blurred[0])];
        const std::uint8_t r1 = t[SampleTable::index(row[1], blurred[1])];
        const std::uint8_t r2 = t[SampleTable::index(row[2], blurred[2])];
        row[0] = r0;
        row[1] = r1;
        row[2] = r2;
    }
}

}  // namespace

void sharpenRowTable(std::uint8_t* row, const std::uint8_t* blurred, std::uint32_t width, std::uint32_t channels,
                     const SampleTable& table, simd::Level level) {
    tableRow(row, blurred, width, channels, table.data(), table.divide(), level);
}

// Exactness of the reciprocals, with mul = ceil(2^32 / d) = (2^32 + r) / d, 0 <= r < d:
// n * mul / 2^32 = n / d + n * r / (d * 2^32), and n * r < 2^32 keeps the floor. Edge: n and
// d below 2^16. Ratio: d <= 255 and n below 2^24; other numerators divide.
ZoneTable::ZoneTable(const ToneZones& zones) : params_(766), ratioMul_(256, 0) {
    for (std::int32_t s = 0; s <= 765; ++s) {
        Entry& e = params_[std::size_t(s)];
        e.params = zoneParams(s, zones);
        const std::int32_t d = e.params.edgeDivisor;
        if (d > 1) {
            e.edgeHalf = static_cast<std::uint32_t>(d / 2);
            if (d < 65536) e.edgeMul = static_cast<std::uint32_t>(ceilReciprocal(32, std::uint64_t(d)));
        }
    }
    // Entry 0 stays 0 and is never used, as ratioedValue skips the ratio at bl 0. The entry for 1
    // is 2^32 itself, hence the 64-bit elements.
    for (std::uint64_t bl = 1; bl < 256; ++bl) ratioMul_[bl] = ceilReciprocal(32, bl);
    buildRatioTables();
    buildResultTables();
}

void ZoneTable::buildResultTables() {
    std::vector<const Entry*> firsts;  // the first entry of each distinct group
    auto same = [](const Entry& a, const Entry& b) {
        return a.params.amount == b.params.amount && a.params.edgeDivisor == b.params.edgeDivisor &&
               a.params.threshold == b.params.threshold;
    };
    for (const Entry& e : params_) {
        if (std::none_of(firsts.begin(), firsts.end(), [&](const Entry* f) { return same(*f, e); }))
            firsts.push_back(&e);
        // A thirteenth group ends the attempt before anything is built, leaving results null in
        // every entry; sample then computes.
        if (firsts.size() > kMaxResultTables) return;
    }
    for (const Entry* first : firsts) {
        std::vector<std::uint8_t> table(256 * 256 + kTablePad);
        for (std::int32_t o = 0; o < 256; ++o)
            for (std::int32_t bl = 0; bl < 256; ++bl)
                table[std::size_t(o) << 8 | std::size_t(bl)] = static_cast<std::uint8_t>(sample(o, bl, *first));
        results_.push_back(std::move(table));
    }
    // Pointers are handed out only once all tables exist. Until then sample finds results null and
    // really calculates. The entries point into results_, so its tables must not change
    // afterwards.
    for (Entry& e : params_)
        for (std::size_t i = 0; i < firsts.size(); ++i)
            if (same(*firsts[i], e)) e.results = results_[i].data();
    if (results_.size() == 1) {
        single_ = results_[0].data();
        singleDivide_ = DividePlan::of(firsts[0]->params);
    }
}

void ZoneTable::buildRatioTables() {
    // Tables of V when few pairs occur and every V fits 16 bits.
    std::vector<const Entry*> firsts;  // the first entry of each pair
    auto samePair = [](const Entry& a, const Entry& b) {
        return a.params.edgeDivisor == b.params.edgeDivisor && a.params.threshold == b.params.threshold;
    };
    for (const Entry& e : params_) {
        if (std::none_of(firsts.begin(), firsts.end(), [&](const Entry* f) { return samePair(*f, e); }))
            firsts.push_back(&e);
        if (firsts.size() > kMaxRatioTables) return;
    }
    std::vector<std::vector<std::int16_t>> tables;
    for (const Entry* first : firsts) {
        std::vector<std::int16_t> table(256 * 256);
        for (std::int32_t o = 0; o < 256; ++o)
            for (std::int32_t bl = 0; bl < 256; ++bl) {
                const std::int32_t v = ratioedValue(o, bl, *first);
                // One value outside 16 bits abandons all the tables, since ratioed_ is filled only
                // after the loops. Without edge limit and threshold, o 255 over bl 1 gives 65025
                // and ends here.
                if (v < 0 || v > 32767) return;
                table[std::size_t(o) << 8 | std::size_t(bl)] = static_cast<std::int16_t>(v);
            }
        tables.push_back(std::move(table));
    }
    ratioed_ = std::move(tables);
    for (Entry& e : params_)
        for (std::size_t i = 0; i < firsts.size(); ++i)
            if (samePair(*firsts[i], e)) e.ratioed = ratioed_[i].data();
}

std::int32_t ZoneTable::sample(std::int32_t o, std::int32_t bl, const Entry& z) const {
    if (z.results) return z.results[std::size_t(o) << 8 | std::size_t(bl)];
    const SharpParams& p = z.params;
    const std::int32_t v = z.ratioed ? z.ratioed[std::size_t(o) << 8 | std::size_t(bl)] : ratioedValue(o, bl, z);
    // Amounts above 100 overshoot V: amount 150 with o 100 and V 110 gives (-5000 + 16500 + 50) /
    // 100 = 115.
    return clampByte(((100 - p.amount) * o + p.amount * v + 50) / 100);
}

// With divisor 4, no threshold, o 200 and bl 100, e is 102 / 4 = 25, v is limited to 125, and V =
// (200 * 125 + 50) / 100 = 250.
std::int32_t ZoneTable::ratioedValue(std::int32_t o, std::int32_t bl, const Entry& z) const {
    const SharpParams& p = z.params;
    std::int32_t v = o;
    if (p.edgeDivisor > 1) {
        const std::uint32_t n = static_cast<std::uint32_t>(bl) + z.edgeHalf;
        const std::int32_t e = z.edgeMul != 0
                                   ? static_cast<std::int32_t>((std::uint64_t(n) * z.edgeMul) >> 32)
                                   : static_cast<std::int32_t>(n / static_cast<std::uint32_t>(p.edgeDivisor));
        v = std::clamp(v, bl - e, bl + e);
    }
    if (p.threshold > 0) {
        const std::int32_t d = bl > v ? bl - v : v - bl;
        if (d < p.threshold) {
            // Raises the smaller of v and bl by g, which never exceeds their distance, so they
            // cannot cross. Threshold 10, v 104, bl 100: g = 6 * 4 / 10 = 2, and the ratio below
            // divides by 102.
            const std::int32_t g = (p.threshold - d) * d / p.threshold;
            if (v < bl)
                v += g;
            else if (v > bl)
                bl += g;
        }
    }
    // Avoids dividing by zero: at bl 0, v stays as limited above. For byte inputs n is at most 255
    // * 255 + 127 = 65152, so the reciprocal applies.
    if (bl > 0) {
        const std::int32_t n = o * v + bl / 2;
        if (n >= 0 && n < (1 << 24) && bl < 256)
            v = static_cast<std::int32_t>((std::uint64_t(n) * ratioMul_[std::size_t(bl)]) >> 32);
        else
            v = n / bl;
    }
    return v;
}

void sharpenRowZones(std::uint8_t* row, const std::uint8_t* blurred, std::uint32_t width, std::uint32_t channels,
                     const ZoneTable& zones, simd::Level level) {
    if (const std::uint8_t* t = zones.single()) {  // the brightness does not matter
        tableRow(row, blurred, width, channels, t, zones.singleDivide(), level);
        return;
    }
    for (std::uint32_t x = 0; x < width; ++x, row += channels, blurred += 3) {
        // Three blurred bytes sum to 765 at most, the last index of the entries.
        const ZoneTable::Entry& z = zones.entry(blurred[0] + blurred[1] + blurred[2]);
        if (const std::uint8_t* t = z.results) {
            const std::uint8_t r0 = t[unsigned(row[0]) << 8 | blurred[0]];
            const std::uint8_t r1 = t[unsigned(row[1]) << 8 | blurred[1]];
            const std::uint8_t r2 = t[unsigned(row[2]) << 8 | blurred[2]];
            row[0] = r0;
            row[1] = r1;
            row[2] = r2;
            continue;
        }
        for (int c = 0; c < 3; ++c) row[c] = static_cast<std::uint8_t>(zones.sample(row[c], blurred[c], z));
    }
}

}  // namespace sharpen
