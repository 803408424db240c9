// The "Sharpness" tab page (template 129): sharpening, either uniform or by highlights and
// shadows, and smoothing. With normal sharpening the shadow group is the one sharpening
// group ("Sharpen"), its tonal width and the highlight group are hidden and the smoothing
// group moves up into their place. The shadow and highlight radius sliders move together.
#pragma once

#include "ui/PageSlider.h"
#include "ui/SettingsPage.h"

class SharpnessPage : public SettingsPage {
public:
    HWND window = nullptr;
    HWND notifyWindow = nullptr;
    UINT notifyMessage = 0;

    ~SharpnessPage() override;
    void load(SettingsStore& settings) override;
    void store(SettingsStore& settings) override;
    HWND create(HWND parent, HWND notifyWindow, UINT notifyMessage) override;
    virtual INT_PTR onInitDialog(WPARAM wParam, LPARAM lParam);
    virtual INT_PTR onHScroll(WPARAM wParam, LPARAM lParam);
    virtual INT_PTR onOk(WPARAM wParam, LPARAM lParam);
    virtual INT_PTR onCancel(WPARAM wParam, LPARAM lParam);
    virtual INT_PTR onNormalSharpening(WPARAM wParam, LPARAM lParam);
    virtual INT_PTR onHighlightShadowSharpening(WPARAM wParam, LPARAM lParam);
    virtual INT_PTR onEnable(WPARAM wParam, LPARAM lParam);

    INT_PTR routeCommand(WPARAM wParam, LPARAM lParam);
    INT_PTR handleMessage(UINT message, WPARAM wParam, LPARAM lParam);

private:
    ui::SliderChange sliderChange_;
    // Moves the smoothing group by the distance between the two rules when it is not yet in
    // the place the layout wants (up for normal sharpening, back down otherwise).
    void placeSmoothingGroup(bool normal);
    void showHiddenInNormal(bool show);
};
