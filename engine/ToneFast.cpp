#include "engine/ToneFast.h"

#include <algorithm>

#include <emmintrin.h>

#include "simd/CpuFeatures.h"
#include "simd/SimdSse2.h"
#include "engine/ToneFastKernel.h"

namespace tone {

// Defined in ToneFastAvx2.cpp.
void levelRowsAvx2(const LevelPlan& plan, std::uint8_t* p, std::uint32_t width);
void monoRowsAvx2(const MonoPlan& plan, MonoChunk& c, std::uint8_t* p, std::uint32_t count, std::uint32_t channels,
                  bool store);

namespace {

// Saturation and contrast of one working value, then the final clamp.
inline std::uint8_t finishSample(std::int32_t b, std::int32_t level, std::int32_t saturation, bool contrast,
                                 std::int32_t kf) {
    if (saturation) b = saturationStep(b, level, saturation);
    if (contrast) b = contrastStep(b, kf);
    return storeLevel(b);
}

// Saturation and contrast as set, then the final clamp, into the pixel at q; s0..s2 are its
// original samples (the luma of saturation is the toned one).
template <bool Saturation, bool Contrast>
inline void finishSteps(const FastPixels& t, std::int32_t b[3], std::uint8_t s0, std::uint8_t s1, std::uint8_t s2,
                        std::uint8_t* q) {
    if (Saturation) {
        const std::int32_t y = t.lumaToned[0][s0] + t.lumaToned[1][s1] + t.lumaToned[2][s2];
        const std::int32_t l = (y + 500) / 1000;
        for (int k = 0; k < 3; ++k) b[k] = saturationStep(b[k], l, t.saturation);
    }
    if (Contrast)
        for (int k = 0; k < 3; ++k) b[k] = contrastStep(b[k], t.contrastFactor);
    q[0] = storeLevel(b[0]);
    q[1] = storeLevel(b[1]);
    q[2] = storeLevel(b[2]);
}

void byLevelRow(const FastPixels& t, std::uint8_t* p, std::uint32_t width, std::uint32_t channels) {
    const std::uint8_t* g = t.byLevel.data();
    for (std::uint32_t x = 0; x < width; ++x, p += channels) {
        const std::uint8_t s0 = p[0], s1 = p[1], s2 = p[2];
        const std::int32_t y = t.lumaToned[0][s0] + t.lumaToned[1][s1] + t.lumaToned[2][s2];
        // y counts thousandths: 128400 rounds to level 128, whose row starts at 32768, so a toned
        // value of 50 reads entry 32818.
        const unsigned row = unsigned((y + 500) / 1000) << 8;
        p[0] = g[row | t.curveTone[0][s0]];
        p[1] = g[row | t.curveTone[1][s1]];
        p[2] = g[row | t.curveTone[2][s2]];
    }
}

template <bool Density, bool Saturation, bool Contrast>
void stepsRow(const FastPixels& t, std::uint8_t* p, std::uint32_t width, std::uint32_t channels) {
    for (std::uint32_t x = 0; x < width; ++x, p += channels) {
        const std::uint8_t s0 = p[0], s1 = p[1], s2 = p[2];
        std::int32_t b[3] = {t.curveTone[0][s0], t.curveTone[1][s1], t.curveTone[2][s2]};
        if (Density) {
            const std::int32_t c[3] = {t.curve[0][s0], t.curve[1][s1], t.curve[2][s2]};
            densityStep(b, rankSamples(c), t.density);
        }
        finishSteps<Saturation, Contrast>(t, b, s0, s1, s2, p);
    }
}

// The ratio's quotients of a chunk one pixel at a time, where no vector loop is chosen.
void monoQuotients(const FastPixels& t, MonoChunk& c, const std::uint8_t* s, std::uint32_t count,
                   std::uint32_t channels) {
    for (std::uint32_t i = 0; i < count; ++i, s += channels) {
        const std::uint8_t s0 = s[0], s1 = s[1], s2 = s[2];
        const std::int32_t y0 = t.lumaCurve[0][s0] + t.lumaCurve[1][s1] + t.lumaCurve[2][s2];
        if (y0 < 1) {  // black: every working value 0
            c.q[0][i] = c.q[1][i] = c.q[2][i] = 0;
            continue;
        }
        const std::int32_t y = t.lumaToned[0][s0] + t.lumaToned[1][s1] + t.lumaToned[2][s2];
        const std::int32_t h = y0 >> 1;
        c.q[0][i] = (y * t.curve[0][s0] + h) / y0;
        c.q[1][i] = (y * t.curve[1][s1] + h) / y0;
        c.q[2][i] = (y * t.curve[2][s2] + h) / y0;
    }
}

// The monochromatic mode by chunks: the ratio's quotients first (in vector lanes where the
// plan allows: the division per sample was most of this mode's time), then the steps as
// set. Without steps the vector loop writes four-byte pixels itself.
template <bool Density, bool Saturation, bool Contrast>
void monoRow(const FastPixels& t, std::uint8_t* p, std::uint32_t width, std::uint32_t channels) {
    constexpr bool kSteps = Density || Saturation || Contrast;
    MonoChunk chunk;
    for (std::uint32_t x0 = 0; x0 < width; x0 += MonoChunk::kPixels) {
        const std::uint32_t count = std::min(width - x0, MonoChunk::kPixels);
        std::uint8_t* const first = p + std::size_t(x0) * channels;
        if (t.mono) {
            const bool store = !kSteps && channels == 4;
            t.mono(t.monoPlan, chunk, first, count, channels, store);
            if (store) continue;
        } else {
            monoQuotients(t, chunk, first, count, channels);
        }
        std::uint8_t* q = first;
        for (std::uint32_t i = 0; i < count; ++i, q += channels) {
            std::int32_t b[3];
            for (int k = 0; k < 3; ++k) b[k] = std::min(chunk.q[k][i], TonePixelTables::kMaxRatioLevel);
            const std::uint8_t s0 = q[0], s1 = q[1], s2 = q[2];
            if (Density) {
                const std::int32_t c[3] = {t.curve[0][s0], t.curve[1][s1], t.curve[2][s2]};
                densityStep(b, rankSamples(c), t.density);
            }
            finishSteps<Saturation, Contrast>(t, b, s0, s1, s2, q);
        }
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

template <template <bool, bool, bool> class Row, bool Density, bool Saturation>
FastPixels::RowFn pickContrast(bool contrast) {
    return contrast ? &Row<Density, Saturation, true>::run : &Row<Density, Saturation, false>::run;
}

template <template <bool, bool, bool> class Row, bool Density>
FastPixels::RowFn pickSaturation(bool saturation, bool contrast) {
    return saturation ? pickContrast<Row, Density, true>(contrast) : pickContrast<Row, Density, false>(contrast);
}

template <template <bool, bool, bool> class Row>
FastPixels::RowFn pickSteps(bool density, bool saturation, bool contrast) {
    return density ? pickSaturation<Row, true>(saturation, contrast) : pickSaturation<Row, false>(saturation, contrast);
}

template <bool Density, bool Saturation, bool Contrast>
struct StepsRow {
    static void run(const FastPixels& t, std::uint8_t* p, std::uint32_t width, std::uint32_t channels) {
        stepsRow<Density, Saturation, Contrast>(t, p, width, channels);
    }
};

template <bool Density, bool Saturation, bool Contrast>
struct MonoRow {
    static void run(const FastPixels& t, std::uint8_t* p, std::uint32_t width, std::uint32_t channels) {
        monoRow<Density, Saturation, Contrast>(t, p, width, channels);
    }
};

}  // namespace

FastPixels::FastPixels(const TonePixelTables& t) : reference_(&t) {
    bool curvesInRange = true, curveIdentity = true, toneIdentity = true, curveToneIdentity = true,
         weightsPositive = true;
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
            curveIdentity = curveIdentity && c == v;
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
            fillPairTone();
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
    const bool d = t.density != 0, sat = t.saturation != 0;
    if (!t.monochromatic) {
        row_ = pickSteps<StepsRow>(d, sat, contrast);
        return;
    }
    // The ratio's numerators y c + y0 / 2 stay below 2^31 while every luma entry is a
    // product of a level and a weight up to kMaxWeight; tonePixel decides what others mean.
    for (int k = 0; k < 3; ++k)
        for (int v = 0; v < 256; ++v)
            if (t.luma[k][v] < 0 || t.luma[k][v] > 255 * TonePixelTables::kMaxWeight) {
                kind_ = Kind::Reference;
                return;
            }
    row_ = pickSteps<MonoRow>(d, sat, contrast);
    // The vector loop computes both lumas from the samples, so it needs luma tables that are
    // value times a weight.
    bool linear = true;
    for (int k = 0; k < 3; ++k)
        for (int v = 0; v < 256 && linear; ++v) linear = t.luma[k][v] == v * t.luma[k][1];
    const simd::Level level = simd::activeLevel();
    if (!linear || level == simd::Level::Scalar) return;
    mono = &monoRows<simd::Sse2>;
    if constexpr (simd::avx2Built)
        if (level == simd::Level::Avx2) mono = &monoRowsAvx2;
    if (!curveIdentity) {
        pairCurve.resize(65536);
        for (std::uint32_t i = 0; i < 65536; ++i)
            pairCurve[i] = static_cast<std::uint16_t>(curve[0][i & 0xFF] | curve[1][i >> 8] << 8);
        for (int v = 0; v < 256; ++v) thirdCurve[std::size_t(v)] = std::uint32_t(curve[2][std::size_t(v)]) << 16;
        monoPlan.pairCurve = pairCurve.data();
        monoPlan.thirdCurve = thirdCurve.data();
    }
    fillPairTone();
    monoPlan.pairTone = pairTone.data();
    monoPlan.thirdTone = thirdTone.data();
    for (int k = 0; k < 3; ++k) monoPlan.weight[k] = static_cast<std::int16_t>(t.luma[k][1]);
}

void FastPixels::fillPairTone() {
    pairTone.resize(65536);
    for (std::uint32_t i = 0; i < 65536; ++i)
        pairTone[i] = static_cast<std::uint16_t>(curveTone[0][i & 0xFF] | curveTone[1][i >> 8] << 8);
    for (int v = 0; v < 256; ++v) thirdTone[std::size_t(v)] = std::uint32_t(curveTone[2][std::size_t(v)]) << 16;
}

void FastPixels::processRow(std::uint8_t* p, std::uint32_t width, std::uint32_t channels) const {
    switch (kind_) {
        case Kind::Identity:
            return;
        case Kind::Reference:
            for (std::uint32_t x = 0; x < width; ++x, p += channels) tonePixel(*reference_, p);
            return;
        // Lookup, ByLevel and Steps arrive here with row_ set; Reference leaves it null and so
        // needs its own case above.
        default:
            row_(*this, p, width, channels);
    }
}

}  // namespace tone
