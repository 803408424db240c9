// Fast loops of the dynamic-range stage: level counting for the analysis and the per-pixel
// tone stage over whole rows. They give the same bytes as tone::tonePixel; what the
// settings switch off costs nothing.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "engine/ToneMath.h"

namespace tone {

// What the vector loop of the per-channel step with saturation reads (ToneFastKernel.h).
struct LevelPlan {
    // Toned values of samples 0 and 1 at once, by (s1 << 8) | s0 (a pixel's low 16 bits):
    // one lookup in place of two. And the toned value of sample 2, shifted into byte 2.
    const std::uint16_t* pairTone = nullptr;
    const std::uint32_t* thirdTone = nullptr;
    std::int16_t weight[3] = {0, 0, 0};  // luma weights, 0..1000
    std::int16_t saturationScale = 32;   // saturation + 32, 0..64
    bool contrast = false;
    std::int16_t contrastFactor = 0;  // 0..128
};

// The monochromatic mode over a chunk of pixels (ToneFastKernel.h): each pixel's balanced
// samples and toned samples packed as bytes 0..2, then the ratio's quotients
// q[k] = (y c_k + y0 / 2) / y0 (0 for a black pixel), before the cap of kMaxRatioLevel.
struct MonoChunk {
    static constexpr std::uint32_t kPixels = 256;  // a multiple of every register's pixels
    std::uint32_t curved[kPixels];
    std::uint32_t toned[kPixels];
    std::int32_t q[3][kPixels];
};

// What the monochromatic loop reads: the balanced and toned samples by pairs (s1 << 8) | s0
// and for sample 2 in byte 2, as in LevelPlan; no curve tables when the curves are the
// identity. Luma tables that are value * weight, weights 0..kMaxWeight.
struct MonoPlan {
    const std::uint16_t* pairCurve = nullptr;
    const std::uint32_t* thirdCurve = nullptr;
    const std::uint16_t* pairTone = nullptr;
    const std::uint32_t* thirdTone = nullptr;
    std::int16_t weight[3] = {0, 0, 0};
};
// Fills the chunk from `count` pixels spaced `channels` bytes at p; with `store` (four-byte
// pixels, no step after the ratio) writes their results in place instead.
using MonoFn = void (*)(const MonoPlan&, MonoChunk&, std::uint8_t* p, std::uint32_t count, std::uint32_t channels,
                        bool store);

// The tone stage prepared for one run: curve, tone and luma folded into per-sample tables,
// and the loop the settings need chosen once.
class FastPixels {
public:
    enum class Kind {
        Identity,   // every pixel comes back unchanged
        Lookup,     // one table per channel
        ByLevel,    // per channel with saturation: one table by luma level and toned value
        Steps,      // the ratio, density, saturation and contrast steps as set
        Reference,  // tables outside what the folded loops cover: tonePixel itself
    };
    using RowFn = void (*)(const FastPixels&, std::uint8_t*, std::uint32_t, std::uint32_t);

    explicit FastPixels(const TonePixelTables& t);

    Kind kind() const { return kind_; }
    // Samples 0..2 of `width` pixels spaced `channels` bytes, in place.
    void processRow(std::uint8_t* p, std::uint32_t width, std::uint32_t channels) const;

    std::array<std::array<std::int32_t, 256>, 3> curve{};
    std::array<std::array<std::uint8_t, 256>, 3> curveTone{};
    std::array<std::array<std::int32_t, 256>, 3> lumaToned{};
    std::array<std::array<std::int32_t, 256>, 3> lumaCurve{};
    std::int32_t contrastFactor = 0;
    std::int32_t density = 0;
    std::int32_t saturation = 0;
    bool contrast = false;
    // Per-channel mode with saturation and no density: a sample's result depends only on its
    // toned value and the pixel's luma level, byLevel[(level << 8) | toned].
    std::vector<std::uint8_t> byLevel;
    // The same step in vector lanes for four-byte pixels (see ToneFastKernel.h).
    LevelPlan levelPlan;
    bool levelAvx2 = false;
    std::vector<std::uint16_t> pairTone;
    std::array<std::uint32_t, 256> thirdTone{};
    // The monochromatic mode's vector loop (nullptr: the scalar one), its plan and tables.
    MonoFn mono = nullptr;
    MonoPlan monoPlan;
    std::vector<std::uint16_t> pairCurve;
    std::array<std::uint32_t, 256> thirdCurve{};

private:
    // The toned values by pairs and of sample 2 (pairTone, thirdTone) from curveTone.
    void fillPairTone();

    const TonePixelTables* reference_ = nullptr;
    Kind kind_ = Kind::Reference;
    RowFn row_ = nullptr;
};

}  // namespace tone
