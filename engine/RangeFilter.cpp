#include "engine/RangeFilter.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "engine/Controller.h"
#include "simd/CpuFeatures.h"
#include "engine/SharpenFilter.h"
#include "engine/TableSettings.h"
#include "engine/ToneFast.h"
#include "host/PluginContext.h"
#include "host/WorkerPool.h"
#include "settings/SettingKeys.h"

namespace {

// The working image this stage can read: 8-bit samples with at least the three colours.
bool usable(const ImageBuffer& image) { return image.data && image.bitsPerSample == 8 && image.channels >= 3; }

// Weight in thousandths from a fraction; NaN and out-of-range fractions end in 0..1000.
std::int32_t thousandths(double w) {
    const double v = w * 1000.0 + 0.5;
    if (!(v >= 0.0)) return 0;
    if (v >= tone::TonePixelTables::kMaxWeight) return tone::TonePixelTables::kMaxWeight;
    return static_cast<std::int32_t>(v);
}

}  // namespace

// A failed allocation throws std::bad_alloc; the members already made are released and the
// entry point answers the host's out-of-memory code.
RangeFilter::RangeFilter() {
    for (auto& curve : channelCurve) curve = std::make_unique<Curve>();
    inputHistogram = std::make_unique<ChannelHistogram>();
    outputHistogram = std::make_unique<ChannelHistogram>();
    setLumaWeights(0.299, 0.587, 0.114);
}

RangeFilter::~RangeFilter() = default;

const char* RangeFilter::name() const { return "Kelvarstrand"; }

int RangeFilter::analyze(const ImageBuffer& image) {
    if (!usable(image)) return 0;
    countPendingLevels();  // a second analysis adds to the first
    // Counting every sample costs as much as a lookup pass over the image, and without
    // automatic colour or clipping the derivation gives the same tables whatever the counts.
    // So the count waits for the first derivation that needs it (a dialog may switch
    // automatic colour on later). Its polls could not stop anything: outside a processing
    // run the controller answers them with 0 and tells the host nothing.
    if (analysisCanWait()) {
        pendingImage_ = image;
        analysisPending_ = true;
        return 0;
    }
    return countLevels(image, true);
}

bool RangeFilter::analysisCanWait() const {
    if (!controller || controller->running || !controller->context || !controller->context->settings) return false;
    SettingsStore& settings = *controller->context->settings;
    const std::int32_t autoColor = tablesettings::tableInt(settings, keys::AutoColor);
    const double shadowClip = tablesettings::tableDouble(settings, keys::ShadowClip);
    const double hilightClip = tablesettings::tableDouble(settings, keys::HilightClip);
    return autoColor == 0 && !(shadowClip > 0.0) && !(hilightClip > 0.0);
}

void RangeFilter::countPendingLevels() {
    if (!analysisPending_) return;
    analysisPending_ = false;
    countLevels(pendingImage_, false);
}

