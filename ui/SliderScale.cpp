/*
 * Converts between setting values, slider positions and label text, using the scale, limits and
 * decimals in the setting's definition. Both value-to-position functions clamp to the range that
 * sliderRange derives.
 */
#include "ui/SliderScale.h"

#include <cmath>
#include <cstdio>

#include "settings/SettingsTable.h"

namespace ui {

namespace {

// Halves go up, also below zero: 2.5 gives 3 and -2.5 gives -2.
std::int32_t toPosition(double units) { return std::int32_t(std::floor(units + 0.5)); }

// Compared as doubles before the cast, since converting an out-of-range double to an integer is
// undefined.
std::int32_t clampPosition(const SliderRange& range, double position) {
    if (!(position >= range.min)) return range.min;  // also NaN
    if (position >= range.max) return range.max;
    return std::int32_t(position);
}

}  // namespace

SliderRange sliderRange(const SettingDef& setting) {
    return {toPosition(setting.pageMin * setting.pageScale), toPosition(setting.pageMax * setting.pageScale),
            setting.pageTick};
}

std::int32_t positionOfInteger(const SettingDef& setting, std::int32_t value) {
    return clampPosition(sliderRange(setting), double(value) * setting.pageScale);
}

std::int32_t positionOfReal(const SettingDef& setting, double value) {
    const double units = value * double(setting.pageScale);
    // The limits are checked before rounding for the same reason; NaN fails the first comparison
    // and gives the minimum.
    const SliderRange range = sliderRange(setting);
    if (!(units >= range.min)) return range.min;
    if (units >= range.max) return range.max;
    return toPosition(units);
}

double realOfPosition(const SettingDef& setting, std::int32_t position) {
    // 1/100 and 1/10 divide exactly to the doubles nearest 0.01 and 0.1.
    return double(position) * (1.0 / double(setting.pageScale));
}

// With scale 100 and two decimals, position 29 prints as "0.29"; with no decimals the position
// itself is printed, unscaled.
std::string labelOfPosition(const SettingDef& setting, std::int32_t position) {
    char text[64];
    if (setting.labelDecimals <= 0)
        std::snprintf(text, sizeof text, "%ld", long(position));
    else
        std::snprintf(text, sizeof text, "%0.*lf", setting.labelDecimals, realOfPosition(setting, position));
    return text;
}

}  // namespace ui
