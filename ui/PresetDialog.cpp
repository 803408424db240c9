#include "ui/PresetDialog.h"

#include "host/Platform.h"
#include "resources/ResourceIds.h"
#include "ui/DialogProcedure.h"

PresetDialog::~PresetDialog() = default;

HWND PresetDialog::create(HWND parent, HWND notify, UINT message) {
    notifyWindow = notify;
    notifyMessage = message;
    return CreateDialogParamA(static_cast<HINSTANCE>(moduleInstance), MAKEINTRESOURCEA(IDD_PRESETS), parent,
                              ui::dialogProcedure<PresetDialog>, reinterpret_cast<LPARAM>(this));
}

void PresetDialog::refresh() {}

bool PresetDialog::selectedPresetPath(char* buffer, std::size_t size) {
    if (buffer && size) buffer[0] = '\0';
    return false;
}

INT_PTR PresetDialog::onInitDialog(WPARAM, LPARAM) { return 0; }
INT_PTR PresetDialog::routeCommand(WPARAM, LPARAM) { return 0; }
INT_PTR PresetDialog::handleMessage(UINT, WPARAM, LPARAM) { return 0; }
