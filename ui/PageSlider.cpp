/*
 * Moves values between a page's trackbars and the settings store. A slider's key leads to its
 * entry in the settings table, which decides the range, whether the value is real or integer, and
 * the label's text; a key without an entry leaves both the control and the store as they were. The
 * label is worked out from the position the trackbar reports, so the position has to be set before
 * the label is written.
 */
#include "ui/PageSlider.h"

#include <commctrl.h>

#include <string>

#include "settings/SettingsStore.h"
#include "settings/SettingsTable.h"
#include "ui/SliderScale.h"

namespace ui {

void initSlider(HWND page, const PageSlider& slider) {
    const SettingDef* setting = findSetting(slider.key);
    HWND bar = GetDlgItem(page, slider.slider);
    if (!setting || !bar) return;
    const SliderRange range = sliderRange(*setting);
    // The 32-bit messages: TBM_SETRANGE packs both ends into 16-bit words.
    SendMessageA(bar, TBM_SETRANGEMIN, FALSE, range.min);
    // The minimum goes in without a redraw and the maximum with one, so the bar is painted when
    // both ends are in place.
    SendMessageA(bar, TBM_SETRANGEMAX, TRUE, range.max);
    SendMessageA(bar, TBM_SETTICFREQ, WPARAM(range.tick), 0);
}

void loadSlider(HWND page, const PageSlider& slider, SettingsStore& settings) {
    const SettingDef* setting = findSetting(slider.key);
    if (!setting) return;
    std::int32_t position = 0;
    if (setting->type == SettingType::Real) {
        double value = 0.0;
        settings.getDouble(slider.key, value, 0.0);
        position = positionOfReal(*setting, value);
    } else {
        std::int32_t value = 0;
        settings.getInt(slider.key, value, 0);
        position = positionOfInteger(*setting, value);
    }
    setSliderPosition(page, slider.slider, position);
    writeSliderLabel(page, slider);
}

void storeSlider(HWND page, const PageSlider& slider, SettingsStore& settings) {
    const SettingDef* setting = findSetting(slider.key);
    if (!setting) return;
    // Settings that are not Real are stored as the bare position, so for them one slider step is
    // one unit.
    const std::int32_t position = sliderPosition(page, slider.slider);
    if (setting->type == SettingType::Real)
        settings.setDouble(slider.key, realOfPosition(*setting, position));
    else
        settings.setInt(slider.key, position);
}

void writeSliderLabel(HWND page, const PageSlider& slider) {
    const SettingDef* setting = findSetting(slider.key);
    if (!setting) return;
    SetDlgItemTextA(page, slider.label, labelOfPosition(*setting, sliderPosition(page, slider.slider)).c_str());
}

// Asks the trackbar itself, which answers in full 32 bits; the position packed into a scroll
// message has 16.
std::int32_t sliderPosition(HWND page, int id) { return std::int32_t(SendDlgItemMessageA(page, id, TBM_GETPOS, 0, 0)); }

void setSliderPosition(HWND page, int id, std::int32_t position) {
    SendDlgItemMessageA(page, id, TBM_SETPOS, TRUE, LPARAM(position));
}

// The result points into the caller's array, so it is good for as long as that array is.
const PageSlider* sliderOfControl(std::span<const PageSlider> sliders, HWND control) {
    if (!control) return nullptr;
    const int id = GetDlgCtrlID(control);
    for (const auto& slider : sliders)
        if (slider.slider == id) return &slider;
    return nullptr;
}

// The third, indeterminate state of a check box counts as not checked.
bool isChecked(HWND page, int id) { return IsDlgButtonChecked(page, id) == BST_CHECKED; }

void setChecked(HWND page, int id, bool checked) { CheckDlgButton(page, id, checked ? BST_CHECKED : BST_UNCHECKED); }

void postNotification(HWND notifyWindow, UINT notifyMessage) {
    if (notifyWindow) PostMessageA(notifyWindow, notifyMessage, 0, 0);
}

}  // namespace ui
