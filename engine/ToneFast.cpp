#include "engine/ToneFast.h"

#include <algorithm>

#include <emmintrin.h>

#include "simd/CpuFeatures.h"
#include "simd/SimdSse2.h"
#include "engine/ToneFastKernel.h"

namespace tone {

// Defined in ToneFastAvx2.cpp.
void levelRowsAvx2(const LevelPlan& plan, std::uint8_t* p, std::uint32_t width);

namespace {

// (n + 0) / d for 0 <= n < 2^31 and d >= 1, by r = floor((2^32 - 1) / d): n * r / 2^32 lies
// within 1 below n / d, so the estimate is the quotient or one less, and one step corrects it.
inline std::int32_t divideWith(std::uint32_t n, std::uint32_t d, std::uint32_t r) {
    std::uint32_t q = static_cast<std::uint32_t>((std::uint64_t(n) * r) >> 32);
    if (n - q * d >= d) ++q;
    return static_cast<std::int32_t>(q);
}

// Saturation and contrast of one working value, then the final clamp.
inline std::uint8_t finishSample(std::int32_t b, std::int32_t level, std::int32_t saturation, bool contrast,
                                 std::int32_t kf) {
    if (saturation) b = saturationStep(b, level, saturation);
    if (contrast) b = contrastStep(b, kf);
    return storeLevel(b);
}

void byLevelRow(const FastPixels& t, std::uint8_t* p, std::uint32_t width, std::uint32_t channels) {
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
void stepsRow(const FastPixels& t, std::uint8_t* p, std::uint32_t width, std::uint32_t channels) {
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
        if (Density) densityStep(b, rankSamples(c), t.density);
        if (Saturation) {
            const std::int32_t l = (y + 500) / 1000;
            for (int k = 0; k < 3; ++k) b[k] = saturationStep(b[k], l, t.saturation);
        }
        if (Contrast)
            for (int k = 0; k < 3; ++k) b[k] = contrastStep(b[k], t.contrastFactor);
        p[0] = storeLevel(b[0]);
        p[1] = storeLevel(b[1]);
        p[2] = storeLevel(b[2]);
    }
}

// The same bytes as byLevelRow, the steps after the lookups in vector lanes.
void levelVectorRow(const FastPixels& t, std::uint8_t* p, std::uint32_t width, std::uint32_t channels) {
    if (channels != 4) {
        byLevelRow(t, p, width, channels);
        return;
    }
    if (simd::avx2Built && t.levelAvx2)
        levelRowsAvx2(t.levelPlan, p, width);
    else
        levelRows<simd::Sse2>(t.levelPlan, p, width);
}

void lookupRow(const FastPixels& t, std::uint8_t* p, std::uint32_t width, std::uint32_t channels) {
    for (std::uint32_t x = 0; x < width; ++x, p += channels) {
        const std::uint8_t r0 = t.curveTone[0][p[0]], r1 = t.curveTone[1][p[1]], r2 = t.curveTone[2][p[2]];
        p[0] = r0;
        p[1] = r1;
        p[2] = r2;
    }
}

template <bool Mono, bool Density, bool Saturation>
FastPixels::RowFn pickContrast(bool contrast) {
    return contrast ? &stepsRow<Mono, Density, Saturation, true> : &stepsRow<Mono, Density, Saturation, false>;
}

template <bool Mono, bool Density>
FastPixels::RowFn pickSaturation(bool saturation, bool contrast) {
    return saturation ? pickContrast<Mono, Density, true>(contrast) : pickContrast<Mono, Density, false>(contrast);
}

}  // namespace

FastPixels::FastPixels(const TonePixelTables& t) : reference_(&t) {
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
            for (int v = 0; v < 256; ++v) curveTone[k][v] = finishSample(curveTone[k][v], 0, 0, true, contrastFactor);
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
        // The vector loop computes the luma from the toned values, so it needs luma tables
        // that are value times a weight, and bands it can hold in words.
        bool linear = t.contrastFactor >= 0 && t.contrastFactor <= 128;
        for (int k = 0; k < 3; ++k) {
            const std::int32_t w = t.luma[k][1];
            linear = linear && w >= 0 && w <= TonePixelTables::kMaxWeight;
            for (int v = 0; v < 256 && linear; ++v) linear = t.luma[k][v] == v * w;
        }
        if (linear) {
            pairTone.resize(65536);
            for (std::uint32_t i = 0; i < 65536; ++i)
                pairTone[i] = static_cast<std::uint16_t>(curveTone[0][i & 0xFF] | curveTone[1][i >> 8] << 8);
            for (int v = 0; v < 256; ++v) thirdTone[std::size_t(v)] = std::uint32_t(curveTone[2][std::size_t(v)]) << 16;
            levelPlan.pairTone = pairTone.data();
            levelPlan.thirdTone = thirdTone.data();
            for (int k = 0; k < 3; ++k) levelPlan.weight[k] = static_cast<std::int16_t>(t.luma[k][1]);
            levelPlan.saturationScale = static_cast<std::int16_t>(std::clamp(saturation, -32, 32) + 32);
            levelPlan.contrast = contrast;
            levelPlan.contrastFactor = static_cast<std::int16_t>(contrastFactor);
            levelAvx2 = simd::activeLevel() == simd::Level::Avx2;
            row_ = &levelVectorRow;
        }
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

void FastPixels::processRow(std::uint8_t* p, std::uint32_t width, std::uint32_t channels) const {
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

}  // namespace tone
