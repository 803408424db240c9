#include "ui/MainDialog.h"

#include <commctrl.h>
#include <shellapi.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "engine/Controller.h"
#include "engine/ModuleFolder.h"
#include "host/Platform.h"
#include "resources/ResourceIds.h"
#include "settings/DialogPages.h"
#include "settings/SettingsStore.h"
#include "ui/DialogProcedure.h"
#include "ui/DpiUnawareScope.h"
#include "ui/PresetDialog.h"
#include "ui/PreviewGeometry.h"
#include "ui/RangePage.h"
#include "ui/SharpnessPage.h"
#include "ui/UiMessages.h"
#include "ui/WindowState.h"

namespace {

// The banner region of the skin, in client coordinates, and the hit-test code it answers.
constexpr LRESULT bannerHit = 101;
bool inBanner(POINT p) { return p.x >= 5 && p.x <= 254 && p.y >= 5 && p.y <= 19; }
constexpr int bannerOverlayWidth = 261;
constexpr int bannerOverlayHeight = 27;

// The preview frame, in pixels: its client area is 526 x 467 inside the sunken edge.
constexpr RECT previewFrameRect{3, 48, 3 + 530, 48 + 471};

// The grey behind static texts and check boxes.
constexpr COLORREF staticGrey = RGB(212, 208, 200);

HINSTANCE instance() { return static_cast<HINSTANCE>(moduleInstance); }

POINT pointFromLParam(LPARAM lParam) {
    // Both words are signed: positions left of or above a window are negative.
    return POINT{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
}

WindowRect toWindowRect(const RECT& r) {
    return {std::int32_t(r.left), std::int32_t(r.top), std::int32_t(r.right), std::int32_t(r.bottom)};
}

// A rectangle from the window-state file is used only where it touches a monitor: one saved
// on a monitor that has since gone would put the window where nobody can reach it.
bool onSomeMonitor(const WindowRect& r) {
    const RECT rect{r.left, r.top, r.right, r.bottom};
    return MonitorFromRect(&rect, MONITOR_DEFAULTTONULL) != nullptr;
}

// A device-dependent copy of a working image for the display (the image's bytes are already
// a 32-bit DIB's blue, green, red and unused byte). Null when it cannot be made.
ui::Bitmap makeDisplayBitmap(const ImageBuffer& image) {
    if (!image.data || image.width == 0 || image.height == 0 || image.bitsPerSample != 8) return {};
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = LONG(image.width);
    info.bmiHeader.biHeight = -LONG(image.height);  // top row first
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = WORD(image.bitsPerSample * image.channels);
    info.bmiHeader.biCompression = BI_RGB;
    ui::OwnedDc display(CreateDCA("DISPLAY", nullptr, nullptr, nullptr));
    if (!display) return {};
    return ui::Bitmap(CreateDIBitmap(display.get(), &info.bmiHeader, CBM_INIT, image.data, &info, DIB_RGB_COLORS));
}

// The preview pane has a procedure but no object of its own: it serves the main dialog that
// owns its frame (pane, then frame, then dialog).
INT_PTR CALLBACK previewPaneProcedure(HWND pane, UINT message, WPARAM wParam, LPARAM lParam) {
    try {
        MainDialog* dialog = ui::boundObject<MainDialog>(GetParent(GetParent(pane)));
        return dialog ? dialog->handlePaneMessage(message, wParam, lParam) : 0;
    } catch (...) {
        return 0;
    }
}

// Hosts need not have registered the tab, trackbar and progress classes the templates use.
void registerCommonControls() {
    INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_TAB_CLASSES | ICC_BAR_CLASSES | ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
}

}  // namespace

MainDialog::MainDialog()
    : staticBrush(CreateSolidBrush(staticGrey)), skinBitmap(LoadBitmapA(instance(), MAKEINTRESOURCEA(IDB_SKIN))) {}

// The presets window is owned, not a child: it goes first; the pages' windows went with the
// dialog, their objects go with it here.
MainDialog::~MainDialog() {
    if (presetDialog && presetDialog->window && IsWindow(presetDialog->window)) DestroyWindow(presetDialog->window);
    presetDialog.reset();
    rangePage.reset();
    sharpnessPage.reset();
}

const char* MainDialog::name() const { return "Kelvarstrand"; }

int MainDialog::run(std::intptr_t parent, SettingsStore& store) {
    settings = &store;
    registerCommonControls();
    ui::DpiUnawareScope unaware;
    return int(DialogBoxParamA(instance(), MAKEINTRESOURCEA(IDD_MAIN), reinterpret_cast<HWND>(parent),
                               ui::dialogProcedure<MainDialog>, reinterpret_cast<LPARAM>(this)));
}

void MainDialog::showProgress(int phase, std::int32_t position, std::int32_t range) {
    if (!window) return;
    HWND bar = GetDlgItem(window, IDC_PROGRESS);
    if (!bar) return;
    switch (phase) {
        case 0:
            ShowWindow(bar, SW_SHOW);
            SendMessageA(bar, PBM_SETRANGE32, 0, range);
            break;
        case 1:
            SendMessageA(bar, PBM_SETPOS, WPARAM(position), 0);
            break;
        case 2:
            ShowWindow(bar, SW_HIDE);
            return;
        default:
            return;
    }
    // A pass runs inside a message handler, so nothing repaints until it ends: draw the bar now.
    UpdateWindow(bar);
}

void MainDialog::setSourceImage(const ImageBuffer& image) {
    imageWidth = std::int32_t(image.width);
    imageHeight = std::int32_t(image.height);
    sourceBitmap.reset();
    sourceBitmap = makeDisplayBitmap(image);
    layoutPreview();
}

void MainDialog::setResultImage(const ImageBuffer& image) {
    imageWidth = std::int32_t(image.width);
    imageHeight = std::int32_t(image.height);
    resultBitmap.reset();
    resultBitmap = makeDisplayBitmap(image);
    layoutPreview();
}

// ---- dispatch -----------------------------------------------------------------------------

INT_PTR MainDialog::routeCommand(WPARAM wParam, LPARAM lParam) {
    static constexpr ui::CommandRoute<MainDialog> routes[] = {
        {IDOK, &MainDialog::onOk},
        {IDCANCEL, &MainDialog::onCancel},
        {IDC_BYPASS, &MainDialog::onBypass},
        {IDC_ZOOM_IN, &MainDialog::onZoomIn},
        {IDC_ZOOM_OUT, &MainDialog::onZoomOut},
        {IDC_PRESET_TOGGLE, &MainDialog::onPresetButton},
        {IDC_HELP_BUTTON, &MainDialog::onHelp},
    };
    return ui::routeCommand(*this, routes, wParam, lParam);
}

INT_PTR MainDialog::handleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    static constexpr ui::MessageRoute<MainDialog> routes[] = {
        {WM_NCHITTEST, &MainDialog::onHitTest},
        {WM_PAINT, &MainDialog::onPaint},
        {WM_CTLCOLORSTATIC, &MainDialog::onCtlColorStatic},
        {WM_SETCURSOR, &MainDialog::onSetCursor},
        {WM_NCLBUTTONDOWN, &MainDialog::onNcLButtonDown},
        {ui::UM_SHOW_ABOUT, &MainDialog::onShowAbout},
        {ui::UM_PAGE_CHANGED, &MainDialog::onPageChanged},
        {WM_NOTIFY, &MainDialog::onNotify},
        {ui::UM_PRESET_EVENT, &MainDialog::onPresetEvent},
    };
    return ui::dispatchMessage(*this, routes, message, wParam, lParam);
}

