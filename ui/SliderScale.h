// How a page slider stands for a setting, as the settings table describes it: positions are
// the value times the key's position scale, the label is printed from the position. No
// window is needed for any of it, so it is the same code on every build.
#pragma once

#include <cstdint>
#include <string>

struct SettingDef;

namespace ui {

struct SliderRange {
    std::int32_t min;
    std::int32_t max;
    std::int32_t tick;
};

SliderRange sliderRange(const SettingDef& setting);

// The slider position that shows a stored value, clamped into the range as the slider
// itself would. Reals go to the nearest position: their stored text is written with eight
// decimals and read back a hair below the value (0.29 reads as 28.999999999999996 hundredths),
// so truncating would move a slider one step every time a preset is loaded and stored again.
std::int32_t positionOfInteger(const SettingDef& setting, std::int32_t value);
std::int32_t positionOfReal(const SettingDef& setting, double value);

// The value a position stands for (reals: position x 1/scale, e.g. x 0.01 for the clips).
double realOfPosition(const SettingDef& setting, std::int32_t position);

// The value label: the position as an integer, or the real with the key's decimals.
std::string labelOfPosition(const SettingDef& setting, std::int32_t position);

}  // namespace ui
