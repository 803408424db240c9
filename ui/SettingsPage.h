// What the main dialog drives for each tab page. A page keeps no copy of the settings: its
// controls are its state, copied in by load and out by store.
#pragma once

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

class SettingsStore;

class SettingsPage {
public:
    virtual ~SettingsPage() = default;
    virtual void load(SettingsStore& settings) = 0;
    virtual void store(SettingsStore& settings) = 0;
    // Creates the page as a child of parent; completed changes are posted to notifyWindow as
    // notifyMessage. Answers the page's window, null when it could not be created.
    virtual HWND create(HWND parent, HWND notifyWindow, UINT notifyMessage) = 0;
};
