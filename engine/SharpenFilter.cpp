#include "engine/SharpenFilter.h"

#include <cmath>
#include <limits>

#include "engine/BlurFast.h"
#include "engine/SharpenFast.h"
#include "engine/SmoothFast.h"
#include "engine/TableSettings.h"
#include "host/Platform.h"
#include "host/WorkerPool.h"
#include "settings/SettingKeys.h"

namespace {

std::int32_t readInt(SettingsStore& settings, SettingKey key) {
    return sharpen::clampSetting(tablesettings::tableInt(settings, key));
}

double readRadius(SettingsStore& settings, SettingKey key) {
    const double value = tablesettings::tableDouble(settings, key);
    return value >= 0.0 ? value : 0.0;  // also NaN
}

}  // namespace

SharpenFilter::SharpenFilter() = default;
SharpenFilter::~SharpenFilter() = default;

const char* SharpenFilter::name() const { return "NopSharpen"; }

void SharpenFilter::readSettings(SettingsStore& settings) {
    sharpMethod = readInt(settings, keys::SharpMethod);
    hiAmount = readInt(settings, keys::HiSharpAmount);
    hiThreshold = readInt(settings, keys::HiSharpThreshold);
    hiEdge = readInt(settings, keys::HiSharpEdge);
    hiTonal = readInt(settings, keys::HiSharpTonal);
    shAmount = readInt(settings, keys::ShSharpAmount);
    shRadius = readRadius(settings, keys::ShSharpRadius);
    shThreshold = readInt(settings, keys::ShSharpThreshold);
    shEdge = readInt(settings, keys::ShSharpEdge);
    shTonal = readInt(settings, keys::ShSharpTonal);
    smoothAmount = readInt(settings, keys::SmoothAmount);
    smoothRadius = readRadius(settings, keys::SmoothRadius);
    smoothThreshold = readInt(settings, keys::SmoothThreshold);
}

void SharpenFilter::process(ImageBuffer& image, SettingsStore& settings) {
    readSettings(settings);

    // Without three samples per pixel there is nothing this filter may touch.
    const bool usable = image.data != nullptr && image.width > 0 && image.height > 0 && image.channels >= 3;
    // Normal sharpening uses the shadow group alone, so a highlight amount by itself starts the
    // pass only when the method is nonzero.
    const bool sharpening = usable && (sharpMethod != 0 ? (hiAmount > 0 || shAmount > 0) : shAmount > 0);
    const bool smoothing = usable && smoothAmount > 0;

    // Without a call behind it the filter keeps its own buffer, for this image's size only.
    if (workBuffer && (bufferWidth != image.width || bufferHeight != image.height)) workBuffer.reset();

    const std::uint64_t weight = (sharpening ? 2 : 0) + (smoothing ? 2 : 0);
    // Each pass counts twice the height, once for blurring and once for its rows, and a step falls
    // at about every twentieth of the sum. Height 1000 with both passes gives (4000 + 10) / 20 =
    // 200. The floor of 1 keeps checkpoint from dividing by zero on small or unprocessed images.
    interval = std::max<std::uint64_t>(1, (std::uint64_t(image.height) * weight + 10) / 20);
    percent = 0;
    offset = 0;

    // Start and end are reported even when neither pass runs.
    reportProgress(ProgressStart, 0, 0);
    if (sharpening) sharpenPass(image);
    if (smoothing) smoothPass(image);
    reportProgress(ProgressEnd, 0, 0);
}

int SharpenFilter::checkpoint(std::uint64_t index) {
    if ((index + offset) % interval != 0) return 0;
    // Percent counts steps sent, 5 for each; the test only prevents integer overflow and does not
    // cap it at 100.
    if (percent <= std::numeric_limits<std::int32_t>::max() - 5) percent += 5;
    return reportProgress(ProgressStep, percent, 0);
}

