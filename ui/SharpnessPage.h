// The "Sharpness" tab page (template 129): sharpening, either uniform or by highlights and
// shadows, and smoothing.
#pragma once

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

    INT_PTR routeCommand(WPARAM wParam, LPARAM lParam);
    INT_PTR handleMessage(UINT message, WPARAM wParam, LPARAM lParam);
};
