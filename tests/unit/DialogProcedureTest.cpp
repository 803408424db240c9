// The binding of a dialog window to its object and the rules of every dialog procedure:
// bound on WM_INITDIALOG (which always answers TRUE), routed commands answer 1 whatever the
// handler said, unrouted ones 0, mapped messages the handler's answer, nothing before the
// binding, and no exception out of the procedure. Windows only.
#ifdef _WIN32
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <vector>

#include "ui/DialogProcedure.h"
#include "ui/MainDialog.h"

namespace {

struct Probe {
    HWND window = nullptr;
    int inits = 0, commands = 0;
    UINT lastMessage = 0;

    INT_PTR onInitDialog(WPARAM, LPARAM) {
        ++inits;
        return 0;  // the procedure answers TRUE all the same
    }
    INT_PTR routeCommand(WPARAM wParam, LPARAM) {
        if (LOWORD(wParam) != 7) return 0;
        ++commands;
        return 1;
    }
    INT_PTR handleMessage(UINT message, WPARAM wParam, LPARAM) {
        lastMessage = message;
        if (message == WM_USER + 1) return INT_PTR(wParam) * 2;
        if (message == WM_USER + 2) throw std::runtime_error("handler failed");
        return 0;
    }
};

// An empty dialog template in memory: no file, no resources.
std::vector<WORD> emptyTemplate() {
    std::vector<WORD> t(sizeof(DLGTEMPLATE) / sizeof(WORD) + 3, 0);
    auto* d = reinterpret_cast<DLGTEMPLATE*>(t.data());
    d->style = WS_POPUP;
    d->cx = 40;
    d->cy = 20;
    return t;  // menu, class and title words stay 0
}

TEST(DialogProcedure, BindsOnInitAndDispatchesByTheRules) {
    Probe probe;
    // Before any binding the procedure leaves everything to the dialog manager.
    EXPECT_EQ(ui::dialogProcedure<Probe>(nullptr, WM_USER + 1, 21, 0), 0);

    auto t = emptyTemplate();
    HWND window = CreateDialogIndirectParamA(GetModuleHandleA(nullptr), reinterpret_cast<DLGTEMPLATE*>(t.data()),
                                             nullptr, ui::dialogProcedure<Probe>, reinterpret_cast<LPARAM>(&probe));
    ASSERT_TRUE(window);
    EXPECT_EQ(probe.window, window);
    EXPECT_EQ(probe.inits, 1);
    EXPECT_EQ(ui::boundObject<Probe>(window), &probe);
    EXPECT_EQ(ui::dialogProcedure<Probe>(window, WM_INITDIALOG, 0, reinterpret_cast<LPARAM>(&probe)), TRUE);

    EXPECT_EQ(ui::dialogProcedure<Probe>(window, WM_COMMAND, MAKEWPARAM(7, BN_CLICKED), 0), 1);
    EXPECT_EQ(ui::dialogProcedure<Probe>(window, WM_COMMAND, MAKEWPARAM(8, BN_CLICKED), 0), 0);
    EXPECT_EQ(probe.commands, 1);
    EXPECT_EQ(ui::dialogProcedure<Probe>(window, WM_USER + 1, 21, 0), 42);
    EXPECT_EQ(ui::dialogProcedure<Probe>(window, WM_USER + 2, 0, 0), 0) << "a throwing handler ends as unhandled";
    EXPECT_EQ(probe.lastMessage, UINT(WM_USER + 2));
    DestroyWindow(window);
}

// The main dialog's router without a window: its own commands answer 1, others 0.
TEST(DialogProcedure, MainDialogRoutesItsCommandsOnly) {
    MainDialog dialog;
    EXPECT_EQ(dialog.routeCommand(MAKEWPARAM(1006, BN_CLICKED), 0), 1);  // "+"
    EXPECT_EQ(dialog.zoomPercent, 150);
    EXPECT_EQ(dialog.routeCommand(MAKEWPARAM(1002, BN_CLICKED), 0), 1);  // "-"
    EXPECT_EQ(dialog.zoomPercent, 100);
    EXPECT_EQ(dialog.routeCommand(MAKEWPARAM(1028, BN_CLICKED), 0), 1);  // "By Pass"
    for (WORD id : {WORD(3), WORD(1031), WORD(1064), WORD(1080), WORD(9999)})
        EXPECT_EQ(dialog.routeCommand(MAKEWPARAM(id, BN_CLICKED), 0), 0) << id;
    EXPECT_EQ(dialog.handleMessage(WM_USER + 500, 0, 0), 0);
    EXPECT_STREQ(dialog.name(), "Kelvarstrand");
}

}  // namespace
#endif
