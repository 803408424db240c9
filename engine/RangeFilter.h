// The dynamic-range filter ("Kelvarstrand"): lifts shadows and holds back highlights through
// per-level tone tables, balances colour automatically, applies a joint clip and gamma curve,
// then adjusts density, saturation and contrast per pixel; hands over to sharpening.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "engine/ChannelHistogram.h"
#include "engine/Curve.h"
#include "engine/ImageFilter.h"
#include "engine/ToneMath.h"

// The tone stage of the filter: "range" as in dynamic range.
class RangeFilter : public ImageFilter {
public:
    RangeFilter();
    ~RangeFilter() override;
    RangeFilter(const RangeFilter&) = delete;
    RangeFilter& operator=(const RangeFilter&) = delete;

    // Counts the levels of samples 0..2 into inputHistogram, polling after every row.
    int analyze(const ImageBuffer& image) override;
    void process(ImageBuffer& image, SettingsStore& settings) override;
    const char* name() const override;  // "Kelvarstrand"

    // Reads the sixteen settings, then derives the tables.
    void readSettings(SettingsStore& settings);
    // Channel curves, tone tables, predicted output histogram, joint clip and gamma curve.
    void deriveTables();
    // Sets the joint clip and gamma points on clipCurve from outputHistogram.
    void fillJointCurve(Curve& clipCurve) const;
    // Weights in thousandths, each clamped to 0..1000, and the pre-multiplied luma tables.
    void setLumaWeights(double w0, double w1, double w2);
    // Transforms samples 0..2 of one pixel with the tables of the current run.
    void processPixel(std::uint8_t* pixel) const { tone::tonePixel(pixelTables, pixel); }
    // Copies curves, tone and luma tables and the per-pixel settings for one run.
    void preparePixelTables();

    // Settings, in the order of their keys: readSettings fills them, with the table's
    // defaults for keys the store lacks.
    std::int32_t ShadowAmount{}, ShadowLevel{}, ShadowContrast{};
    double ShadowClip{};
    std::int32_t HilightAmount{}, HilightLevel{}, HilightContrast{};
    double HilightClip{};
    std::int32_t AutoColor{}, Gamma{}, Density{}, Saturation{}, Contrast{};
    std::int32_t Monochromatic{}, SharpEnable{}, DynamicEnable{};

    std::int32_t contrastFactor = 0;
    std::array<std::array<std::uint8_t, 256>, 3> toneTable{};
    std::array<std::unique_ptr<Curve>, 3> channelCurve;
    std::unique_ptr<ChannelHistogram> inputHistogram;
    std::unique_ptr<ChannelHistogram> outputHistogram;
    std::array<std::array<std::int32_t, 256>, 3> lumaTable{};
    std::array<std::int32_t, 3> lumaWeight{};

    // What processPixel reads: filled by preparePixelTables once per run.
    tone::TonePixelTables pixelTables;

private:
    // Counts samples 0..2 of every row; with poll, asks after each row whether to stop.
    int countLevels(const ImageBuffer& image, bool poll);
    // Whether an analysis may wait: inside a run whose polls cannot stop it, when the settings
    // make the counts irrelevant (no automatic colour, no clip).
    bool analysisCanWait() const;
    void countPendingLevels();

    // An analysed image whose levels are not counted yet. It stays valid for the controller's
    // run: the working image is never changed before the first derivation reads it.
    ImageBuffer pendingImage_{};
    bool analysisPending_ = false;
};
