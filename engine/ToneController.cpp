#include "engine/ToneController.h"

#include <algorithm>
#include <cstring>

#include "engine/RangeFilter.h"
#include "engine/TableSettings.h"
#include "host/PluginContext.h"
#include "settings/SettingKeys.h"
#include "settings/TextSettings.h"
#include "ui/DialogFactory.h"

namespace {

// The dynamic-range filter is the one that starts a run and runs the other passes.
constexpr const char* runningFilterName = "Kelvarstrand";

bool startsRun(const ImageFilter* filter) { return filter && std::strcmp(filter->name(), runningFilterName) == 0; }

}  // namespace

std::unique_ptr<ImageFilter> ToneController::createFilter() { return std::make_unique<RangeFilter>(); }

// The Windows build's MainDialog; builds without a dialog have no view, and the start
// sequence then runs the filter directly.
std::unique_ptr<FilterView> ToneController::createView() { return createDialogView(); }

ToneController::~ToneController() = default;

std::unique_ptr<SettingsStore> ToneController::createSettings() { return std::make_unique<TextSettings>(); }

int ToneController::onProgress(ImageFilter* sender, int kind, std::int32_t done, std::int32_t total) {
    if (kind == ProgressStart && startsRun(sender)) {
        using tablesettings::tableDefault, tablesettings::tableInt;
        std::int32_t dynamicEnable = std::int32_t(tableDefault(keys::DynamicEnable));
        std::int32_t sharpEnable = std::int32_t(tableDefault(keys::SharpEnable));
        std::int32_t sharpAmount = std::int32_t(tableDefault(keys::ShSharpAmount));
        std::int32_t smoothAmount = std::int32_t(tableDefault(keys::SmoothAmount));
        if (context && context->settings) {
            SettingsStore& settings = *context->settings;
            dynamicEnable = tableInt(settings, keys::DynamicEnable);
            sharpEnable = tableInt(settings, keys::SharpEnable);
            sharpAmount = tableInt(settings, keys::ShSharpAmount);
            smoothAmount = tableInt(settings, keys::SmoothAmount);
        }
        std::int32_t passes = dynamicEnable != 0 ? 1 : 0;
        if (sharpEnable != 0 && (sharpAmount != 0 || smoothAmount != 0)) ++passes;
        progressOffset = 0;
        progressTotal = 100 * passes;
    } else if (kind == ProgressEnd && progressTotal > 100 && startsRun(sender)) {
        // The first pass's end is the second pass's beginning: the host's bar keeps going.
        progressOffset = 100;
        kind = ProgressStep;
        done = 0;
    }
    (void)total;  // the filter's own total is not used
    const std::int64_t weighted = std::clamp<std::int64_t>(std::int64_t(progressOffset) + done, INT32_MIN, INT32_MAX);
    return Controller::onProgress(sender, kind, std::int32_t(weighted), progressTotal);
}
