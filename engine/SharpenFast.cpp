#include "engine/SharpenFast.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace sharpen {

SampleTable::SampleTable(const SharpParams& params) : results_(256 * 256)
{
    for (std::int32_t o = 0; o < 256; ++o)
        for (std::int32_t bl = 0; bl < 256; ++bl)
            results_[index(unsigned(o), unsigned(bl))] = static_cast<std::uint8_t>(sharpenSample(o, bl, params));
}

void sharpenRowTable(std::uint8_t* row, const std::uint8_t* blurred, std::uint32_t width, std::uint32_t channels,
                     const SampleTable& table)
{
    const std::uint8_t* t = table.data();
    if (channels == 4 && std::endian::native == std::endian::little) {
        // One word per pixel in and out (sample 0 in the low byte); the fourth byte goes back
        // as it was.
        for (std::uint32_t x = 0; x < width; ++x, row += 4, blurred += 3) {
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
    for (std::uint32_t x = 0; x < width; ++x, row += channels, blurred += 3) {
        const std::uint8_t r0 = t[SampleTable::index(row[0], blurred[0])];
        const std::uint8_t r1 = t[SampleTable::index(row[1], blurred[1])];
        const std::uint8_t r2 = t[SampleTable::index(row[2], blurred[2])];
        row[0] = r0;
        row[1] = r1;
        row[2] = r2;
    }
}

// Exactness of the reciprocals, with mul = ceil(2^32 / d) = (2^32 + r) / d, 0 <= r < d:
// n * mul / 2^32 = n / d + n * r / (d * 2^32), and n * r < 2^32 keeps the floor. Edge: n and
// d below 2^16. Ratio: d <= 255 and n below 2^24; other numerators divide.
ZoneTable::ZoneTable(const ToneZones& zones) : params_(766), ratioMul_(256, 0)
{
    for (std::int32_t s = 0; s <= 765; ++s) {
        Entry& e = params_[std::size_t(s)];
        e.params = zoneParams(s, zones);
        const std::int32_t d = e.params.edgeDivisor;
        if (d > 1) {
            e.edgeHalf = static_cast<std::uint32_t>(d / 2);
            if (d < 65536) e.edgeMul = static_cast<std::uint32_t>(((std::uint64_t(1) << 32) + d - 1) / std::uint64_t(d));
        }
    }
    for (std::uint64_t bl = 1; bl < 256; ++bl) ratioMul_[bl] = ((std::uint64_t(1) << 32) + bl - 1) / bl;
    buildRatioTables();
    buildResultTables();
}

void ZoneTable::buildResultTables()
{
    std::vector<const Entry*> firsts;  // the first entry of each distinct group
    auto same = [](const Entry& a, const Entry& b) {
        return a.params.amount == b.params.amount && a.params.edgeDivisor == b.params.edgeDivisor &&
               a.params.threshold == b.params.threshold;
    };
    for (const Entry& e : params_) {
        if (std::none_of(firsts.begin(), firsts.end(), [&](const Entry* f) { return same(*f, e); }))
            firsts.push_back(&e);
        if (firsts.size() > kMaxResultTables) return;
    }
    for (const Entry* first : firsts) {
        std::vector<std::uint8_t> table(256 * 256);
        for (std::int32_t o = 0; o < 256; ++o)
            for (std::int32_t bl = 0; bl < 256; ++bl)
                table[std::size_t(o) << 8 | std::size_t(bl)] = static_cast<std::uint8_t>(sample(o, bl, *first));
        results_.push_back(std::move(table));
    }
    for (Entry& e : params_)
        for (std::size_t i = 0; i < firsts.size(); ++i)
            if (same(*firsts[i], e)) e.results = results_[i].data();
}

void ZoneTable::buildRatioTables()
{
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

std::int32_t ZoneTable::sample(std::int32_t o, std::int32_t bl, const Entry& z) const
{
    if (z.results) return z.results[std::size_t(o) << 8 | std::size_t(bl)];
    const SharpParams& p = z.params;
    const std::int32_t v = z.ratioed ? z.ratioed[std::size_t(o) << 8 | std::size_t(bl)] : ratioedValue(o, bl, z);
    return clampByte(((100 - p.amount) * o + p.amount * v + 50) / 100);
}

std::int32_t ZoneTable::ratioedValue(std::int32_t o, std::int32_t bl, const Entry& z) const
{
    const SharpParams& p = z.params;
    std::int32_t v = o;
    if (p.edgeDivisor > 1) {
        const std::uint32_t n = static_cast<std::uint32_t>(bl) + z.edgeHalf;
        const std::int32_t e = z.edgeMul != 0 ? static_cast<std::int32_t>((std::uint64_t(n) * z.edgeMul) >> 32)
                                              : static_cast<std::int32_t>(n / static_cast<std::uint32_t>(p.edgeDivisor));
        v = std::clamp(v, bl - e, bl + e);
    }
    if (p.threshold > 0) {
        const std::int32_t d = bl > v ? bl - v : v - bl;
        if (d < p.threshold) {
            const std::int32_t g = (p.threshold - d) * d / p.threshold;
            if (v < bl)
                v += g;
            else if (v > bl)
                bl += g;
        }
    }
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
                     const ZoneTable& zones)
{
    for (std::uint32_t x = 0; x < width; ++x, row += channels, blurred += 3) {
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

// Exact for l below 2^10 and numerators below 2^22 (n * r < 2^32 with r < l, as above);
// other values divide.
SmoothTable::SmoothTable() : mul_(kLimit, 0)
{
    for (std::uint64_t l = 1; l < std::uint64_t(kLimit); ++l) mul_[l] = ((std::uint64_t(1) << 32) + l - 1) / l;
}

template <bool Full>
void SmoothTable::smoothRowWith(std::uint8_t* p, const std::uint8_t* b, std::uint32_t width, std::uint32_t channels,
                                std::int32_t amount, std::int32_t threshold) const
{
    for (std::uint32_t x = 0; x < width; ++x, p += channels, b += 3) {
        const std::int32_t yo = luminance(p);
        std::int32_t yb = luminance(b);
        const std::int32_t delta = (yb + 16) >> 5;
        std::int32_t l = std::clamp(yo, yb - delta, yb + delta);
        if (threshold > 0) {
            if (l < yb && yb - l < threshold)
                l += (threshold - (yb - l)) * (yb - l) / threshold;
            else if (l > yb && l - yb < threshold)
                yb += (threshold - (l - yb)) * (l - yb) / threshold;
        }
        if (l <= 0) continue;
        const bool fast = l < kLimit && yb >= 0 && yb < 8192;  // then o * yb + l / 2 < 2^22
        const std::uint64_t m = fast ? mul_[std::size_t(l)] : 0;
        for (int c = 0; c < 3; ++c) {
            const std::int32_t o = p[c];
            const std::int32_t n = o * yb + l / 2;
            const std::int32_t v = fast ? static_cast<std::int32_t>((std::uint64_t(n) * m) >> 32) : n / l;
            // Amount 100: (100 v + 50) / 100 is v itself (v is never negative).
            p[c] = static_cast<std::uint8_t>(clampByte(Full ? v : (amount * v + (100 - amount) * o + 50) / 100));
        }
    }
}

void SmoothTable::smoothRow(std::uint8_t* p, const std::uint8_t* b, std::uint32_t width, std::uint32_t channels,
                            std::int32_t amount, std::int32_t threshold) const
{
    if (amount == 100)
        smoothRowWith<true>(p, b, width, channels, amount, threshold);
    else
        smoothRowWith<false>(p, b, width, channels, amount, threshold);
}

}  // namespace sharpen