int RangeFilter::countLevels(const ImageBuffer& image, bool poll) {
    const std::size_t rowBytes = std::size_t(image.bitsPerSample / 8) * image.width * image.channels;
    const std::uint8_t* row = image.bytes();
    int answer = 0;
    if (simd::activeLevel() == simd::Level::Scalar) {  // the straightforward loop
        for (std::uint32_t y = 0; y < image.height; ++y, row += rowBytes) {
            for (std::size_t x = 0; x < rowBytes; x += image.channels) {
                inputHistogram->add(0, row[x], 1);
                inputHistogram->add(1, row[x + 1], 1);
                inputHistogram->add(2, row[x + 2], 1);
            }
            answer = poll ? reportProgress(ProgressPoll, 0, 0) : 0;
            if (answer) break;
        }
        return answer;
    }
    WorkerPool* pool = workers();
    if (!pool || pool->threads() <= 1 || pool->bandRows(image.height) >= image.height) {
        auto counter = std::make_unique<LevelCounter>();
        for (std::uint32_t y = 0; y < image.height; ++y, row += rowBytes) {
            counter->countRow(row, image.width, image.channels);
            answer = poll ? reportProgress(ProgressPoll, 0, 0) : 0;
            if (answer) break;
        }
        counter->flushInto(*inputHistogram);
        return answer;
    }
    // A counter per band, added in on this thread; the counts are whole numbers, so their
    // sum does not depend on the order. The polls follow the rows in order.
    const std::uint32_t band = pool->bandRows(image.height);
    const std::uint32_t bands = (image.height + band - 1) / band;
    std::vector<std::unique_ptr<LevelCounter>> counters(bands);
    pool->run(
        bands,
        [&](std::uint32_t b) {
            auto counter = std::make_unique<LevelCounter>();
            const std::uint32_t y0 = b * band, y1 = std::min(image.height, y0 + band);
            for (std::uint32_t y = y0; y < y1; ++y) counter->countRow(row + y * rowBytes, image.width, image.channels);
            counters[b] = std::move(counter);
        },
        [&](std::uint32_t b) {
            counters[b]->flushInto(*inputHistogram);
            counters[b].reset();
            const std::uint32_t y0 = b * band, y1 = std::min(image.height, y0 + band);
            for (std::uint32_t y = y0; y < y1; ++y) {
                answer = poll ? reportProgress(ProgressPoll, 0, 0) : 0;
                if (answer) return true;
            }
            return false;
        });
    return answer;
}

void RangeFilter::readSettings(SettingsStore& settings) {
    ShadowLevel = tablesettings::tableInt(settings, keys::ShadowLevel);
    ShadowContrast = tablesettings::tableInt(settings, keys::ShadowContrast);
    ShadowAmount = tablesettings::tableInt(settings, keys::ShadowAmount);
    ShadowClip = tablesettings::tableDouble(settings, keys::ShadowClip);
    HilightLevel = tablesettings::tableInt(settings, keys::HilightLevel);
    HilightContrast = tablesettings::tableInt(settings, keys::HilightContrast);
    HilightAmount = tablesettings::tableInt(settings, keys::HilightAmount);
    HilightClip = tablesettings::tableDouble(settings, keys::HilightClip);
    AutoColor = tablesettings::tableInt(settings, keys::AutoColor);
    Density = tablesettings::tableInt(settings, keys::Density);
    Saturation = tablesettings::tableInt(settings, keys::Saturation);
    Contrast = tablesettings::tableInt(settings, keys::Contrast);
    Gamma = tablesettings::tableInt(settings, keys::Gamma);
    Monochromatic = tablesettings::tableInt(settings, keys::Monochromatic);
    SharpEnable = tablesettings::tableInt(settings, keys::SharpEnable);
    DynamicEnable = tablesettings::tableInt(settings, keys::DynamicEnable);
    deriveTables();
}

void RangeFilter::deriveTables() {
    if (AutoColor != 0 || ShadowClip > 0.0 || HilightClip > 0.0) countPendingLevels();
    for (auto& curve : channelCurve) curve->reset();

    // Automatic colour balance; with 0 % the points land on the identity.
    const double p = AutoColor ? 0.25 : 0.0;
    for (std::int32_t c = 0; c < 3; ++c)
        inputHistogram->findClipPoints(c, *channelCurve[static_cast<std::size_t>(c)], p, p, 0.5);

    const tone::ZoneSettings shadow{ShadowAmount, ShadowLevel, ShadowContrast};
    const tone::ZoneSettings hilight{HilightAmount, HilightLevel, HilightContrast};
    for (std::int32_t i = 0; i < 256; ++i) {
        const auto level = static_cast<std::uint8_t>(tone::highlightTone(tone::shadowTone(i, shadow), hilight));
        for (auto& table : toneTable) table[static_cast<std::size_t>(i)] = level;
    }

    // The output histogram is predicted from the input bins, before the joint curve.
    outputHistogram->clearAll();
    for (std::int32_t j = 0; j < 256; ++j) {
        for (std::size_t c = 0; c < 3; ++c) {
            const std::int32_t balanced = channelCurve[c]->lookup(j);
            outputHistogram->add(static_cast<std::int32_t>(c), toneTable[c][static_cast<std::size_t>(balanced)],
                                 inputHistogram->get(static_cast<std::int32_t>(c), j));
        }
    }

    Curve clipCurve;
    fillJointCurve(clipCurve);
    for (auto& table : toneTable)
        for (auto& level : table) level = static_cast<std::uint8_t>(clipCurve.lookup(level));
}