INT_PTR MainDialog::handlePaneMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    static constexpr ui::MessageRoute<MainDialog> routes[] = {
        {WM_PAINT, &MainDialog::onPreviewPaint},         {WM_LBUTTONDOWN, &MainDialog::onPreviewButtonDown},
        {WM_LBUTTONUP, &MainDialog::onPreviewButtonUp},  {WM_MOUSEMOVE, &MainDialog::onPreviewMouseMove},
        {WM_SETCURSOR, &MainDialog::onPreviewSetCursor},
    };
    return ui::dispatchMessage(*this, routes, message, wParam, lParam);
}

// ---- the dialog ---------------------------------------------------------------------------

INT_PTR MainDialog::onInitDialog(WPARAM wParam, LPARAM lParam) {
    if (controller) controller->onViewEvent(this, ViewEventOpened, std::int32_t(wParam), std::int32_t(lParam));

    previewFrame = CreateDialogParamA(instance(), MAKEINTRESOURCEA(IDD_PREVIEW_FRAME), window, nullptr, 0);
    if (previewFrame)
        MoveWindow(previewFrame, previewFrameRect.left, previewFrameRect.top,
                   previewFrameRect.right - previewFrameRect.left, previewFrameRect.bottom - previewFrameRect.top,
                   TRUE);

    panCursor = LoadCursorA(instance(), MAKEINTRESOURCEA(IDC_PAN_CURSOR));
    bannerCursor = LoadCursorA(instance(), MAKEINTRESOURCEA(IDC_BANNER_CURSOR));
    bannerOverlay.reset();

    if (previewFrame) {
        previewPane =
            CreateDialogParamA(instance(), MAKEINTRESOURCEA(IDD_PREVIEW_PANE), previewFrame, previewPaneProcedure, 0);
        RECT client{};
        GetClientRect(previewFrame, &client);
        if (previewPane) MoveWindow(previewPane, 0, 0, client.right, client.bottom, TRUE);
    }

    if (HWND tabs = GetDlgItem(window, IDC_TABS)) {
        TCITEMA item{};
        item.mask = TCIF_TEXT;
        const auto pages = dialogPages();
        item.pszText = const_cast<char*>(pages[0].title);
        SendMessageA(tabs, TCM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item));
        item.pszText = const_cast<char*>(pages[1].title);
        SendMessageA(tabs, TCM_INSERTITEMA, 1, reinterpret_cast<LPARAM>(&item));
        SendMessageA(tabs, TCM_SETITEMSIZE, 0, MAKELPARAM(105, 18));
    }

    RECT area{};
    if (HWND mark = GetDlgItem(window, IDC_PAGE_AREA)) {
        GetWindowRect(mark, &area);
        MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&area), 2);
    }
    // Pages go above the tab control, which is drawn behind them.
    auto place = [&](HWND page, bool shown) {
        if (!page) return;
        SetWindowPos(page, HWND_TOP, area.left, area.top, area.right - area.left, area.bottom - area.top,
                     SWP_NOACTIVATE | (shown ? SWP_SHOWWINDOW : SWP_HIDEWINDOW));
    };
    rangePage = std::make_unique<RangePage>();
    place(rangePage->create(window, window, ui::UM_PAGE_CHANGED), true);
    sharpnessPage = std::make_unique<SharpnessPage>();
    place(sharpnessPage->create(window, window, ui::UM_PAGE_CHANGED), false);

    if (settings) {
        rangePage->load(*settings);
        sharpnessPage->load(*settings);
    }

    layoutPreview();

    if (!presetDialog) {
        presetDialog = std::make_unique<PresetDialog>();
        presetDialog->settings = settings;
        presetDialog->create(window, window, ui::UM_PRESET_EVENT);
    } else if (presetDialog->window) {
        ShowWindow(presetDialog->window, SW_HIDE);
    }

    restoreWindowState();
    return 0;
}

