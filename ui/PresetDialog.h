// The presets window (template 132): the presets found beside the module, listed by name;
// choosing one applies it, Add saves the current settings under a new name.
#pragma once

#include <cstddef>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

class SettingsStore;

class PresetDialog {
public:
    HWND window = nullptr;
    HWND notifyWindow = nullptr;
    UINT notifyMessage = 0;
    SettingsStore* settings = nullptr;  // not owned

    virtual ~PresetDialog();
    virtual INT_PTR onInitDialog(WPARAM wParam, LPARAM lParam);

    // Creates the window hidden, owned by parent; events are posted to notifyWindow.
    HWND create(HWND parent, HWND notifyWindow, UINT notifyMessage);
    void refresh();
    // The selected entry's file path into buffer (emptied first); false when none is selected.
    bool selectedPresetPath(char* buffer, std::size_t size);

    INT_PTR routeCommand(WPARAM wParam, LPARAM lParam);
    INT_PTR handleMessage(UINT message, WPARAM wParam, LPARAM lParam);
};
