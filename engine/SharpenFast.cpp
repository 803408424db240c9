#include "engine/SharpenFast.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include <emmintrin.h>

#include "engine/Reciprocals.h"

namespace sharpen {

DividePlan DividePlan::of(const SharpParams& params)
{
    DividePlan plan;
    // Other amounts need a division by 100 after the blend, which costs more than the lookups.
    if (params.threshold > 0 || params.amount % 100 != 0 || params.amount > 6400 || params.amount < -6400)
        return plan;
    plan.times = params.amount / 100;
    if (params.edgeDivisor > 1) {
        const auto d = static_cast<std::uint32_t>(params.edgeDivisor);
        plan.edgeHalf = d / 2;
        plan.edgeMul = static_cast<std::uint32_t>(ceilReciprocal(16, d));
        for (std::uint32_t bl = 0; bl < 256; ++bl)
            if (bl + plan.edgeHalf > 0xFFFFu || ((bl + plan.edgeHalf) * plan.edgeMul) >> 16 != (bl + plan.edgeHalf) / d)
                return DividePlan{};
    }
    plan.usable = true;
    return plan;
}

SampleTable::SampleTable(const SharpParams& params) : results_(256 * 256 + kTablePad), divide_(DividePlan::of(params))
{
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
              const std::uint8_t* t, const DividePlan& divide, simd::Level level)
{
    if (channels == 4 && std::endian::native == std::endian::little) {
        if (level == simd::Level::Avx2 && simd::detectedLevel() == simd::Level::Avx2) {
            const std::uint32_t done =
                divide.usable ? detail::divideRowAvx2(row, blurred, width, divide.times, divide.edgeHalf, divide.edgeMul)
                              : detail::tableRowAvx2(row, blurred, width, t);
            row += std::size_t(done) * 4;
            blurred += std::size_t(done) * 3;
            width -= done;
        }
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

}  // namespace

void sharpenRowTable(std::uint8_t* row, const std::uint8_t* blurred, std::uint32_t width, std::uint32_t channels,
                     const SampleTable& table, simd::Level level)
{
    tableRow(row, blurred, width, channels, table.data(), table.divide(), level);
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
            if (d < 65536) e.edgeMul = static_cast<std::uint32_t>(ceilReciprocal(32, std::uint64_t(d)));
        }
    }
    for (std::uint64_t bl = 1; bl < 256; ++bl) ratioMul_[bl] = ceilReciprocal(32, bl);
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
        std::vector<std::uint8_t> table(256 * 256 + kTablePad);
        for (std::int32_t o = 0; o < 256; ++o)
            for (std::int32_t bl = 0; bl < 256; ++bl)
                table[std::size_t(o) << 8 | std::size_t(bl)] = static_cast<std::uint8_t>(sample(o, bl, *first));
        results_.push_back(std::move(table));
    }
    for (Entry& e : params_)
        for (std::size_t i = 0; i < firsts.size(); ++i)
            if (same(*firsts[i], e)) e.results = results_[i].data();
    if (results_.size() == 1) {
        single_ = results_[0].data();
        singleDivide_ = DividePlan::of(firsts[0]->params);
    }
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
                     const ZoneTable& zones, simd::Level level)
{
    if (const std::uint8_t* t = zones.single()) {  // the brightness does not matter
        tableRow(row, blurred, width, channels, t, zones.singleDivide(), level);
        return;
    }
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

namespace detail {
// Defined in SharpenFastAvx2.cpp.
std::uint32_t smoothRowAvx2(std::uint8_t* p, const std::uint8_t* b, std::uint32_t width, std::int32_t amount,
                            std::int32_t threshold, const std::int32_t* g, const std::uint32_t* mul);
}  // namespace detail

// Exact for l below 2^10 and numerators below 2^22 (n * r < 2^32 with r < l, as above);
// other values divide.
SmoothTable::SmoothTable(simd::Level level)
    : mul_(kLimit, 0), vectorMul_(kVectorLimit, 0),
      level_(static_cast<int>(level) > static_cast<int>(simd::detectedLevel()) ? simd::detectedLevel() : level)
{
    for (std::uint64_t l = 1; l < std::uint64_t(kLimit); ++l) mul_[l] = ceilReciprocal(32, l);
    for (std::uint64_t l = 1; l < std::uint64_t(kVectorLimit); ++l)
        vectorMul_[l] = static_cast<std::uint32_t>(ceilReciprocal(31, l));
}

// The vector steps (here and in SharpenFastAvx2.cpp) keep every value in a 32-bit lane,
// most of them small enough for 16-bit operations:
// - luminance: n = 114 b + 587 g + 299 r + 500 <= 255500, and n / 1000 = (n >> 3) / 125 =
//   ((n >> 3) * 33555) >> 22 for all such n (33555 = ceil(2^22 / 125), error 71 per unit,
//   (n >> 3) * 71 < 2^22);
// - delta <= 8, so the limited luminance l stays within 8 of yb; the threshold moves l or yb
//   by g(d) < d for d = |l - yb| <= 8 (a table of nine), so yb <= 262 and l <= 263; l >= 0, and
//   l = 0 only where the pixel stays as it is;
// - V = (o yb + l / 2) / l with numerators below 2^17: (n * ceil(2^31 / l)) >> 31, exact as
//   n * (error < l) < 2^31;
// - the blend, amount a > 0: V above 32767 gives 255 either way (a V >= 25500 + (a - 100) o
//   for a >= 1), so V is capped there and (V, o) * (a, 100 - a) is one multiply-add below
//   2^31; a negative sum ends at 0; otherwise sum / 100 = (sum * ceil(2^32 / 100)) >> 32
//   (error 4 per unit, sum * 4 < 2^32).
// The tests run every blurred grey level against every sample value and the luminances
// around it, at amounts and thresholds that reach these bounds.
template <bool Full>
void SmoothTable::smoothRowVector(std::uint8_t* p, const std::uint8_t* b, std::uint32_t width,
                                  std::int32_t amount, std::int32_t threshold) const
{
    std::int32_t g[9] = {};
    if (threshold > 0)
        for (std::int32_t d = 1; d < 9; ++d)
            if (d < threshold) g[d] = (threshold - d) * d / threshold;
    const bool useThreshold = threshold > 0;
    if (level_ == simd::Level::Avx2) {
        const std::uint32_t done = detail::smoothRowAvx2(p, b, width, amount, threshold, g, vectorMul_.data());
        p += std::size_t(done) * 4;
        b += std::size_t(done) * 3;
        width -= done;
    }

    const __m128i byteMask = _mm_set1_epi32(0xFF);
    const __m128i evenBytes = _mm_set1_epi32(0x00FF00FF);
    const __m128i weights02 = _mm_set1_epi32(114 | (299 << 16));
    const __m128i weight1 = _mm_set1_epi32(587);
    const __m128i half = _mm_set1_epi32(500);
    const __m128i by125 = _mm_set1_epi32(33555);
    const __m128i sixteen = _mm_set1_epi32(16);
    const __m128i colourMask = _mm_set1_epi32(0x00FFFFFF);
    const __m128i hiDwords = _mm_set_epi32(-1, 0, -1, 0);
    const __m128i blend = _mm_set1_epi32((amount & 0xFFFF) | ((100 - amount) << 16));
    const __m128i fifty = _mm_set1_epi32(50);
    const __m128i hundredth = _mm_set1_epi32(42949673);
    const std::uint32_t* mul = vectorMul_.data();

    auto luma = [&](__m128i px) {
        const __m128i n = _mm_add_epi32(
            _mm_add_epi32(_mm_madd_epi16(_mm_and_si128(px, evenBytes), weights02),
                          _mm_madd_epi16(_mm_and_si128(_mm_srli_epi32(px, 8), byteMask), weight1)),
            half);
        return _mm_srli_epi32(_mm_mulhi_epu16(_mm_srli_epi32(n, 3), by125), 6);
    };
    // (n * m) >> 31 and (n * m) >> 32 per 32-bit lane, the products taken in 64 bits.
    auto mulShift31 = [&](__m128i n, __m128i m) {
        const __m128i even = _mm_srli_epi64(_mm_mul_epu32(n, m), 31);
        const __m128i odd = _mm_slli_epi64(_mm_mul_epu32(_mm_srli_epi64(n, 32), _mm_srli_epi64(m, 32)), 1);
        return _mm_or_si128(_mm_andnot_si128(hiDwords, even), _mm_and_si128(odd, hiDwords));
    };
    auto mulHigh32 = [&](__m128i n, __m128i m) {
        const __m128i even = _mm_srli_epi64(_mm_mul_epu32(n, m), 32);
        const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(n, 32), m);
        return _mm_or_si128(even, _mm_and_si128(odd, hiDwords));
    };

    std::uint32_t x = 0;
    // The blurred row is read 16 bytes at a time for 12 bytes of pixels.
    for (; x + 6 <= width; x += 4, p += 16, b += 12) {
        const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
        const __m128i bl = _mm_unpacklo_epi64(_mm_unpacklo_epi32(raw, _mm_srli_si128(raw, 3)),
                                              _mm_unpacklo_epi32(_mm_srli_si128(raw, 6), _mm_srli_si128(raw, 9)));
        const __m128i yo = luma(px);
        __m128i yb = luma(bl);
        const __m128i delta = _mm_srli_epi32(_mm_add_epi32(yb, sixteen), 5);
        __m128i l = _mm_min_epi16(_mm_max_epi16(yo, _mm_sub_epi32(yb, delta)), _mm_add_epi32(yb, delta));
        if (useThreshold) {
            const __m128i d = _mm_sub_epi16(_mm_max_epi16(l, yb), _mm_min_epi16(l, yb));
            __m128i gd = _mm_setzero_si128();
            for (int k = 1; k < 9; ++k)
                gd = _mm_or_si128(gd, _mm_and_si128(_mm_cmpeq_epi32(d, _mm_set1_epi32(k)), _mm_set1_epi32(g[k])));
            const __m128i below = _mm_cmplt_epi32(l, yb), above = _mm_cmpgt_epi32(l, yb);
            l = _mm_add_epi32(l, _mm_and_si128(gd, below));
            yb = _mm_add_epi32(yb, _mm_and_si128(gd, above));
        }
        const __m128i m = _mm_set_epi32(static_cast<int>(mul[_mm_extract_epi16(l, 6)]),
                                        static_cast<int>(mul[_mm_extract_epi16(l, 4)]),
                                        static_cast<int>(mul[_mm_extract_epi16(l, 2)]),
                                        static_cast<int>(mul[_mm_cvtsi128_si32(l)]));
        const __m128i halfL = _mm_srli_epi32(l, 1);
        __m128i r[3];
        for (int c = 0; c < 3; ++c) {
            const __m128i o = _mm_and_si128(_mm_srli_epi32(px, 8 * c), byteMask);
            const __m128i v = mulShift31(_mm_add_epi32(_mm_madd_epi16(o, yb), halfL), m);
            if (Full) {
                r[c] = v;
            } else {
                // (min(V, 32767), o) as two words times (a, 100 - a).
                const __m128i capped = _mm_packs_epi32(v, v);  // saturates at 32767
                const __m128i pair = _mm_or_si128(_mm_unpacklo_epi16(capped, _mm_setzero_si128()), _mm_slli_epi32(o, 16));
                __m128i n = _mm_add_epi32(_mm_madd_epi16(pair, blend), fifty);
                n = _mm_andnot_si128(_mm_srai_epi32(n, 31), n);
                r[c] = mulHigh32(n, hundredth);
            }
        }
        // Saturate to bytes, then bytes b0..3 g0..3 r0..3 into pixel order.
        const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(r[0], r[1]), _mm_packs_epi32(r[2], r[2]));
        const __m128i t = _mm_unpacklo_epi8(bytes, _mm_srli_si128(bytes, 8));
        const __m128i out = _mm_unpacklo_epi8(t, _mm_srli_si128(t, 8));
        // The fourth byte, and every pixel with l = 0, as they were.
        const __m128i keep = _mm_or_si128(_mm_cmpeq_epi32(l, _mm_setzero_si128()), _mm_andnot_si128(colourMask, _mm_set1_epi32(-1)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p),
                         _mm_or_si128(_mm_and_si128(keep, px), _mm_andnot_si128(keep, out)));
    }
    if (x < width) smoothRowWith<Full>(p, b, width - x, 4, amount, threshold);
}

template <bool Full>
void SmoothTable::smoothRowWith(std::uint8_t* p, const std::uint8_t* b, std::uint32_t width, std::uint32_t channels,
                                std::int32_t amount, std::int32_t threshold) const
{
    for (std::uint32_t x = 0; x < width; ++x, p += channels, b += 3) {
        const auto [l, yb] = smoothLevels(p, b, threshold);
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
    if (level_ != simd::Level::Scalar && channels == 4 && amount > 0 && amount <= 30000) {
        if (amount == 100)
            smoothRowVector<true>(p, b, width, amount, threshold);
        else
            smoothRowVector<false>(p, b, width, amount, threshold);
        return;
    }
    if (amount == 100)
        smoothRowWith<true>(p, b, width, channels, amount, threshold);
    else
        smoothRowWith<false>(p, b, width, channels, amount, threshold);
}

}  // namespace sharpen
