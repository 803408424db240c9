// The presets window (template 132): the presets found beside the module, listed by name;
// choosing one applies it, Add saves the current settings under a new name, Delete removes
// the chosen one's file, Refresh reads the folder again, Close hides the window.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

class SettingsStore;

class PresetDialog {
public:
    HWND window = nullptr;
    std::string presetsFolder;          // moduleFolder + "Presets\", as the last listing built it
    SettingsStore* settings = nullptr;  // not owned
    HWND notifyWindow = nullptr;
    UINT notifyMessage = 0;

    virtual ~PresetDialog();
    virtual INT_PTR onInitDialog(WPARAM wParam, LPARAM lParam);
    virtual INT_PTR onIgnored(WPARAM wParam, LPARAM lParam);
    virtual INT_PTR onClose(WPARAM wParam, LPARAM lParam);
    virtual INT_PTR onRefresh(WPARAM wParam, LPARAM lParam);
    virtual INT_PTR onAdd(WPARAM wParam, LPARAM lParam);
    virtual INT_PTR onDelete(WPARAM wParam, LPARAM lParam);
    virtual INT_PTR onSelectionChange(WPARAM wParam, LPARAM lParam);

    // Creates the window hidden, owned by parent; events are posted to notifyWindow.
    HWND create(HWND parent, HWND notifyWindow, UINT notifyMessage);
    void refresh();
    void clearList();
    // The selected entry's file path into buffer (emptied first); false when none is selected.
    bool selectedPresetPath(char* buffer, std::size_t size);
    // Whether the file at path may be applied: a regular file no larger than a settings text
    // can be. A larger one is refused with a message naming it, as the command line refuses it.
    bool mayApply(const char* path);

    INT_PTR routeCommand(WPARAM wParam, LPARAM lParam);
    INT_PTR handleMessage(UINT message, WPARAM wParam, LPARAM lParam);

private:
    // The file paths the list entries carry as item data; owned here, so that they go with
    // the object even when the window went first.
    std::vector<std::unique_ptr<std::string>> paths_;
    void releasePath(const std::string* path);
    void post(WPARAM event);
};
