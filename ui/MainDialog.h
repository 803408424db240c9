// The filter's dialog: a skinned, captionless modal window with a preview of the whole
// picture (zoom, pan, by-pass), the two settings pages under tabs, the presets window,
// a progress bar, help, OK and Cancel. Every completed change on a page stores both pages
// into the settings and asks the controller for a full-image pass, whose result the preview
// then shows. It remembers where it and the presets window were in a file beside the module.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "engine/FilterView.h"
#include "ui/GdiObjects.h"
#include "ui/PreviewLayout.h"

class RangePage;
class SharpnessPage;
class PresetDialog;

// A display bitmap of the part of one picture the frame shows, at the zoom, and the view it
// was made for: it is made again only when the view or the picture changed.
struct PreviewBitmap {
    ui::Bitmap bitmap;
    preview::PaneRect pane, visible;
    std::uint32_t generation = 0;
    bool fits(const preview::PaneRect& p, const preview::PaneRect& v, std::uint32_t g) const {
        return bitmap && generation == g && p.left == pane.left && p.top == pane.top && p.right == pane.right &&
               p.bottom == pane.bottom && v.left == visible.left && v.top == visible.top && v.right == visible.right &&
               v.bottom == visible.bottom;
    }
};

class MainDialog : public FilterView {
public:
    HWND window = nullptr;
    std::unique_ptr<RangePage> rangePage;
    std::unique_ptr<SharpnessPage> sharpnessPage;
    HWND previewPane = nullptr;
    HWND previewFrame = nullptr;
    PreviewBitmap sourceBitmap;
    PreviewBitmap resultBitmap;
    int zoomPercent = 100;
    int bypass = 0;
    std::int32_t imageWidth = 0;
    std::int32_t imageHeight = 0;
    POINT dragPoint{};
    ui::Brush staticBrush;
    ui::Bitmap skinBitmap;
    HCURSOR panCursor = nullptr;
    HCURSOR bannerCursor = nullptr;
    ui::Bitmap bannerOverlay;
    SettingsStore* settings = nullptr;  // not owned
    std::unique_ptr<PresetDialog> presetDialog;
    // The pictures the preview draws from: the controller's unprocessed image and its result,
    // which stay as they are while the dialog runs (the result is forgotten while a pass
    // rewrites it). Not owned; the display bitmaps above hold only what the frame shows.
    ImageBuffer sourceImage;
    ImageBuffer resultImage;
    std::uint32_t sourceGeneration = 0;
    std::uint32_t resultGeneration = 0;
    // Where the whole zoomed picture lies against the frame; the pane window is its visible part.
    preview::PreviewLayout previewLayout;
    // When the progress bar was last drawn during a pass.
    std::chrono::steady_clock::time_point barDrawn;
    // Set when an allocation failed inside the dialog: run reports it once the window is gone.
    bool outOfMemory = false;

    MainDialog();
    MainDialog(const MainDialog&) = delete;
    MainDialog& operator=(const MainDialog&) = delete;

    // FilterView
    ~MainDialog() override;
    void setSourceImage(const ImageBuffer& image) override;
    void setResultImage(const ImageBuffer& image) override;
    int run(std::intptr_t parent, SettingsStore& settings) override;
    const char* name() const override;
    void showProgress(int phase, std::int32_t position, std::int32_t range) override;

    // Message handlers of the main dialog, its preview pane and its commands.
    virtual INT_PTR onInitDialog(WPARAM wParam, LPARAM lParam);
    virtual INT_PTR onHitTest(WPARAM wParam, LPARAM lParam);
    virtual INT_PTR onPaint(WPARAM wParam, LPARAM lParam);
    virtual INT_PTR onCtlColorStatic(WPARAM wParam, LPARAM lParam);
    virtual INT_PTR onSetCursor(WPARAM wParam, LPARAM lParam);
    virtual INT_PTR onNcLButtonDown(WPARAM wParam, LPARAM lParam);
    virtual INT_PTR onShowAbout(WPARAM wParam, LPARAM lParam);
    virtual INT_PTR onPageChanged(WPARAM wParam, LPARAM lParam);
    virtual INT_PTR onNotify(WPARAM wParam, LPARAM lParam);
    virtual INT_PTR onPresetEvent(WPARAM wParam, LPARAM lParam);
    virtual INT_PTR onPreviewPaint(WPARAM wParam, LPARAM lParam);
    virtual INT_PTR onPreviewButtonDown(WPARAM wParam, LPARAM lParam);
    virtual INT_PTR onPreviewButtonUp(WPARAM wParam, LPARAM lParam);
    virtual INT_PTR onPreviewMouseMove(WPARAM wParam, LPARAM lParam);
    virtual INT_PTR onPreviewSetCursor(WPARAM wParam, LPARAM lParam);
    virtual INT_PTR onOk(WPARAM wParam, LPARAM lParam);
    virtual INT_PTR onCancel(WPARAM wParam, LPARAM lParam);
    virtual INT_PTR onBypass(WPARAM wParam, LPARAM lParam);
    virtual INT_PTR onZoomIn(WPARAM wParam, LPARAM lParam);
    virtual INT_PTR onZoomOut(WPARAM wParam, LPARAM lParam);
    virtual INT_PTR onPresetButton(WPARAM wParam, LPARAM lParam);
    virtual INT_PTR onHelp(WPARAM wParam, LPARAM lParam);

    // Dispatch, as the dialog procedures use it.
    INT_PTR routeCommand(WPARAM wParam, LPARAM lParam);
    INT_PTR handleMessage(UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR handlePaneMessage(UINT message, WPARAM wParam, LPARAM lParam);

    void layoutPreview();

private:
    void zoomTo(int percent);
    void placePaneWindow(BOOL repaint);
    HBITMAP previewBitmap(bool source);
    void failForMemory();
    void restoreWindowState();
    void saveWindowState();
};