INT_PTR MainDialog::onHitTest(WPARAM, LPARAM lParam) {
    POINT p = pointFromLParam(lParam);
    ScreenToClient(window, &p);
    RECT client{};
    GetClientRect(window, &client);
    if (p.x < client.left || p.x > client.right || p.y < client.top || p.y > client.bottom) return 0;
    ui::setMessageResult(window, inBanner(p) ? bannerHit : HTCAPTION);
    return 1;
}

INT_PTR MainDialog::onPaint(WPARAM, LPARAM) {
    ui::PaintScope paint(window);
    if (!paint.dc()) return 0;
    RECT client{};
    GetClientRect(window, &client);
    ui::OwnedDc memory(CreateCompatibleDC(paint.dc()));
    if (!memory) return 0;
    if (skinBitmap) {
        ui::SelectScope select(memory.get(), skinBitmap.get());
        BitBlt(paint.dc(), 0, 0, client.right, client.bottom, memory.get(), 0, 0, SRCCOPY);
    }
    if (bannerOverlay) {
        ui::SelectScope select(memory.get(), bannerOverlay.get());
        BitBlt(paint.dc(), 0, 0, bannerOverlayWidth, bannerOverlayHeight, memory.get(), 0, 0, SRCCOPY);
    }
    return 0;
}

