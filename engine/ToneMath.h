// Per-level and per-pixel arithmetic of the dynamic-range filter, as pure functions. These
// are the reference: any faster loop must give the same bytes.
//
// Out-of-range settings: the per-level transforms compute in 64 bits and reduce to 8 bits
// where a value is stored 8-bit, and their repeat loops stop once the level no longer
// changes (each pass depends only on the level, so the result is the same), so any 32-bit
// setting gives the stated result without overflow or an endless loop. The per-pixel stage
// works in 32 bits on bounded values; the filter clamps what could leave them when it
// prepares the tables (luma weights 0..kMaxWeight, clampDensity).
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

namespace tone {

// Stored 8-bit: the low 8 bits.
inline std::int32_t low8(std::int64_t v) { return static_cast<std::uint8_t>(v); }

inline std::int64_t screen(std::int64_t a, std::int64_t b) { return 255 - ((255 - a) * (255 - b) + 128) / 255; }

inline std::int64_t multiply(std::int64_t a, std::int64_t b) { return (a * b + 128) / 255; }

// Mid-tone weight of a level: 0 at 0, 128 at 127..129, stored 8-bit.
inline std::int32_t weight(std::int64_t m) { return low8(2 * m - ((m * m + 64) >> 7)); }

// Settings of one tone zone: amount, level, contrast.
struct ZoneSettings {
    std::int32_t amount = 0;
    std::int32_t level = 0;
    std::int32_t contrast = 150;
};

namespace detail {

// Steps 4 to 6 shared by both zones: the weight of the widened mask, strengthened by level.
inline std::int32_t strengthen(std::int32_t m, std::int64_t l) {
    const std::int32_t w = weight(m);
    m = w;
    for (std::int64_t n = l / 100; n > 0; --n) {
        const std::int32_t next = std::min(255, m + w);
        if (next == m) break;  // a fixed point: the remaining passes change nothing
        m = next;
    }
    const std::int64_t part = l % 100;
    return low8((std::min(255, m + w) * part + (100 - part) * m + 50) / 100);
}

}  // namespace detail

// Shadow transform of level i (0..255): lifts the shadows by the screened mask.
inline std::int32_t shadowTone(std::int32_t i, const ZoneSettings& z) {
    const std::int64_t n = 150 - static_cast<std::int64_t>(z.contrast);
    const std::int64_t part = n % 100;
    std::int32_t m = i;
    for (std::int64_t k = n / 100; k > 0; --k) {
        const std::int32_t next = low8(screen(m, i));
        if (next == m) break;
        m = next;
    }
    m = low8((screen(m, i) * part + (100 - part) * m + 50) / 100);
    m = detail::strengthen(m, z.level);
    const std::int64_t a = z.amount;
    return low8((screen(m, i) * a + (100 - a) * i + 50) / 100);
}

// Highlight transform of level t (0..255): darkens the highlights by the multiplied mask.
inline std::int32_t highlightTone(std::int32_t t, const ZoneSettings& z) {
    const std::int64_t n = 150 - static_cast<std::int64_t>(z.contrast);
    const std::int64_t part = n % 100;
    std::int32_t m = t;
    for (std::int64_t k = n / 100; k > 0; --k) {
        const std::int32_t next = low8(multiply(m, t));
        if (next == m) break;
        m = next;
    }
    m = low8((multiply(t, m) * part + (100 - part) * m + 50) / 100);
    m = detail::strengthen(m, z.level);
    const std::int64_t a = z.amount;
    return low8((multiply(255 - m, t) * a + (100 - a) * t + 50) / 100);
}

// Half-width of the contrast band around 128: 128 / (41 - contrast), rounded half up.
// Contrast above 40 is taken as 40 (the divisor would reach 0); below 0 it computes on in
// 64 bits, where the band shrinks to 0.
inline std::int32_t contrastFactor(std::int32_t contrast) {
    const std::int64_t n = 41 - static_cast<std::int64_t>(std::min(contrast, 40));
    return static_cast<std::int32_t>(((n >> 1) + 128) / n);
}

// Everything the per-pixel stage reads, prepared once per run.
struct TonePixelTables {
    // Bounds that keep the per-pixel arithmetic inside 32 bits (see tonePixel).
    static constexpr std::int32_t kMaxWeight = 1000;
    static constexpr std::int32_t kMaxRatioLevel = 4095;
    static constexpr std::int32_t kDensityLimit = 131072;

    static std::int32_t clampDensity(std::int32_t d) { return std::clamp(d, -kDensityLimit, kDensityLimit); }

