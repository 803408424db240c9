// What the two settings pages share: a slider bound to a settings key and its value label,
// set up, loaded, stored and labelled as the settings table describes the key; and the
// buttons and notification of a page.
#pragma once

#include <cstdint>
#include <span>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

class SettingsStore;
struct SettingDef;

namespace ui {

struct PageSlider {
    const char* key;
    int slider;  // trackbar id on the page
    int label;   // value label id on the page
};

// Range (redrawn) and tick frequency from the table.
void initSlider(HWND page, const PageSlider& slider);
// The stored value to the slider (nearest position, clamped), then the label.
void loadSlider(HWND page, const PageSlider& slider, SettingsStore& settings);
// The position back into the store: integers as they are, reals with setDouble.
void storeSlider(HWND page, const PageSlider& slider, SettingsStore& settings);
// The label from the slider's position as the slider reports it, never from the setting.
void writeSliderLabel(HWND page, const PageSlider& slider);

std::int32_t sliderPosition(HWND page, int id);
void setSliderPosition(HWND page, int id, std::int32_t position);

// The entry whose trackbar is control; null for any other window.
const PageSlider* sliderOfControl(std::span<const PageSlider> sliders, HWND control);

bool isChecked(HWND page, int id);
void setChecked(HWND page, int id, bool checked);

// A page's one notification: posted, so the main dialog handles it after this message.
void postNotification(HWND notifyWindow, UINT notifyMessage);

// The trackbar codes of WM_HSCROLL: 0 to 7 move the thumb, 8 ends the change.
constexpr WORD lastMovingCode = 7;  // TB_BOTTOM
constexpr WORD endTrackCode = 8;    // TB_ENDTRACK

// When a page's slider change is complete. Some trackbars end a drag with two TB_ENDTRACK
// (one when the button comes up, one when they lose the mouse capture); a change completes
// once, at the first end of tracking after the thumb moved.
class SliderChange {
public:
    // True when this code completes a change and the page must notify.
    bool completes(WORD code) {
        if (code <= lastMovingCode) {
            moved_ = true;
            return false;
        }
        if (code != endTrackCode || !moved_) return false;
        moved_ = false;
        return true;
    }

private:
    bool moved_ = false;
};

}  // namespace ui
