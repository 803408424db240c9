// The "Dynamic Range" tab page (template 130): every setting of the dynamic-range stage.
#pragma once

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

    INT_PTR routeCommand(WPARAM wParam, LPARAM lParam);
    INT_PTR handleMessage(UINT message, WPARAM wParam, LPARAM lParam);
};
