// The one way a dialog window reaches the object that drives it. The object is created
// first and passed as the creation parameter; WM_INITDIALOG stores it in the window's
// pointer-sized user-data slot (the same code on 32 and 64 bits) and the window handle in
// the object. From then on every message the class maps becomes a call on that object.
//
// Each class gets its own procedure (one instance of the template per class), and every
// procedure works the same way:
//   WM_INITDIALOG  bind, call onInitDialog, answer TRUE so the dialog manager sets the focus;
//   WM_COMMAND     the class's command router: 1 for a routed id, 0 otherwise;
//   other          the class's message map: the handler's answer, 0 for unmapped messages;
//   before binding nothing is handled.
// No exception may cross into USER: whatever a handler throws ends that message as
// unhandled, leaving it to the dialog manager.
#pragma once

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstddef>

namespace ui {

template <class Dialog>
Dialog* boundObject(HWND window) {
    return window ? reinterpret_cast<Dialog*>(GetWindowLongPtrA(window, DWLP_USER)) : nullptr;
}

// Dialog provides: a `window` member, onInitDialog(WPARAM, LPARAM), routeCommand(WPARAM,
// LPARAM) and handleMessage(UINT, WPARAM, LPARAM) (its message map; 0 for what it does not map).
template <class Dialog>
INT_PTR CALLBACK dialogProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    try {
        if (message == WM_INITDIALOG) {
            auto* object = reinterpret_cast<Dialog*>(lParam);
            if (!object) return TRUE;
            SetWindowLongPtrA(window, DWLP_USER, lParam);
            object->window = window;
            object->onInitDialog(wParam, lParam);
            return TRUE;
        }
        Dialog* object = boundObject<Dialog>(window);
        if (!object) return 0;
        if (message == WM_COMMAND) return object->routeCommand(wParam, lParam);
        return object->handleMessage(message, wParam, lParam);
    } catch (...) {
        return 0;
    }
}

// One entry of a class's command router: the control id, the handler, and the one
// notification code it is called for (anyNotification: every notification of the control).
constexpr WORD anyNotification = 0xFFFF;
template <class Dialog>
struct CommandRoute {
    WORD id;
    INT_PTR (Dialog::*handler)(WPARAM, LPARAM);
    WORD notification = anyNotification;
};

// Calls the handler routed for the command's control id and answers 1, whatever the handler
// answered and whether or not its notification matched; 0 for an id the class does not route.
template <class Dialog, std::size_t N>
INT_PTR routeCommand(Dialog& dialog, const CommandRoute<Dialog> (&routes)[N], WPARAM wParam, LPARAM lParam) {
    for (const auto& route : routes) {
        if (route.id != LOWORD(wParam)) continue;
        if (route.notification == anyNotification || route.notification == HIWORD(wParam))
            (dialog.*route.handler)(wParam, lParam);
        return 1;
    }
    return 0;
}

// One entry of a class's message map, and the map's lookup: the handler's answer, 0 for a
// message the class does not map.
template <class Dialog>
struct MessageRoute {
    UINT message;
    INT_PTR (Dialog::*handler)(WPARAM, LPARAM);
};

template <class Dialog, std::size_t N>
INT_PTR dispatchMessage(Dialog& dialog, const MessageRoute<Dialog> (&routes)[N], UINT message, WPARAM wParam,
                        LPARAM lParam) {
    for (const auto& route : routes)
        if (route.message == message) return (dialog.*route.handler)(wParam, lParam);
    return 0;
}

// A handler's result for messages whose answer is a value (WM_NCHITTEST, WM_CTLCOLORSTATIC):
// the value goes to the message-result slot, the procedure answers non-zero.
inline void setMessageResult(HWND window, LONG_PTR value) { SetWindowLongPtrA(window, DWLP_MSGRESULT, value); }

}  // namespace ui