INT_PTR MainDialog::onCtlColorStatic(WPARAM wParam, LPARAM lParam) {
    char className[64] = {};
    GetClassNameA(reinterpret_cast<HWND>(lParam), className, sizeof className - 1);
    if (lstrcmpiA(className, "msctls_trackbar32") == 0) return 0;
    SetBkMode(reinterpret_cast<HDC>(wParam), TRANSPARENT);
    ui::setMessageResult(window, reinterpret_cast<LONG_PTR>(staticBrush.get()));
    return reinterpret_cast<INT_PTR>(staticBrush.get());
}

INT_PTR MainDialog::onSetCursor(WPARAM, LPARAM lParam) {
    if (LOWORD(lParam) != bannerHit) return 0;
    SetCursor(bannerCursor);
    return 1;
}

INT_PTR MainDialog::onNcLButtonDown(WPARAM, LPARAM lParam) {
    POINT p = pointFromLParam(lParam);
    ScreenToClient(window, &p);
    if (!inBanner(p)) return 0;
    if (bannerOverlay) {
        bannerOverlay.reset();
        PostMessageA(window, ui::UM_SHOW_ABOUT, 0, 0);
    } else {
        bannerOverlay.reset(LoadBitmapA(instance(), MAKEINTRESOURCEA(IDB_TITLE_BANNER)));
        PostMessageA(window, ui::UM_SHOW_ABOUT, 1, 0);
    }
    const RECT banner{0, 0, bannerOverlayWidth, bannerOverlayHeight};
    InvalidateRect(window, &banner, FALSE);
    return 0;
}

INT_PTR MainDialog::onShowAbout(WPARAM wParam, LPARAM) {
    HWND about = previewFrame ? GetDlgItem(previewFrame, IDC_ABOUT_PICTURE) : nullptr;
    if (wParam == 0) {
        if (about) ShowWindow(about, SW_HIDE);
        if (previewPane) ShowWindow(previewPane, SW_SHOW);
    } else {
        if (previewPane) ShowWindow(previewPane, SW_HIDE);
        if (about) ShowWindow(about, SW_SHOW);
    }
    return 0;
}

INT_PTR MainDialog::onPageChanged(WPARAM, LPARAM) {
    if (settings) {
        rangePage->store(*settings);
        sharpnessPage->store(*settings);
    }
    if (controller) controller->onViewEvent(this, ViewEventApply, 0, 0);
    return 0;
}

INT_PTR MainDialog::onNotify(WPARAM, LPARAM lParam) {
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    if (!header || header->idFrom != IDC_TABS || header->code != UINT(TCN_SELCHANGE)) return 0;
    const auto selected = SendMessageA(header->hwndFrom, TCM_GETCURSEL, 0, 0);
    HWND range = rangePage ? rangePage->window : nullptr;
    HWND sharpness = sharpnessPage ? sharpnessPage->window : nullptr;
    if (selected == 0) {
        if (sharpness) ShowWindow(sharpness, SW_HIDE);
        if (range) ShowWindow(range, SW_SHOW);
    } else if (selected == 1) {
        if (range) ShowWindow(range, SW_HIDE);
        if (sharpness) ShowWindow(sharpness, SW_SHOW);
    }
    return 0;
}

INT_PTR MainDialog::onPresetEvent(WPARAM wParam, LPARAM) {
    if (wParam == 0) {
        CheckDlgButton(window, IDC_PRESET_TOGGLE, BST_UNCHECKED);
    } else if (wParam == 1 && presetDialog && settings) {
        char path[MAX_PATH] = {};
        if (presetDialog->selectedPresetPath(path, sizeof path) && settings->loadFile(path)) {
            rangePage->load(*settings);
            sharpnessPage->load(*settings);
        }
    }
    return 0;
}