void SharpenFilter::blurAndPass(const ImageBuffer& image, double radius, const RowPass& rowPass) {
    const blur::BlurKernel kernel = blur::makeKernel(radius);
    const bool needsBuffer =
        blur::blurNeedsBuffer(simd::activeLevel(), image.width, image.height, image.channels, kernel);
    const std::size_t bytes = std::size_t(image.width) * image.height * 3;
    std::uint8_t* buffer = nullptr;
    if (WorkerPool* pool = workers()) {
        // The call keeps the buffer from pass to pass (the dialog's previews, sharpening and
        // smoothing): each first touch of a fresh full-size buffer costs more than the blur's
        // writes into it. A blur that goes without it gives it back, as its threads' scratch
        // then takes that room; a fresh buffer takes the room of an earlier blur's scratch.
        if (!needsBuffer) {
            pool->releaseBuffer();
        } else {
            if (!pool->holdsBuffer(bytes)) pool->releaseScratch();
            buffer = pool->buffer(bytes);
        }
    } else if (!needsBuffer) {
        workBuffer.reset();
    } else {
        if (!workBuffer) {
            // Every byte is written by the blur before it is read.
#ifdef __cpp_lib_smart_ptr_for_overwrite
            workBuffer = std::make_unique_for_overwrite<std::uint8_t[]>(bytes);
#else
            workBuffer.reset(new std::uint8_t[bytes]);  // left uninitialised all the same
#endif
            platform::adviseLargePages(workBuffer.get(), bytes);
            bufferWidth = image.width;
            bufferHeight = image.height;
        }
        buffer = workBuffer.get();
    }
    const std::uint64_t passOffset = image.height;  // the pass's R is the blur's plus the height
    // The rows may be stepped on any of the call's threads; the checkpoints stay on this one.
    blur::blurFast(
        image.bytes(), image.width, image.height, image.channels, kernel, buffer,
        [this](std::uint32_t column) { return checkpoint(column); },
        [&](std::uint32_t y, const std::uint8_t* blurred) {
            rowPass(y, blurred);
            return 0;
        },
        workers(), [&](std::uint32_t y) { return checkpoint(y + passOffset) != 0 ? 1 : 0; });
    offset += 2 * std::uint64_t(image.height);
}

void SharpenFilter::sharpenPass(ImageBuffer& image) {
    // An edge setting of 20 gives divisor 20: a sample of 110 over a blurred 100 is first limited
    // to 105, then becomes 110 * 105 / 100 = 116 at amount 100 and threshold 0. Settings of 39 and
    // up lift the limit.
    const sharpen::SharpParams shadow{shAmount, 40 - shEdge, shThreshold};
    const sharpen::SharpParams highlight{hiAmount, 40 - hiEdge, hiThreshold};
    // With tonal widths 170 and 85 the blend covers blurred sums 256 to 510. A sum of 340 weighs
    // highlight 85 and shadow 170 out of 255, so amounts 90 and 30 mix to 30 + 20 = 50.
    const sharpen::ToneZones zones =
        sharpen::makeToneZones(highlight, shadow, hiTonal, shTonal, hiTransition, shTransition);
    const sharpen::ToneZones* byTone = sharpMethod != 0 ? &zones : nullptr;

    // The per-pixel functions stay the definition; the tables give their bytes faster.
    // LUMADRIFT_SIMD=scalar runs the straightforward loops throughout.
    const bool straight = simd::activeLevel() == simd::Level::Scalar;
    // At most one table is built; with both null the row function takes the scalar loop.
    std::unique_ptr<sharpen::SampleTable> table;
    std::unique_ptr<sharpen::ZoneTable> zoneTable;
    if (!straight && byTone)
        zoneTable = std::make_unique<sharpen::ZoneTable>(zones);
    else if (!straight)
        table = std::make_unique<sharpen::SampleTable>(shadow);

    const std::size_t rowBytes = image.rowSamples();
    blurAndPass(image, shRadius, [&](std::uint32_t y, const std::uint8_t* blurred) {
        std::uint8_t* row = image.bytes() + y * rowBytes;
        if (zoneTable)
            sharpen::sharpenRowZones(row, blurred, image.width, image.channels, *zoneTable);
        else if (table)
            sharpen::sharpenRowTable(row, blurred, image.width, image.channels, *table);
        else
            sharpen::sharpenRow(row, blurred, image.width, image.channels, shadow, byTone);
    });
}

void SharpenFilter::smoothPass(ImageBuffer& image) {
    std::unique_ptr<smooth::SmoothTable> table;
    if (simd::activeLevel() != simd::Level::Scalar) table = std::make_unique<smooth::SmoothTable>();
    const std::size_t rowBytes = image.rowSamples();
    blurAndPass(image, smoothRadius, [&](std::uint32_t y, const std::uint8_t* blurred) {
        std::uint8_t* row = image.bytes() + y * rowBytes;
        if (table)
            table->smoothRow(row, blurred, image.width, image.channels, smoothAmount, smoothThreshold);
        else
            smooth::smoothRow(row, blurred, image.width, image.channels, smoothAmount, smoothThreshold);
    });
}
