#include "engine/SharpenFilter.h"

#include <cmath>
#include <limits>

namespace {

std::int32_t readInt(SettingsStore& settings, const char* key, std::int32_t defaultValue)
{
    std::int32_t value = defaultValue;
    settings.getInt(key, value, defaultValue);
    return sharpen::clampSetting(value);
}

double readRadius(SettingsStore& settings, const char* key)
{
    double value = 1.0;
    settings.getDouble(key, value, 1.0);
    return value >= 0.0 ? value : 0.0;  // also NaN
}

}  // namespace

SharpenFilter::SharpenFilter() = default;
SharpenFilter::~SharpenFilter() = default;

const char* SharpenFilter::name() const { return "NopSharpen"; }

void SharpenFilter::readSettings(SettingsStore& settings)
{
    sharpMethod = readInt(settings, "SharpMethod", 0);
    hiAmount = readInt(settings, "HiSharpAmount", 0);
    hiThreshold = readInt(settings, "HiSharpThreshold", 0);
    hiEdge = readInt(settings, "HiSharpEdge", 20);
    hiTonal = readInt(settings, "HiSharpTonal", 170);
    shAmount = readInt(settings, "ShSharpAmount", 0);
    shRadius = readRadius(settings, "ShSharpRadius");
    shThreshold = readInt(settings, "ShSharpThreshold", 0);
    shEdge = readInt(settings, "ShSharpEdge", 20);
    shTonal = readInt(settings, "ShSharpTonal", 85);
    smoothAmount = readInt(settings, "SmoothAmount", 0);
    smoothRadius = readRadius(settings, "SmoothRadius");
    smoothThreshold = readInt(settings, "SmoothThreshold", 0);
}

void SharpenFilter::process(ImageBuffer& image, SettingsStore& settings)
{
    readSettings(settings);
    hiTransition = 85;
    shTransition = 85;

    // Without three samples per pixel there is nothing this filter may touch.
    const bool usable = image.data != nullptr && image.width > 0 && image.height > 0 && image.channels >= 3;
    const bool sharpening = usable && (sharpMethod != 0 ? (hiAmount > 0 || shAmount > 0) : shAmount > 0);
    const bool smoothing = usable && smoothAmount > 0;

    if ((sharpening || smoothing) && (!workBuffer || bufferWidth != image.width || bufferHeight != image.height)) {
        workBuffer.reset();  // release the old one before asking for the new one
        workBuffer = std::make_unique<std::uint8_t[]>(std::size_t(image.width) * image.height * 3);
        bufferWidth = image.width;
        bufferHeight = image.height;
    }

    const std::uint64_t weight = (sharpening ? 2 : 0) + (smoothing ? 2 : 0);
    interval = std::max<std::uint64_t>(1, (std::uint64_t(image.height) * weight + 10) / 20);
    percent = 0;
    offset = 0;

    reportProgress(ProgressStart, 0, 0);
    if (sharpening) sharpenPass(image);
    if (smoothing) smoothPass(image);
    reportProgress(ProgressEnd, 0, 0);
}

int SharpenFilter::checkpoint(std::uint64_t index)
{
    if ((index + offset) % interval != 0) return 0;
    if (percent <= std::numeric_limits<std::int32_t>::max() - 5) percent += 5;
    return reportProgress(ProgressStep, percent, 0);
}

void SharpenFilter::blurImage(const ImageBuffer& image, double radius)
{
    const BlurKernel kernel = makeKernel(radius);
    blurReference(image.bytes(), image.width, image.height, image.channels, kernel, workBuffer.get(),
                  [this](std::uint32_t column) { return checkpoint(column); });
    offset += image.height;
}

void SharpenFilter::sharpenPass(ImageBuffer& image)
{
    blurImage(image, shRadius);

    const sharpen::SharpParams shadow{shAmount, 40 - shEdge, shThreshold};
    const sharpen::SharpParams highlight{hiAmount, 40 - hiEdge, hiThreshold};
    const sharpen::ToneZones zones =
        sharpen::makeToneZones(highlight, shadow, hiTonal, shTonal, hiTransition, shTransition);
    const sharpen::ToneZones* byTone = sharpMethod != 0 ? &zones : nullptr;

    const std::size_t rowBytes = image.rowSamples();
    for (std::uint32_t y = 0; y < image.height; ++y) {
        sharpen::sharpenRow(image.bytes() + y * rowBytes, workBuffer.get() + std::size_t(y) * image.width * 3,
                            image.width, image.channels, shadow, byTone);
        if (checkpoint(y) != 0) break;
    }
    offset += image.height;
}

void SharpenFilter::smoothPass(ImageBuffer& image)
{
    blurImage(image, smoothRadius);

    const std::size_t rowBytes = image.rowSamples();
    for (std::uint32_t y = 0; y < image.height; ++y) {
        sharpen::smoothRow(image.bytes() + y * rowBytes, workBuffer.get() + std::size_t(y) * image.width * 3,
                           image.width, image.channels, smoothAmount, smoothThreshold);
        if (checkpoint(y) != 0) break;
    }
    offset += image.height;
}