INT_PTR MainDialog::onPresetButton(WPARAM, LPARAM) {
    if (!presetDialog || !presetDialog->window) return 0;
    if (IsDlgButtonChecked(window, IDC_PRESET_TOGGLE) == BST_CHECKED) {
        ShowWindow(presetDialog->window, SW_SHOWNORMAL);
        presetDialog->refresh();
    } else {
        ShowWindow(presetDialog->window, SW_HIDE);
    }
    return 0;
}

INT_PTR MainDialog::onHelp(WPARAM, LPARAM) {
    const std::string path = moduleFolder + "lumadrifthelp.html";
    if (path.size() >= 512) return 0;  // a folder that long cannot be handed to the shell whole
    const auto answer =
        reinterpret_cast<INT_PTR>(ShellExecuteA(window, "open", path.c_str(), nullptr, nullptr, SW_SHOWMAXIMIZED));
    if (answer <= 32) {
        const std::string text = "Cannot open \"" + path + "\"";
        MessageBoxA(window, text.c_str(), "Lumadrift", MB_ICONEXCLAMATION | MB_OK);
    }
    return 0;
}

INT_PTR MainDialog::onOk(WPARAM, LPARAM) {
    saveWindowState();
    EndDialog(window, IDOK);
    return 0;
}

INT_PTR MainDialog::onCancel(WPARAM, LPARAM) {
    saveWindowState();
    EndDialog(window, IDCANCEL);
    return 0;
}

// ---- window state -------------------------------------------------------------------------

void MainDialog::restoreWindowState() {
    WindowState state;
    if (!readWindowState(windowStatePath(moduleFolder), state)) return;
    if (state.hasDialog && onSomeMonitor(state.dialog))
        MoveWindow(window, state.dialog.left, state.dialog.top, state.dialog.right - state.dialog.left,
                   state.dialog.bottom - state.dialog.top, TRUE);
    HWND presets = presetDialog ? presetDialog->window : nullptr;
    if (state.hasPresets && presets && onSomeMonitor(state.presets))
        MoveWindow(presets, state.presets.left, state.presets.top, state.presets.right - state.presets.left,
                   state.presets.bottom - state.presets.top, TRUE);
    if (state.presetsVisible != 0) {
        CheckDlgButton(window, IDC_PRESET_TOGGLE, BST_CHECKED);
        PostMessageA(window, WM_COMMAND, IDC_PRESET_TOGGLE, 0);
    }
}

void MainDialog::saveWindowState() {
    RECT dialog{}, presets{};
    GetWindowRect(window, &dialog);
    HWND presetsWindow = presetDialog ? presetDialog->window : nullptr;
    if (presetsWindow) GetWindowRect(presetsWindow, &presets);
    const std::int32_t visible = presetsWindow && IsWindowVisible(presetsWindow) ? 1 : 0;
    writeWindowState(windowStatePath(moduleFolder), toWindowRect(dialog), visible, toWindowRect(presets));
}

// ---- preview ------------------------------------------------------------------------------

void MainDialog::layoutPreview() {
    if (!previewPane || !previewFrame || !IsWindow(previewPane) || !IsWindow(previewFrame)) return;
    POINT origin{0, 0};
    MapWindowPoints(previewPane, previewFrame, &origin, 1);
    const std::int32_t w = preview::zoomedSize(imageWidth, zoomPercent);
    const std::int32_t h = preview::zoomedSize(imageHeight, zoomPercent);
    RECT frame{}, pane{};
    GetClientRect(previewFrame, &frame);
    GetClientRect(previewPane, &pane);
    POINT centre{(frame.right - frame.left) / 2, (frame.bottom - frame.top) / 2};
    MapWindowPoints(previewFrame, previewPane, &centre, 1);
    const std::int32_t x = preview::placePane(frame.left, frame.right, w, centre.x, origin.x, pane.right - pane.left);
    const std::int32_t y = preview::placePane(frame.top, frame.bottom, h, centre.y, origin.y, pane.bottom - pane.top);
    MoveWindow(previewPane, x, y, w, h, FALSE);
    InvalidateRect(previewFrame, nullptr, TRUE);
    InvalidateRect(previewPane, nullptr, FALSE);
}

