// The sharpen and smooth stage, run by the dynamic-range filter on the same working image:
// a sharpening pass (normal, or highlight/shadow blended by brightness) and a smoothing pass,
// both on the same integer blur, with progress reported at row and column checkpoints.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "engine/BlurReference.h"
#include "engine/ImageFilter.h"
#include "engine/SharpenMath.h"

// Sharpens, then smooths (the name is the one its progress reports carry).
class SharpenFilter : public ImageFilter {
public:
    SharpenFilter();
    ~SharpenFilter() override;
    SharpenFilter(const SharpenFilter&) = delete;
    SharpenFilter& operator=(const SharpenFilter&) = delete;

    void process(ImageBuffer& image, SettingsStore& settings) override;
    const char* name() const override;  // "NopSharpen"

private:
    void readSettings(SettingsStore& settings);
    // Blurs the image into the blur buffer and hands each blurred row to rowPass, followed by the
    // pass's checkpoint for that row; R grows by the height for the blur and for the pass.
    // A row goes to the pass as soon as it is blurred; after a stop the rest of the buffer
    // is not needed (each pass blurs afresh).
    using RowPass = std::function<void(std::uint32_t row, const std::uint8_t* blurred)>;
    void blurAndPass(const ImageBuffer& image, double radius, const RowPass& rowPass);
    void sharpenPass(ImageBuffer& image);
    void smoothPass(ImageBuffer& image);
    // Sends a step when index + R is a multiple of N; answers the cancel flag then, else 0.
    int checkpoint(std::uint64_t index);

    // Settings, read with the settings table's defaults at the start of every process and
    // clamped with sharpen::clampSetting (radii: NaN and negative count as 0).
    std::int32_t sharpMethod = 0;
    std::int32_t hiAmount = 0, hiThreshold = 0, hiEdge = 0, hiTonal = 0;
    std::int32_t shAmount = 0, shThreshold = 0, shEdge = 0, shTonal = 0;
    double shRadius = 0.0;
    std::int32_t smoothAmount = 0, smoothThreshold = 0;
    double smoothRadius = 0.0;
    // Not settings: the width of the blend between the zones is fixed.
    static constexpr std::int32_t hiTransition = 85, shTransition = 85;

    // One blurred pixel (3 samples) per image pixel, when no host call is behind the filter
    // (the call's pool keeps it otherwise); allocated once for the image's size.
    std::unique_ptr<std::uint8_t[]> workBuffer;
    std::uint32_t bufferWidth = 0, bufferHeight = 0;

    // Progress: interval N in rows, running offset R, percentage P.
    std::uint64_t interval = 1;
    std::uint64_t offset = 0;
    std::int32_t percent = 0;
};
