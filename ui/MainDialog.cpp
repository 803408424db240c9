#include "ui/MainDialog.h"

#include <commctrl.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "engine/Controller.h"
#include "engine/ModuleFolder.h"
#include "host/Platform.h"
#include "resources/ResourceIds.h"
#include "settings/DialogPages.h"
#include "settings/SettingsStore.h"
#include "ui/DialogProcedure.h"
#include "ui/DpiUnawareScope.h"
#include "ui/KnownSettings.h"
#include "ui/PresetDialog.h"
#include "ui/PreviewGeometry.h"
#include "ui/PreviewSampling.h"
#include "ui/RangePage.h"
#include "ui/SharpnessPage.h"
#include "ui/UiMessages.h"
#include "ui/WindowState.h"

namespace {

// The banner region of the skin, in client coordinates, and the hit-test code it answers.
constexpr LRESULT bannerHit = 101;
// Both ends are inclusive, so the region is 250 x 15 pixels: x = 254 is inside, x = 255 is not.
bool inBanner(POINT p) { return p.x >= 5 && p.x <= 254 && p.y >= 5 && p.y <= 19; }
// The overlay is drawn from the client origin and is larger than the clickable region, which lies
// wholly inside it.
constexpr int bannerOverlayWidth = 261;
constexpr int bannerOverlayHeight = 27;

// The preview frame, in pixels: its client area is 526 x 467 inside the sunken edge.
constexpr RECT previewFrameRect{3, 48, 3 + 530, 48 + 471};

// The grey behind static texts and check boxes.
constexpr COLORREF staticGrey = RGB(212, 208, 200);

// Templates, bitmaps and cursors live in this module, so a lookup through the host program's
// handle would not find them.
HINSTANCE instance() { return static_cast<HINSTANCE>(moduleInstance); }

// Reads a mouse position packed in a message; a low word of 0xFFF6 gives x = -10, not 65526.
POINT pointFromLParam(LPARAM lParam) {
    // Both words are signed: positions left of or above a window are negative.
    return POINT{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
}

WindowRect toWindowRect(const RECT& r) {
    return {std::int32_t(r.left), std::int32_t(r.top), std::int32_t(r.right), std::int32_t(r.bottom)};
}

// A place from the window-state file is taken only from a rectangle of positive size, and the
// window keeps the size its template gave it (neither window can be resized): an inverted or
// tiny rectangle would otherwise open it at no size at all, and every later run with it. The
// window must also touch a monitor there: one saved on a monitor that has since gone would
// put it where nobody can reach it. A refused rectangle leaves the window where it is, and
// closing the dialog writes that real place.
void placeFromState(HWND window, const WindowRect& r) {
    if (!window || !hasPositiveSize(r)) return;
    RECT own{};
    GetWindowRect(window, &own);
    const auto end = [](std::int32_t start, LONG size) {
        return LONG(std::min<std::int64_t>(std::int64_t(start) + size, INT32_MAX));
    };
    const RECT target{r.left, r.top, end(r.left, own.right - own.left), end(r.top, own.bottom - own.top)};
    if (!MonitorFromRect(&target, MONITOR_DEFAULTTONULL)) return;
    SetWindowPos(window, nullptr, r.left, r.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// A 32-bit top-down display bitmap of the visible part of a working image at the zoom (the
// image's bytes are already a 32-bit DIB's blue, green, red and unused byte). Null when it
// cannot be made or nothing shows.
ui::Bitmap makeDisplayBitmap(const ImageBuffer& image, const preview::PaneRect& pane,
                             const preview::PaneRect& visible) {
    if (!image.data || image.width == 0 || image.height == 0 || image.bitsPerSample != 8 || image.channels != 4)
        return {};
    const preview::PreviewSampling sampling = preview::PreviewSampling::make(image.width, image.height, pane, visible);
    if (sampling.columns.empty()) return {};
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = LONG(sampling.columns.size());
    info.bmiHeader.biHeight = -LONG(sampling.rows.size());  // top row first
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    ui::Bitmap bitmap(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!bitmap || !bits) return {};
    preview::sampleRows(image, sampling, 0, sampling.rows.size(), static_cast<std::uint8_t*>(bits),
                        sampling.columns.size() * 4);
    GdiFlush();
    return bitmap;
}

// The preview pane has a procedure but no object of its own: it serves the main dialog that
// owns its frame (pane, then frame, then dialog).
INT_PTR CALLBACK previewPaneProcedure(HWND pane, UINT message, WPARAM wParam, LPARAM lParam) {
    try {
        // The pane's own user-data slot is not used. A missing parent or an unbound dialog gives
        // null, and the message then counts as unhandled.
        MainDialog* dialog = ui::boundObject<MainDialog>(GetParent(GetParent(pane)));
        return dialog ? dialog->handlePaneMessage(message, wParam, lParam) : 0;
    } catch (...) {
        // The same rule as in dialogProcedure: a throwing handler leaves its message to the dialog
        // manager.
        return 0;
    }
}

// Hosts need not have registered the tab, trackbar and progress classes the templates use.
void registerCommonControls() {
    INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_TAB_CLASSES | ICC_BAR_CLASSES | ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
}

}  // namespace

// Both objects are made once and kept for the dialog's lifetime. The skin is loaded through
// moduleInstance, which must therefore be set before construction. A skin that fails to load stays
// null, and onPaint skips it.
MainDialog::MainDialog()
    : staticBrush(CreateSolidBrush(staticGrey)), skinBitmap(LoadBitmapA(instance(), MAKEINTRESOURCEA(IDB_SKIN))) {}

// The presets window is owned, not a child: it goes first; the pages' windows went with the
// dialog, their objects go with it here.
MainDialog::~MainDialog() {
    // The system destroys an owned window together with its owner, so the stored handle may
    // already be dead; IsWindow tells. The window goes before its object because destroying it
    // still sends messages that reach the object.
    if (presetDialog && presetDialog->window && IsWindow(presetDialog->window)) DestroyWindow(presetDialog->window);
    presetDialog.reset();
    rangePage.reset();
    sharpnessPage.reset();
}

const char* MainDialog::name() const { return "Kelvarstrand"; }

int MainDialog::run(std::intptr_t parent, SettingsStore& store) {
    settings = &store;
    outOfMemory = false;
    registerCommonControls();
    int answer = 0;
    {
        ui::DpiUnawareScope unaware;
        answer = int(DialogBoxParamA(instance(), MAKEINTRESOURCEA(IDD_MAIN), reinterpret_cast<HWND>(parent),
                                     ui::dialogProcedure<MainDialog>, reinterpret_cast<LPARAM>(this)));
    }
    // The user has been told and the window is gone: the call ends as any failed allocation
    // does.
    if (outOfMemory) throw std::bad_alloc();
    return answer;
}

// Some hosts show nothing for a call that answers -108, so with the dialog open the user
// would see nothing happen: say so over the dialog, then end it (run answers for it).
void MainDialog::failForMemory() {
    if (outOfMemory) return;
    outOfMemory = true;
    // Nothing may be drawn from a picture a pass left half made.
    resultImage = ImageBuffer{};
    MessageBoxA(window, "Not enough memory to process the picture.", "Lumadrift", MB_OK | MB_ICONEXCLAMATION);
    if (window) EndDialog(window, IDABORT);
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
            // Moving the bar can take a millisecond (under Wine), more than the rows a step
            // counts take at full speed: a step moves it only once a frame's time has passed.
            if (std::chrono::steady_clock::now() - barDrawn < std::chrono::milliseconds(40)) return;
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
    barDrawn = std::chrono::steady_clock::now();
}

// The display bitmaps are made when the pane is painted, from the part the frame shows.
void MainDialog::setSourceImage(const ImageBuffer& image) {
    imageWidth = std::int32_t(image.width);
    imageHeight = std::int32_t(image.height);
    sourceImage = image;
    ++sourceGeneration;
    sourceBitmap.bitmap.reset();
    layoutPreview();
}

void MainDialog::setResultImage(const ImageBuffer& image) {
    imageWidth = std::int32_t(image.width);
    imageHeight = std::int32_t(image.height);
    resultImage = image;
    ++resultGeneration;
    resultBitmap.bitmap.reset();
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
    try {
        return ui::routeCommand(*this, routes, wParam, lParam);
    } catch (const std::bad_alloc&) {
        failForMemory();
        return 1;
    }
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
    try {
        return ui::dispatchMessage(*this, routes, message, wParam, lParam);
    } catch (const std::bad_alloc&) {
        failForMemory();
        return 0;
    }
}

INT_PTR MainDialog::handlePaneMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    static constexpr ui::MessageRoute<MainDialog> routes[] = {
        {WM_PAINT, &MainDialog::onPreviewPaint},         {WM_LBUTTONDOWN, &MainDialog::onPreviewButtonDown},
        {WM_LBUTTONUP, &MainDialog::onPreviewButtonUp},  {WM_MOUSEMOVE, &MainDialog::onPreviewMouseMove},
        {WM_SETCURSOR, &MainDialog::onPreviewSetCursor},
    };
    if (message == ui::UM_PREVIEW_PLACEMENT) {
        auto* placed = reinterpret_cast<RECT*>(lParam);
        if (!placed) return 0;
        const preview::PaneRect& pane = previewLayout.pane();
        *placed = RECT{pane.left, pane.top, pane.right, pane.bottom};
        return 1;
    }
    try {
        return ui::dispatchMessage(*this, routes, message, wParam, lParam);
    } catch (const std::bad_alloc&) {
        failForMemory();
        return 0;
    }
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
        previewLayout.reset(client.right, client.bottom);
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

// Makes the bare skin act as a title bar, so the dialog can be dragged by it. Child controls
// answer their own hit tests and stay clickable.
INT_PTR MainDialog::onHitTest(WPARAM, LPARAM lParam) {
    POINT p = pointFromLParam(lParam);
    // WM_NCHITTEST gives screen coordinates, while the banner and client rectangles are in client
    // coordinates.
    ScreenToClient(window, &p);
    RECT client{};
    GetClientRect(window, &client);
    // Answering 0 outside the client area leaves borders and the real caption to the default hit
    // test.
    if (p.x < client.left || p.x > client.right || p.y < client.top || p.y > client.bottom) return 0;
    ui::setMessageResult(window, inBanner(p) ? bannerHit : HTCAPTION);
    return 1;
}

INT_PTR MainDialog::onPaint(WPARAM, LPARAM) {
    // Constructed before any early return, because BeginPaint validates the update region. Without
    // it Windows would keep sending WM_PAINT.
    ui::PaintScope paint(window);
    if (!paint.dc()) return 0;
    RECT client{};
    GetClientRect(window, &client);
    // Declared before the select scopes, so each bitmap is deselected again before the context is
    // deleted.
    ui::OwnedDc memory(CreateCompatibleDC(paint.dc()));
    if (!memory) return 0;
    if (skinBitmap) {
        ui::SelectScope select(memory.get(), skinBitmap.get());
        BitBlt(paint.dc(), 0, 0, client.right, client.bottom, memory.get(), 0, 0, SRCCOPY);
    }
    // Drawn after the skin, which would otherwise cover it.
    if (bannerOverlay) {
        ui::SelectScope select(memory.get(), bannerOverlay.get());
        BitBlt(paint.dc(), 0, 0, bannerOverlayWidth, bannerOverlayHeight, memory.get(), 0, 0, SRCCOPY);
    }
    return 0;
}

INT_PTR MainDialog::onCtlColorStatic(WPARAM wParam, LPARAM lParam) {
    char className[64] = {};
    GetClassNameA(reinterpret_cast<HWND>(lParam), className, sizeof className - 1);
    // Trackbars send this message too. Answering 0 keeps their default background; only the other
    // static controls get the grey brush.
    if (lstrcmpiA(className, "msctls_trackbar32") == 0) return 0;
    // Text is drawn without a background box of its own, so the brush colour shows behind it.
    SetBkMode(reinterpret_cast<HDC>(wParam), TRANSPARENT);
    ui::setMessageResult(window, reinterpret_cast<LONG_PTR>(staticBrush.get()));
    // For colour messages the dialog manager takes the procedure's return value itself as the
    // brush. The dialog keeps ownership, so the brush must live as long as the controls may
    // repaint.
    return reinterpret_cast<INT_PTR>(staticBrush.get());
}

INT_PTR MainDialog::onSetCursor(WPARAM, LPARAM lParam) {
    // The low word is the hit-test code that onHitTest answered, so the position need not be
    // tested again.
    if (LOWORD(lParam) != bannerHit) return 0;
    SetCursor(bannerCursor);
    return 1;
}

// As onHitTest reports the skin as non-client area, clicks on it arrive here and not as
// WM_LBUTTONDOWN. Answering 0 lets default processing start the drag for clicks on the caption.
INT_PTR MainDialog::onNcLButtonDown(WPARAM, LPARAM lParam) {
    POINT p = pointFromLParam(lParam);
    ScreenToClient(window, &p);
    if (!inBanner(p)) return 0;
    // The overlay itself is the toggle state: a click with it present closes the about picture, a
    // click without it opens it. The preview switch is posted and so runs after this click has
    // been handled.
    if (bannerOverlay) {
        bannerOverlay.reset();
        PostMessageA(window, ui::UM_SHOW_ABOUT, 0, 0);
    } else {
        bannerOverlay.reset(LoadBitmapA(instance(), MAKEINTRESOURCEA(IDB_TITLE_BANNER)));
        PostMessageA(window, ui::UM_SHOW_ABOUT, 1, 0);
    }
    const RECT banner{0, 0, bannerOverlayWidth, bannerOverlayHeight};
    // No erase is needed, since onPaint draws the skin over the area again.
    InvalidateRect(window, &banner, FALSE);
    return 0;
}

INT_PTR MainDialog::onShowAbout(WPARAM wParam, LPARAM) {
    // The about picture and the preview pane share the frame, so one is hidden before the other is
    // shown: wParam 0 brings back the preview, any other value the picture.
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
    // The memory message is up and the dialog is ending: no more passes.
    if (outOfMemory) return 0;
    // The pass rewrites the result in place: until it hands the new one over, the pane shows
    // the view of the last result, made now if it was not yet.
    previewBitmap(false);
    resultImage = ImageBuffer{};
    if (settings) {
        rangePage->store(*settings);
        sharpnessPage->store(*settings);
    }
    if (controller) controller->onViewEvent(this, ViewEventApply, 0, 0);
    return 0;
}

INT_PTR MainDialog::onNotify(WPARAM, LPARAM lParam) {
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    // TCN_SELCHANGE is a negative constant and the header's code is unsigned, hence the cast.
    if (!header || header->idFrom != IDC_TABS || header->code != UINT(TCN_SELCHANGE)) return 0;
    // The notification comes after the change, so this is the newly chosen tab. With no selection
    // (-1) both pages stay as they are.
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
        if (presetDialog->selectedPresetPath(path, sizeof path) && presetDialog->mayApply(path) &&
            settings->loadFile(path)) {
            ui::keepKnownEntries(*settings);
            rangePage->load(*settings);
            sharpnessPage->load(*settings);
        }
    }
    return 0;
}

INT_PTR MainDialog::onPresetButton(WPARAM, LPARAM) {
    if (!presetDialog || !presetDialog->window) return 0;
    // The handler follows the button's check state and does not flip it. restoreWindowState relies
    // on this: it checks the button and then posts the same command.
    if (IsDlgButtonChecked(window, IDC_PRESET_TOGGLE) == BST_CHECKED) {
        ShowWindow(presetDialog->window, SW_SHOWNORMAL);
        presetDialog->refresh();
    } else {
        ShowWindow(presetDialog->window, SW_HIDE);
    }
    return 0;
}

INT_PTR MainDialog::onHelp(WPARAM, LPARAM) {
    // The name is appended directly, so moduleFolder must end with a path separator.
    const std::string path = moduleFolder + "lumadrifthelp.html";
    if (path.size() >= 512) return 0;  // a folder that long cannot be handed to the shell whole
    const auto answer =
        reinterpret_cast<INT_PTR>(ShellExecuteA(window, "open", path.c_str(), nullptr, nullptr, SW_SHOWMAXIMIZED));
    // ShellExecute reports success with a value above 32; lower values are error codes.
    if (answer <= 32) {
        const std::string text = "Cannot open \"" + path + "\"";
        MessageBoxA(window, text.c_str(), "Lumadrift", MB_ICONEXCLAMATION | MB_OK);
    }
    return 0;
}

INT_PTR MainDialog::onOk(WPARAM, LPARAM) {
    // Saved before EndDialog, which hides the dialog, so that positions and visibility are read as
    // the user left them.
    saveWindowState();
    EndDialog(window, IDOK);
    return 0;
}

INT_PTR MainDialog::onCancel(WPARAM, LPARAM) {
    // Cancelling keeps the window placement as well. Values already stored by onPageChanged are
    // not rolled back here; the caller learns of the cancel only from the result of run.
    saveWindowState();
    EndDialog(window, IDCANCEL);
    return 0;
}

// ---- window state -------------------------------------------------------------------------

void MainDialog::restoreWindowState() {
    WindowState state;
    if (!readWindowState(windowStatePath(moduleFolder), state)) return;
    if (state.hasDialog) placeFromState(window, state.dialog);
    if (state.hasPresets && presetDialog) placeFromState(presetDialog->window, state.presets);
    if (state.presetsVisible != 0) {
        CheckDlgButton(window, IDC_PRESET_TOGGLE, BST_CHECKED);
        PostMessageA(window, WM_COMMAND, IDC_PRESET_TOGGLE, 0);
    }
}

void MainDialog::saveWindowState() {
    // Zeroed, so that an absent presets window is written as an empty rectangle marked not
    // visible.
    RECT dialog{}, presets{};
    GetWindowRect(window, &dialog);
    HWND presetsWindow = presetDialog ? presetDialog->window : nullptr;
    if (presetsWindow) GetWindowRect(presetsWindow, &presets);
    const std::int32_t visible = presetsWindow && IsWindowVisible(presetsWindow) ? 1 : 0;
    writeWindowState(windowStatePath(moduleFolder), toWindowRect(dialog), visible, toWindowRect(presets));
}

// ---- preview ------------------------------------------------------------------------------

// The layout works on the whole zoomed picture (previewLayout); the pane window is moved
// onto the part of it the frame shows.
void MainDialog::layoutPreview() {
    if (!previewPane || !previewFrame || !IsWindow(previewPane) || !IsWindow(previewFrame)) return;
    previewLayout.layout(preview::zoomedSize(imageWidth, zoomPercent), preview::zoomedSize(imageHeight, zoomPercent));
    placePaneWindow(FALSE);
    InvalidateRect(previewFrame, nullptr, TRUE);
    InvalidateRect(previewPane, nullptr, FALSE);
}

void MainDialog::placePaneWindow(BOOL repaint) {
    const preview::PaneRect shown = previewLayout.visible();
    MoveWindow(previewPane, shown.left, shown.top, std::max(shown.width(), 0), std::max(shown.height(), 0), repaint);
}

// The display bitmap for what the pane shows now, made again when the view or the picture
// changed. While a pass rewrites the result, the last one made stays.
HBITMAP MainDialog::previewBitmap(bool source) {
    PreviewBitmap& shown = source ? sourceBitmap : resultBitmap;
    const ImageBuffer& image = source ? sourceImage : resultImage;
    const std::uint32_t generation = source ? sourceGeneration : resultGeneration;
    const preview::PaneRect pane = previewLayout.pane(), visible = previewLayout.visible();
    if (!image.data || shown.fits(pane, visible, generation)) return shown.bitmap.get();
    shown.bitmap.reset();  // the old one goes before the new one is made
    shown.bitmap = makeDisplayBitmap(image, pane, visible);
    shown.pane = pane;
    shown.visible = visible;
    shown.generation = generation;
    return shown.bitmap.get();
}

INT_PTR MainDialog::onPreviewPaint(WPARAM, LPARAM) {
    if (!previewPane) return 0;
    ui::PaintScope paint(previewPane);
    if (!paint.dc()) return 0;
    HBITMAP shown = previewBitmap(bypass == 1);
    if (!shown) return 0;
    ui::OwnedDc memory(CreateCompatibleDC(paint.dc()));
    if (!memory) return 0;
    ui::SelectScope select(memory.get(), shown);
    // The bitmap is the visible part at the zoom already: one pixel for one.
    BITMAP size{};
    GetObjectA(shown, sizeof size, &size);
    BitBlt(paint.dc(), 0, 0, size.bmWidth, size.bmHeight, memory.get(), 0, 0, SRCCOPY);
    return 0;
}

INT_PTR MainDialog::onBypass(WPARAM, LPARAM) {
    bypass = IsDlgButtonChecked(window, IDC_BYPASS) == BST_CHECKED ? 1 : 0;
    if (previewPane) InvalidateRect(previewPane, nullptr, FALSE);
    return 0;
}

void MainDialog::zoomTo(int percent) {
    // A zoom step that changes nothing ends here, without a needless layout and redraw.
    if (percent == zoomPercent) return;
    zoomPercent = percent;
    char text[16];
    // Sixteen bytes hold any int: at most 11 characters, the percent sign and the terminator make
    // 13.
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
    // A press while the pane already holds the capture is ignored, so a running drag keeps its
    // reference point.
    if (GetCapture() == previewPane) return 1;
    dragPoint = pointFromLParam(lParam);
    // Kept in screen coordinates, because the pane moves under the pointer and its own coordinates
    // shift with it.
    ClientToScreen(previewPane, &dragPoint);
    // With the capture, moves and the button release reach the pane even when the pointer has left
    // it.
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
    if (!previewLayout.pan(dx, dy)) return 1;
    // The picture moved under the window, which itself moves only where the visible part did.
    placePaneWindow(TRUE);
    InvalidateRect(previewPane, nullptr, FALSE);
    return 0;
}

INT_PTR MainDialog::onPreviewSetCursor(WPARAM, LPARAM) {
    if (previewLayout.insideFrame()) return 0;
    SetCursor(panCursor);
    return 1;
}
