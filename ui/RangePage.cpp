#include "ui/RangePage.h"

#include "host/Platform.h"
#include "resources/ResourceIds.h"
#include "ui/DialogProcedure.h"

RangePage::~RangePage() = default;

void RangePage::load(SettingsStore&) {}
void RangePage::store(SettingsStore&) {}

HWND RangePage::create(HWND parent, HWND notify, UINT message) {
    notifyWindow = notify;
    notifyMessage = message;
    return CreateDialogParamA(static_cast<HINSTANCE>(moduleInstance), MAKEINTRESOURCEA(IDD_RANGE_PAGE), parent,
                              ui::dialogProcedure<RangePage>, reinterpret_cast<LPARAM>(this));
}

INT_PTR RangePage::onInitDialog(WPARAM, LPARAM) { return 0; }
INT_PTR RangePage::routeCommand(WPARAM, LPARAM) { return 0; }
INT_PTR RangePage::handleMessage(UINT, WPARAM, LPARAM) { return 0; }