void RangeFilter::fillJointCurve(Curve& clipCurve) const {
    static constexpr std::uint8_t kRows[3] = {0, 1, 2};
    const std::int32_t mid = outputHistogram->findClipPointsJoint(kRows, 3, clipCurve, ShadowClip, HilightClip, 0.75);
    // Gamma is not range-checked: the sum saturates at the 32-bit limits instead of
    // overflowing, and the curve's table clamps the result anyway.
    const std::int64_t y = std::clamp<std::int64_t>(std::int64_t(mid) + Gamma, std::numeric_limits<std::int32_t>::min(),
                                                    std::numeric_limits<std::int32_t>::max());
    clipCurve.setPoint(mid, static_cast<std::int32_t>(y));
}

void RangeFilter::setLumaWeights(double w0, double w1, double w2) {
    lumaWeight = {thousandths(w0), thousandths(w1), thousandths(w2)};
    for (std::size_t c = 0; c < 3; ++c)
        for (std::int32_t v = 0; v < 256; ++v) lumaTable[c][static_cast<std::size_t>(v)] = v * lumaWeight[c];
}

void RangeFilter::preparePixelTables() {
    using tone::TonePixelTables;
    for (std::size_t c = 0; c < 3; ++c) {
        pixelTables.curve[c] = channelCurve[c]->entries();
        pixelTables.tone[c] = toneTable[c];
        pixelTables.luma[c] = lumaTable[c];
    }
    pixelTables.contrastFactor = contrastFactor;
    pixelTables.density = TonePixelTables::clampDensity(Density);
    pixelTables.saturation = Saturation;
    pixelTables.contrast = Contrast;
    pixelTables.monochromatic = Monochromatic;
}

void RangeFilter::process(ImageBuffer& image, SettingsStore& settings) {
    readSettings(settings);
    // About a twentieth of the rows; images under 10 rows report after every row.
    const std::uint32_t step = std::max<std::uint32_t>((image.height + 10) / 20, 1);

    if (DynamicEnable) {
        if (image.bgrOrder == 1)
            setLumaWeights(0.114, 0.587, 0.299);
        else
            setLumaWeights(0.299, 0.587, 0.114);
        reportProgress(ProgressStart, 0, 0);
        contrastFactor = tone::contrastFactor(Contrast);
        preparePixelTables();

        const std::uint32_t rows = usable(image) ? image.height : 0;
        std::int32_t done = 0;
        // tonePixel stays the definition; the folded tables give its bytes faster, and skip
        // the pixels when none would change. LUMADRIFT_SIMD=scalar runs tonePixel itself.
        std::unique_ptr<tone::FastPixels> fast;
        if (simd::activeLevel() != simd::Level::Scalar) fast = std::make_unique<tone::FastPixels>(pixelTables);
        // Bands of rows on the call's threads; the reports go out in row order from this one.
        WorkerPool::runRows(
            workers(), rows,
            [&](std::uint32_t first, std::uint32_t end) {
                std::uint8_t* p = image.bytes() + first * image.rowSamples();
                for (std::uint32_t r = first; r < end; ++r) {
                    if (fast) {
                        fast->processRow(p, image.width, image.channels);
                        p += image.rowSamples();
                    } else {
                        for (std::uint32_t x = 0; x < image.width; ++x, p += image.channels)
                            tone::tonePixel(pixelTables, p);
                    }
                }
            },
            [&](std::uint32_t r) {
                if (r % step != 0) return false;
                done += 5;
                return reportProgress(ProgressStep, done, 0) != 0;
            });
        reportProgress(ProgressEnd, 0, 0);
    }

    if (SharpEnable) {
        auto sharpen = std::make_unique<SharpenFilter>();
        sharpen->controller = controller;
        sharpen->process(image, settings);
    }
}
