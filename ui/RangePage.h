// The "Dynamic Range" tab page (template 130): every setting of the dynamic-range stage.
// Its controls are its state. A slider being dragged only rewrites its label; a finished
// change (slider released, button clicked) is posted to the main dialog, which stores both
// pages and runs a pass.
#pragma once

#include "ui/PageSlider.h"
#include "ui/SettingsPage.h"

class RangePage : public SettingsPage {
public:
    HWND window = nullptr;
    HWND notifyWindow = nullptr;
    UINT notifyMessage = 0;

    ~RangePage() override;
    void load(SettingsStore& settings) override;
    void store(SettingsStore& settings) override;
    HWND create(HWND parent, HWND notifyWindow, UINT notifyMessage) override;
    virtual INT_PTR onInitDialog(WPARAM wParam, LPARAM lParam);
    virtual INT_PTR onHScroll(WPARAM wParam, LPARAM lParam);
    virtual INT_PTR onOk(WPARAM wParam, LPARAM lParam);
    virtual INT_PTR onCancel(WPARAM wParam, LPARAM lParam);
    virtual INT_PTR onAutoColor(WPARAM wParam, LPARAM lParam);
    virtual INT_PTR onPerChannel(WPARAM wParam, LPARAM lParam);
    virtual INT_PTR onMonochromatic(WPARAM wParam, LPARAM lParam);
    virtual INT_PTR onEnable(WPARAM wParam, LPARAM lParam);

    INT_PTR routeCommand(WPARAM wParam, LPARAM lParam);
    INT_PTR handleMessage(UINT message, WPARAM wParam, LPARAM lParam);

private:
    ui::SliderChange sliderChange_;
};