INT_PTR MainDialog::onPreviewPaint(WPARAM, LPARAM) {
    if (!previewPane) return 0;
    ui::PaintScope paint(previewPane);
    HBITMAP shown = bypass == 1 ? sourceBitmap.get() : resultBitmap.get();
    if (!paint.dc() || !shown) return 0;
    ui::OwnedDc memory(CreateCompatibleDC(paint.dc()));
    if (!memory) return 0;
    ui::SelectScope select(memory.get(), shown);
    SetStretchBltMode(paint.dc(), COLORONCOLOR);
    RECT client{};
    GetClientRect(previewPane, &client);
    StretchBlt(paint.dc(), 0, 0, client.right, client.bottom, memory.get(), 0, 0, imageWidth, imageHeight, SRCCOPY);
    return 0;
}

INT_PTR MainDialog::onBypass(WPARAM, LPARAM) {
    bypass = IsDlgButtonChecked(window, IDC_BYPASS) == BST_CHECKED ? 1 : 0;
    if (previewPane) InvalidateRect(previewPane, nullptr, FALSE);
    return 0;
}

void MainDialog::zoomTo(int percent) {
    if (percent == zoomPercent) return;
    zoomPercent = percent;
    char text[16];
    std::snprintf(text, sizeof text, "%d%%", zoomPercent);
    if (HWND label = GetDlgItem(window, IDC_ZOOM_LABEL)) {
        SetWindowTextA(label, text);
        // The label is transparent: the skin behind it must be drawn again.
        RECT area{};
        GetWindowRect(label, &area);
        MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&area), 2);
        InvalidateRect(window, &area, FALSE);
    }
    layoutPreview();
}

INT_PTR MainDialog::onZoomIn(WPARAM, LPARAM) {
    zoomTo(preview::zoomIn(zoomPercent));
    return 0;
}

INT_PTR MainDialog::onZoomOut(WPARAM, LPARAM) {
    zoomTo(preview::zoomOut(zoomPercent));
    return 0;
}

INT_PTR MainDialog::onPreviewButtonDown(WPARAM, LPARAM lParam) {
    if (GetCapture() == previewPane) return 1;
    dragPoint = pointFromLParam(lParam);
    ClientToScreen(previewPane, &dragPoint);
    SetCapture(previewPane);
    return 0;
}

INT_PTR MainDialog::onPreviewButtonUp(WPARAM, LPARAM) {
    if (GetCapture() != previewPane) return 1;
    ReleaseCapture();
    return 0;
}

INT_PTR MainDialog::onPreviewMouseMove(WPARAM, LPARAM lParam) {
    if (GetCapture() != previewPane) return 1;
    POINT p = pointFromLParam(lParam);
    ClientToScreen(previewPane, &p);
    const LONG dx = p.x - dragPoint.x;
    const LONG dy = p.y - dragPoint.y;
    dragPoint = p;
    RECT pane{}, frame{};
    GetWindowRect(previewPane, &pane);
    MapWindowPoints(nullptr, previewFrame, reinterpret_cast<POINT*>(&pane), 2);
    GetClientRect(previewFrame, &frame);
    const LONG keptX = preview::panStep(dx, pane.left, pane.right, frame.left, frame.right);
    const LONG keptY = preview::panStep(dy, pane.top, pane.bottom, frame.top, frame.bottom);
    if (keptX == 0 && keptY == 0) return 1;
    MoveWindow(previewPane, pane.left + keptX, pane.top + keptY, pane.right - pane.left, pane.bottom - pane.top, TRUE);
    return 0;
}

INT_PTR MainDialog::onPreviewSetCursor(WPARAM, LPARAM) {
    RECT pane{}, frame{};
    GetWindowRect(previewPane, &pane);
    GetClientRect(previewFrame, &frame);
    MapWindowPoints(previewFrame, nullptr, reinterpret_cast<POINT*>(&frame), 2);
    if (pane.left >= frame.left && pane.top >= frame.top && pane.right <= frame.right && pane.bottom <= frame.bottom)
        return 0;
    SetCursor(panCursor);
    return 1;
}
