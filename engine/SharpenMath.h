// Per-pixel arithmetic of the sharpen and smooth passes, as pure functions on 32-bit
// integers. These are the reference: any faster loop must give the same bytes.
#pragma once

#include <algorithm>
#include <cstdint>

namespace sharpen {

// Every integer setting of these passes is clamped into +-kSettingLimit before use. Within it
// no intermediate leaves 32 bits: a ratio result is at most 255 * 255, so amount * ratio
// stays below 2^31; threshold products are at most 255 * threshold; tonal limits are 3 times
// the width. The page ranges lie far inside, so there nothing changes.
inline constexpr std::int32_t kSettingLimit = 30000;

inline std::int32_t clampSetting(std::int32_t value) { return std::clamp(value, -kSettingLimit, kSettingLimit); }

inline std::int32_t clampByte(std::int32_t value) { return std::clamp(value, 0, 255); }

// Amount in percent, edge divisor (40 - edge; 1 or less: no limit), threshold (0 or less: off).
struct SharpParams {
    std::int32_t amount = 0;
    std::int32_t edgeDivisor = 20;
    std::int32_t threshold = 0;
};

// One sample o with its blurred value bl.
inline std::int32_t sharpenSample(std::int32_t o, std::int32_t bl, std::int32_t amount, std::int32_t edgeDivisor,
                                  std::int32_t threshold) {
    std::int32_t v = o;
    if (edgeDivisor > 1) {
        const std::int32_t e = (bl + edgeDivisor / 2) / edgeDivisor;
        v = std::clamp(v, bl - e, bl + e);
    }
    if (threshold > 0) {
        const std::int32_t d = bl > v ? bl - v : v - bl;
        if (d < threshold) {
            const std::int32_t g = (threshold - d) * d / threshold;
            if (v < bl)
                v += g;
            else if (v > bl)
                bl += g;  // only the local copy of the blurred value
        }
    }
    if (bl > 0) v = (o * v + bl / 2) / bl;
    return clampByte(((100 - amount) * o + amount * v + 50) / 100);
}

inline std::int32_t sharpenSample(std::int32_t o, std::int32_t bl, const SharpParams& p) {
    return sharpenSample(o, bl, p.amount, p.edgeDivisor, p.threshold);
}

// Highlight and shadow groups with their limits on the scale of a sum of three samples.
struct ToneZones {
    SharpParams highlight;
    SharpParams shadow;
    std::int32_t hiLimit = 510;  // 3 * highlight tonal width
    std::int32_t shLimit = 255;  // 3 * shadow tonal width
    std::int32_t hiWidth = 255;  // ramp widths; always equal
    std::int32_t shWidth = 255;
};

// Settings are expected clamped (clampSetting); the transition widths are 85 in the filter.
inline ToneZones makeToneZones(const SharpParams& highlight, const SharpParams& shadow, std::int32_t hiTonal,
                               std::int32_t shTonal, std::int32_t hiTransition, std::int32_t shTransition) {
    ToneZones z;
    z.highlight = highlight;
    z.shadow = shadow;
    z.hiLimit = 3 * hiTonal;
    z.shLimit = 3 * shTonal;
    z.hiWidth = 3 * hiTransition;
    z.shWidth = 3 * shTransition;
    if (z.shLimit + z.hiWidth > z.hiLimit) z.hiWidth = z.hiLimit - z.shLimit;
    if (z.shLimit + z.shWidth > z.hiLimit) z.shWidth = z.hiLimit - z.shLimit;
    return z;
}

// Parameters for a pixel whose blurred samples sum to s. In the blend zone the ramp widths
// are positive (the zone exists only when hiLimit > shLimit) and each weight is at most its
// width, so a blend never leaves the span of the two values by more than rounding.
inline SharpParams zoneParams(std::int32_t s, const ToneZones& z) {
    if (s > z.hiLimit) return z.highlight;
    if (s <= z.shLimit) return z.shadow;
    const std::int32_t wh = std::max(0, s - (z.hiLimit - z.hiWidth));
    const std::int32_t ws = std::max(0, (z.shLimit + z.shWidth) - s);
    auto mix = [&](std::int32_t hi, std::int32_t sh) {
        return (wh * hi + z.hiWidth / 2) / z.hiWidth + (ws * sh + z.shWidth / 2) / z.shWidth;
    };
    return {mix(z.highlight.amount, z.shadow.amount), mix(z.highlight.edgeDivisor, z.shadow.edgeDivisor),
            mix(z.highlight.threshold, z.shadow.threshold)};
}

// One row of the sharpening pass: samples 0..2 of each pixel (channels bytes apart) against
// the blurred row (3 bytes per pixel). zones null: normal sharpening with params.
inline void sharpenRow(std::uint8_t* row, const std::uint8_t* blurred, std::uint32_t width, std::uint32_t channels,
                       const SharpParams& params, const ToneZones* zones) {
    for (std::uint32_t x = 0; x < width; ++x, row += channels, blurred += 3) {
        const SharpParams p = zones ? zoneParams(blurred[0] + blurred[1] + blurred[2], *zones) : params;
        for (int c = 0; c < 3; ++c) row[c] = static_cast<std::uint8_t>(sharpenSample(row[c], blurred[c], p));
    }
}

}  // namespace sharpen

namespace smooth {

using sharpen::clampByte;  // the byte clamp both passes share

// Luminance of a blue, green, red sample triple, in levels.
inline std::int32_t luminance(const std::uint8_t* p) { return (114 * p[0] + 587 * p[1] + 299 * p[2] + 500) / 1000; }

// The two luminances smoothing scales by: the pixel's, limited to within about 1/32 of the
// blurred one and softened by the threshold, and the blurred one (which the threshold may
// raise). The pixel is scaled by blurred / limited.
struct SmoothLevels {
    std::int32_t limited;
    std::int32_t blurred;
};

inline SmoothLevels smoothLevels(const std::uint8_t* p, const std::uint8_t* b, std::int32_t threshold) {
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
    return {l, yb};
}

// Pulls samples 0..2 of pixel p toward the luminance of its blurred pixel b.
inline void smoothPixel(std::uint8_t* p, const std::uint8_t* b, std::int32_t amount, std::int32_t threshold) {
    const auto [l, yb] = smoothLevels(p, b, threshold);
    if (l <= 0) return;
    for (int c = 0; c < 3; ++c) {
        const std::int32_t o = p[c];
        const std::int32_t v = (o * yb + l / 2) / l;
        p[c] = static_cast<std::uint8_t>(clampByte((amount * v + (100 - amount) * o + 50) / 100));
    }
}

inline void smoothRow(std::uint8_t* row, const std::uint8_t* blurred, std::uint32_t width, std::uint32_t channels,
                      std::int32_t amount, std::int32_t threshold) {
    for (std::uint32_t x = 0; x < width; ++x, row += channels, blurred += 3)
        smoothPixel(row, blurred, amount, threshold);
}

}  // namespace smooth
