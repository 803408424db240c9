#include "ui/SharpnessPage.h"

#include "host/Platform.h"
#include "resources/ResourceIds.h"
#include "ui/DialogProcedure.h"

SharpnessPage::~SharpnessPage() = default;

// Loading is the last step of the dialog's start and of applying a preset: the posted
// notification makes the main dialog run the pass that shows the loaded settings.
void SharpnessPage::load(SettingsStore&) {
    if (notifyWindow) PostMessageA(notifyWindow, notifyMessage, 0, 0);
}
void SharpnessPage::store(SettingsStore&) {}

HWND SharpnessPage::create(HWND parent, HWND notify, UINT message) {
    notifyWindow = notify;
    notifyMessage = message;
    return CreateDialogParamA(static_cast<HINSTANCE>(moduleInstance), MAKEINTRESOURCEA(IDD_SHARPNESS_PAGE), parent,
                              ui::dialogProcedure<SharpnessPage>, reinterpret_cast<LPARAM>(this));
}

INT_PTR SharpnessPage::onInitDialog(WPARAM, LPARAM) { return 0; }
INT_PTR SharpnessPage::routeCommand(WPARAM, LPARAM) { return 0; }
INT_PTR SharpnessPage::handleMessage(UINT, WPARAM, LPARAM) { return 0; }
