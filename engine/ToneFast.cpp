#include "engine/ToneFast.h"

#include <algorithm>

namespace tone {

namespace {

// (n + 0) / d for 0 <= n < 2^31 and d >= 1, by r = floor((2^32 - 1) / d): n * r / 2^32 lies
// within 1 below n / d, so the estimate is the quotient or one less, and one step corrects it.
inline std::int32_t divideWith(std::uint32_t n, std::uint32_t d, std::uint32_t r)
{
    std::uint32_t q = static_cast<std::uint32_t>((std::uint64_t(n) * r) >> 32);
    if (n - q * d >= d) ++q;
    return static_cast<std::int32_t>(q);
}

// Saturation and contrast of one working value, then the final clamp (steps 7 to 9).
inline std::uint8_t finishSample(std::int32_t b, std::int32_t level, std::int32_t saturation, bool contrast,
                                 std::int32_t kf)
{
    if (saturation) {
        const std::int32_t s = std::clamp(saturation, -32, 32) + 32;
        b = level - (((level - b) * s + 16) >> 5);
    }
    if (contrast) {
        std::int32_t e = b;
        if (e > 128 + kf)
            e = 128 + kf;
        else if (e < 128 - kf)
            e = 128 - kf;
        const std::int32_t q = (e * b + 64) >> 7;
        b = (2 * (b + 4 * q) + 5) / 10;
    }
    return static_cast<std::uint8_t>(std::clamp(b, 0, 255));
}

void byLevelRow(const FastPixels& t, std::uint8_t* p, std::uint32_t width, std::uint32_t channels)
{
    const std::uint8_t* g = t.byLevel.data();
    for (std::uint32_t x = 0; x < width; ++x, p += channels) {
        const std::uint8_t s0 = p[0], s1 = p[1], s2 = p[2];
        const std::int32_t y = t.lumaToned[0][s0] + t.lumaToned[1][s1] + t.lumaToned[2][s2];
        const unsigned row = unsigned((y + 500) / 1000) << 8;
        p[0] = g[row | t.curveTone[0][s0]];
        p[1] = g[row | t.curveTone[1][s1]];
        p[2] = g[row | t.curveTone[2][s2]];
    }
}

template <bool Mono, bool Density, bool Saturation, bool Contrast>
void stepsRow(const FastPixels& t, std::uint8_t* p, std::uint32_t width, std::uint32_t channels)
{
    for (std::uint32_t x = 0; x < width; ++x, p += channels) {
        const std::uint8_t s0 = p[0], s1 = p[1], s2 = p[2];
        std::int32_t b[3];
        std::int32_t y = 0;
        if (Mono || Saturation) y = t.lumaToned[0][s0] + t.lumaToned[1][s1] + t.lumaToned[2][s2];
        std::int32_t c[3] = {0, 0, 0};
        if (Mono || Density) c[0] = t.curve[0][s0], c[1] = t.curve[1][s1], c[2] = t.curve[2][s2];
        if (Mono) {
            const std::int32_t y0 = t.lumaCurve[0][s0] + t.lumaCurve[1][s1] + t.lumaCurve[2][s2];
            if (y0 < 1) {
                b[0] = b[1] = b[2] = 0;
            } else {
                const auto d = static_cast<std::uint32_t>(y0);
                const std::uint32_t r = 0xFFFFFFFFu / d;
                const std::uint32_t h = d >> 1;
                for (int k = 0; k < 3; ++k)
                    b[k] = std::min(divideWith(static_cast<std::uint32_t>(y * c[k]) + h, d, r),
                                    TonePixelTables::kMaxRatioLevel);
            }
        } else {
            b[0] = t.curveTone[0][s0];
            b[1] = t.curveTone[1][s1];
            b[2] = t.curveTone[2][s2];
        }
        if (Density) {
            int lowest = 1, highest = 0, middle = 2;
            if (c[0] < c[1]) {
                lowest = 0;
                highest = 1;
            }
            if (c[2] < c[lowest]) {
                middle = lowest;
                lowest = 2;
            }
            if (c[2] > c[highest]) {
                middle = highest;
                highest = 2;
            }
            const std::int32_t f = t.density + 32;
            const std::int32_t top = b[highest];
            std::int32_t a = ((top - b[lowest]) * f + 16) >> 5;
            std::int32_t m = ((top - b[middle]) * f + 16) >> 5;
            a = a < 0 ? 0 : (a > top ? top : a);
            m = m < 0 ? 0 : (m > top ? top : m);
            b[lowest] = top - a;
            b[middle] = top - m;
        }
        if (Saturation) {
            const std::int32_t l = (y + 500) / 1000;
            const std::int32_t s = std::clamp(t.saturation, -32, 32) + 32;
            for (int k = 0; k < 3; ++k) b[k] = l - (((l - b[k]) * s + 16) >> 5);
        }
        if (Contrast) {
            const std::int32_t kf = t.contrastFactor;
            for (int k = 0; k < 3; ++k) {
                std::int32_t e = b[k];
                if (e > 128 + kf)
                    e = 128 + kf;
                else if (e < 128 - kf)
                    e = 128 - kf;
                const std::int32_t q = (e * b[k] + 64) >> 7;
                b[k] = (2 * (b[k] + 4 * q) + 5) / 10;
            }
        }
        p[0] = static_cast<std::uint8_t>(std::clamp(b[0], 0, 255));
        p[1] = static_cast<std::uint8_t>(std::clamp(b[1], 0, 255));
        p[2] = static_cast<std::uint8_t>(std::clamp(b[2], 0, 255));
    }
}

void lookupRow(const FastPixels& t, std::uint8_t* p, std::uint32_t width, std::uint32_t channels)
{
    for (std::uint32_t x = 0; x < width; ++x, p += channels) {
        const std::uint8_t r0 = t.curveTone[0][p[0]], r1 = t.curveTone[1][p[1]], r2 = t.curveTone[2][p[2]];
        p[0] = r0;
        p[1] = r1;
        p[2] = r2;
    }
}

template <bool Mono, bool Density, bool Saturation>
FastPixels::RowFn pickContrast(bool contrast)
{
    return contrast ? &stepsRow<Mono, Density, Saturation, true> : &stepsRow<Mono, Density, Saturation, false>;
}

template <bool Mono, bool Density>
FastPixels::RowFn pickSaturation(bool saturation, bool contrast)
{
    return saturation ? pickContrast<Mono, Density, true>(contrast) : pickContrast<Mono, Density, false>(contrast);
}

}  // namespace

FastPixels::FastPixels(const TonePixelTables& t) : reference_(&t)
{
    bool curvesInRange = true, toneIdentity = true, curveToneIdentity = true, weightsPositive = true;
    for (int k = 0; k < 3; ++k) {
        weightsPositive = weightsPositive && t.luma[k][1] > 0;
        for (int v = 0; v < 256; ++v) {
            const std::int32_t c = t.curve[k][v];
            if (c < 0 || c > 255) {
                curvesInRange = false;
                continue;
            }
            curve[k][v] = c;
            curveTone[k][v] = t.tone[k][c];
            lumaToned[k][v] = t.luma[k][t.tone[k][c]];
            lumaCurve[k][v] = t.luma[k][c];
            toneIdentity = toneIdentity && t.tone[k][v] == v;
            curveToneIdentity = curveToneIdentity && curveTone[k][v] == v;
        }
    }
    contrastFactor = t.contrastFactor;
    density = t.density;
    saturation = t.saturation;
    contrast = t.contrast != 0;
    if (!curvesInRange) {
        kind_ = Kind::Reference;  // tonePixel itself decides what such a curve means
        return;
    }
    const bool steps = t.density != 0 || t.saturation != 0 || t.contrast != 0;
    // Monochromatic with identity tone tables: y equals y0, so each sample is its curve
    // value ((y0 c + y0 / 2) / y0 = c); with every weight positive y0 is 0 only for black.
    bool perChannel = !t.monochromatic;
    if (t.monochromatic && !steps && toneIdentity && weightsPositive) {
        perChannel = true;
        for (int k = 0; k < 3; ++k)
            for (int v = 0; v < 256; ++v) curveTone[k][v] = static_cast<std::uint8_t>(curve[k][v]);
        curveToneIdentity = true;
        for (int k = 0; k < 3; ++k)
            for (int v = 0; v < 256; ++v) curveToneIdentity = curveToneIdentity && curveTone[k][v] == v;
    }
    if (perChannel && !steps) {
        kind_ = curveToneIdentity ? Kind::Identity : Kind::Lookup;
        row_ = &lookupRow;
        return;
    }
    if (!t.monochromatic && t.density == 0 && t.saturation == 0) {
        // Contrast alone acts on each toned value by itself: fold it into the lookup.
        for (int k = 0; k < 3; ++k)
            for (int v = 0; v < 256; ++v)
                curveTone[k][v] = finishSample(curveTone[k][v], 0, 0, true, contrastFactor);
        kind_ = Kind::Lookup;
        row_ = &lookupRow;
        return;
    }
    std::int32_t maxLuma = 0;
    for (int k = 0; k < 3; ++k) maxLuma += *std::max_element(lumaToned[k].begin(), lumaToned[k].end());
    if (!t.monochromatic && t.density == 0 && (maxLuma + 500) / 1000 <= 255) {
        byLevel.resize(256 * 256);
        for (std::int32_t level = 0; level < 256; ++level)
            for (std::int32_t v = 0; v < 256; ++v)
                byLevel[std::size_t(level) << 8 | std::size_t(v)] =
                    finishSample(v, level, saturation, contrast, contrastFactor);
        kind_ = Kind::ByLevel;
        row_ = &byLevelRow;
        return;
    }
    kind_ = Kind::Steps;
    const bool d = t.density != 0;
    if (t.monochromatic)
        row_ = d ? pickSaturation<true, true>(t.saturation != 0, contrast)
                 : pickSaturation<true, false>(t.saturation != 0, contrast);
    else
        row_ = d ? pickSaturation<false, true>(t.saturation != 0, contrast)
                 : pickSaturation<false, false>(t.saturation != 0, contrast);
}

void FastPixels::processRow(std::uint8_t* p, std::uint32_t width, std::uint32_t channels) const
{
    switch (kind_) {
    case Kind::Identity:
        return;
    case Kind::Reference:
        for (std::uint32_t x = 0; x < width; ++x, p += channels) tonePixel(*reference_, p);
        return;
    default:
        row_(*this, p, width, channels);
    }
}

void LevelCounter::countRow(const std::uint8_t* row, std::uint32_t width, std::uint32_t channels)
{
    // Alternate pixels go to two banks, so that runs of one level do not wait on one counter.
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

void LevelCounter::flushInto(ChannelHistogram& histogram)
{
    for (int c = 0; c < 3; ++c)
        for (int v = 0; v < 256; ++v) {
            const std::uint32_t n = counts_[std::size_t(c)][std::size_t(v)] + counts_[std::size_t(c) + 3][std::size_t(v)];
            if (n != 0) histogram.add(c, v, static_cast<std::int32_t>(n));
        }
    counts_ = {};
}

}  // namespace tone
