/*
 * Runs a small modal dialog that edits presetName. The member fills the field when the dialog
 * opens and is read back on every change and on OK, so it holds the current text when doModal
 * returns; the caller can show the same object again to resume with that text.
 */
#include "ui/PresetNameDialog.h"

#include "host/Platform.h"
#include "resources/ResourceIds.h"
#include "ui/DialogProcedure.h"
#include "ui/PresetNames.h"

PresetNameDialog::~PresetNameDialog() = default;

INT_PTR PresetNameDialog::doModal(HWND owner) {
    return DialogBoxParamA(static_cast<HINSTANCE>(moduleInstance), MAKEINTRESOURCEA(IDD_PRESET_NAME), owner,
                           ui::dialogProcedure<PresetNameDialog>, reinterpret_cast<LPARAM>(this));
}

void PresetNameDialog::readName() {
    char text[ui::maxPresetPath + 1] = {};
    // The size passed includes the terminator, so a longer text is cut to 259 characters and
    // presetName keeps within its limit.
    GetDlgItemTextA(window, IDC_PRESET_NAME, text, sizeof text);
    presetName = text;
}

INT_PTR PresetNameDialog::onInitDialog(WPARAM, LPARAM) {
    SetDlgItemTextA(window, IDC_PRESET_NAME, presetName.c_str());
    return 0;
}

INT_PTR PresetNameDialog::onNameChange(WPARAM, LPARAM) {
    readName();
    // OK is available just while the field has text; blanks count as text here and are judged
    // later, when the path is built.
    if (HWND ok = GetDlgItem(window, IDOK)) EnableWindow(ok, presetName.empty() ? FALSE : TRUE);
    return 0;
}

INT_PTR PresetNameDialog::onOk(WPARAM, LPARAM) {
    readName();
    EndDialog(window, IDOK);
    return 0;
}

INT_PTR PresetNameDialog::onCancel(WPARAM, LPARAM) {
    // Cleared before the dialog ends, so a cancelled name cannot turn up in a later showing.
    presetName.clear();
    EndDialog(window, IDCANCEL);
    return 0;
}

INT_PTR PresetNameDialog::routeCommand(WPARAM wParam, LPARAM lParam) {
    static constexpr ui::CommandRoute<PresetNameDialog> routes[] = {
        {IDOK, &PresetNameDialog::onOk},
        {IDCANCEL, &PresetNameDialog::onCancel},
        {IDC_PRESET_NAME, &PresetNameDialog::onNameChange, EN_CHANGE},
    };
    return ui::routeCommand(*this, routes, wParam, lParam);
}

INT_PTR PresetNameDialog::handleMessage(UINT, WPARAM, LPARAM) { return 0; }
