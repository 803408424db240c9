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

private:
    const TonePixelTables* reference_ = nullptr;
    Kind kind_ = Kind::Reference;
    RowFn row_ = nullptr;
};

}  // namespace tone
