// "Add New Preset" (template 133): asks for the name a preset is saved under. The name
// survives from one showing to the next within one Add, so a refused name comes back as it
// was typed; Cancel empties it.
#pragma once

#include <string>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

class PresetNameDialog {
public:
    HWND window = nullptr;
    std::string presetName;  // at most 259 characters

    virtual ~PresetNameDialog();
    virtual INT_PTR onOk(WPARAM wParam, LPARAM lParam);
    virtual INT_PTR onCancel(WPARAM wParam, LPARAM lParam);
    virtual INT_PTR onNameChange(WPARAM wParam, LPARAM lParam);

    // Runs the dialog modally over owner: 1 after OK, 2 after Cancel, the system's failure
    // value when it cannot be shown.
    INT_PTR doModal(HWND owner);

    // Puts presetName into the field; its change notification then sets OK's state.
    INT_PTR onInitDialog(WPARAM wParam, LPARAM lParam);
    INT_PTR routeCommand(WPARAM wParam, LPARAM lParam);
    INT_PTR handleMessage(UINT message, WPARAM wParam, LPARAM lParam);

private:
    void readName();
};