    std::array<std::array<std::int32_t, 256>, 3> curve{};  // colour-balance curves, 0..255
    std::array<std::array<std::uint8_t, 256>, 3> tone{};
    std::array<std::array<std::int32_t, 256>, 3> luma{};  // v * weight, weight 0..1000
    std::int32_t contrastFactor = 0;                      // 0..128
    std::int32_t density = 0;                             // 0: step off
    std::int32_t saturation = 0;                          // 0: step off
    std::int32_t contrast = 0;                            // 0: step off
    std::int32_t monochromatic = 0;
};

// The per-pixel steps after toning, shared by tonePixel and the fast loops.

// Ranks the balanced samples: ties put sample 1 lowest and sample 0 highest; a c[2] equal
// to either end stays in the middle.
struct SampleRank {
    int lowest = 1, middle = 2, highest = 0;
};

inline SampleRank rankSamples(const std::int32_t c[3]) {
    SampleRank r;
    if (c[0] < c[1]) {
        r.lowest = 0;
        r.highest = 1;
    }
    if (c[2] < c[r.lowest]) {
        r.middle = r.lowest;
        r.lowest = 2;
    }
    if (c[2] > c[r.highest]) {
        r.middle = r.highest;
        r.highest = 2;
    }
    return r;
}

// Density: the two lower samples end at (density + 32) / 32 of their distance below the
// highest, never above it and never below 0.
inline void densityStep(std::int32_t b[3], const SampleRank& r, std::int32_t density) {
    const std::int32_t f = density + 32;
    const std::int32_t top = b[r.highest];
    std::int32_t a = ((top - b[r.lowest]) * f + 16) >> 5;
    std::int32_t m = ((top - b[r.middle]) * f + 16) >> 5;
    a = a < 0 ? 0 : (a > top ? top : a);
    m = m < 0 ? 0 : (m > top ? top : m);
    b[r.lowest] = top - a;
    b[r.middle] = top - m;
}

// Saturation: scales a sample's distance from the toned luma level by (s + 32) / 32.
inline std::int32_t saturationStep(std::int32_t b, std::int32_t level, std::int32_t saturation) {
    const std::int32_t s = std::clamp(saturation, -32, 32) + 32;
    return level - (((level - b) * s + 16) >> 5);
}

// Contrast: one fifth of the value plus four fifths of value^2 / 128, the gain frozen
// outside the band 128 +- factor.
inline std::int32_t contrastStep(std::int32_t b, std::int32_t factor) {
    std::int32_t e = b;
    if (e > 128 + factor)
        e = 128 + factor;
    else if (e < 128 - factor)
        e = 128 - factor;
    const std::int32_t q = (e * b + 64) >> 7;
    return (2 * (b + 4 * q) + 5) / 10;
}

inline std::uint8_t storeLevel(std::int32_t b) { return static_cast<std::uint8_t>(std::clamp(b, 0, 255)); }

// One pixel: samples 0, 1, 2 of p in place; p[3] untouched.
//
// Bounds: luma sums stay below 3 * 255000, so Y * c fits 32 bits. The luma-ratio level is
// capped at kMaxRatioLevel, which the weights 114/587/299 never reach (at most
// 255000 / 114 < 2238); density is clamped to +-kDensityLimit, beyond which its results are
// already saturated for such levels. Saturation is clamped to -32..32 and the contrast band
// is at most 128 wide, so the remaining products stay small.
inline void tonePixel(const TonePixelTables& t, std::uint8_t* p) {
    const std::int32_t c[3] = {t.curve[0][p[0]], t.curve[1][p[1]], t.curve[2][p[2]]};

    const SampleRank rank = rankSamples(c);

    const std::int32_t tv[3] = {t.tone[0][c[0]], t.tone[1][c[1]], t.tone[2][c[2]]};
    const std::int32_t y = t.luma[0][tv[0]] + t.luma[1][tv[1]] + t.luma[2][tv[2]];

    std::int32_t b[3];
    if (t.monochromatic) {
        const std::int32_t y0 = t.luma[0][c[0]] + t.luma[1][c[1]] + t.luma[2][c[2]];
        if (y0 < 1) {
            b[0] = b[1] = b[2] = 0;
        } else {
            const std::int32_t h = y0 >> 1;
            for (int k = 0; k < 3; ++k) b[k] = std::min((y * c[k] + h) / y0, TonePixelTables::kMaxRatioLevel);
        }
    } else {
        b[0] = tv[0];
        b[1] = tv[1];
        b[2] = tv[2];
    }

    if (t.density) densityStep(b, rank, t.density);

    if (t.saturation) {
        const std::int32_t l = (y + 500) / 1000;
        for (int k = 0; k < 3; ++k) b[k] = saturationStep(b[k], l, t.saturation);
    }

    if (t.contrast)
        for (int k = 0; k < 3; ++k) b[k] = contrastStep(b[k], t.contrastFactor);

    for (int k = 0; k < 3; ++k) p[k] = storeLevel(b[k]);
}

}  // namespace tone
