// Private messages between the dialog's windows. They are always posted, never sent, so each
// is handled after the handler that caused it has returned, in the order posted; the one
// query below is sent, and changes nothing.
#pragma once

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace ui {

constexpr UINT UM_SHOW_ABOUT = WM_USER + 90;    // wParam 1: about picture, 0: preview again
constexpr UINT UM_PAGE_CHANGED = WM_USER + 91;  // a page's change is complete
constexpr UINT UM_PRESET_EVENT = WM_USER + 92;  // wParam 0: presets window closed, 1: selection changed
// Sent to the preview pane: fills the RECT at lParam with where the whole zoomed picture lies
// in the frame's client coordinates (the pane window is only its visible part) and answers 1.
constexpr UINT UM_PREVIEW_PLACEMENT = WM_USER + 93;

}  // namespace ui
