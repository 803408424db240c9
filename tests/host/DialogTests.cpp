// The dialog in a real window under the host's thread, driven from a second thread as a
// user's clicks would drive it. Windows only: other builds have no dialog.
#ifdef _WIN32
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "DialogDriver.h"
#include <commctrl.h>
#include <psapi.h>
#include "HostTestSupport.h"
#include "hostside/ModuleLoader.h"
#include "ui/PreviewGeometry.h"
#include "ui/PreviewLayout.h"

using dialogtest::DialogRun;
using dialogtest::Driver;
using hosttest::fillImage;
using hosttest::recorded;
using hosttest::settingsDescriptor;

namespace {

// Control ids as the module's dialog uses them. They are looked up through Driver::control, which
// gives null for an id no window has, so an id changed in the dialog has to change here too.
constexpr int idTabs = 1080, idPreset = 1082, idHelp = 1009, idProgress = 1066, idZoomIn = 1006, idZoomLabel = 1031,
              idZoomOut = 1002, idBypass = 1028, idAbout = 1064;
// Message posted straight to the main dialog to make it run a pass, 1024 + 91 = 1115. It lets a
// test start a pass without changing a setting.
constexpr UINT pageChanged = WM_USER + 91;

// Answers screen coordinates, unlike Driver::rectInParent, so results can be compared with the
// rectangles kept in the window-state file. The rectangle starts zeroed, which is what a failed
// call leaves.
RECT windowRect(HWND w) {
    RECT r{};
    GetWindowRect(w, &r);
    return r;
}

// Builds a window-state file: nine 32-bit little-endian values, in the order dialog rectangle,
// presets flag, presets rectangle, 36 bytes in full. The bytes are shifted out one by one, so the
// order does not depend on the machine. For example 40 becomes 28 00 00 00 and -9000, as unsigned
// FFFFDCD8, becomes D8 DC FF FF.
std::string stateBytes(const RECT& dialog, int flag, const RECT& presets, std::size_t length) {
    std::string b;
    for (LONG v : {dialog.left, dialog.top, dialog.right, dialog.bottom, LONG(flag), presets.left, presets.top,
                   presets.right, presets.bottom})
        for (int i = 0; i < 4; ++i) b += char((std::uint32_t(v) >> (8 * i)) & 0xFF);
    // A length of 20 keeps five values, the dialog rectangle and the flag, and drops the presets
    // rectangle. A length above 36 adds nothing.
    return b.substr(0, length);
}

// Display-scaling awareness, looked up as the module looks it up (older systems lack it).
struct DpiCalls {
    using Context = HANDLE;
    // Each pointer stays null when user32 does not export the function, so callers check
    // available() before using one.
    Context(WINAPI* setThread)(Context) = nullptr;
    Context(WINAPI* getThread)() = nullptr;
    Context(WINAPI* getWindow)(HWND) = nullptr;
    int(WINAPI* awareness)(Context) = nullptr;
    DpiCalls() {
        HMODULE user32 = GetModuleHandleA("user32.dll");
        // The parameter type carries the signature: decltype(fn) is a reference to the member's
        // pointer type, and removing the reference gives the type to cast to. The step through
        // void* converts between unrelated function pointer types.
        auto find = [&](auto& fn, const char* name) {
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(
                reinterpret_cast<void*>(GetProcAddress(user32, name)));
        };
        find(setThread, "SetThreadDpiAwarenessContext");
        find(getThread, "GetThreadDpiAwarenessContext");
        find(getWindow, "GetWindowDpiAwarenessContext");
        find(awareness, "GetAwarenessFromDpiAwarenessContext");
    }
    // All four are needed together: the tests set the awareness, read it back from a thread and a
    // window, and turn the context into a plain number. With one missing, the scaling checks are
    // left out and the rest of the test still runs.
    bool available() const { return setThread && getThread && getWindow && awareness; }
};
// Values answered by GetAwarenessFromDpiAwarenessContext. Contexts are opaque handles, so the
// tests compare these numbers instead of the handles.
constexpr int dpiUnaware = 0, dpiPerMonitor = 2;

// ---- the dialog's life: open, first pass, OK or Cancel ------------------------------------

TEST(Dialog, OpensOverTheHostAndOkDeliversTheLastPass) {
    // The expected bytes come from a run without a dialog, with the same size, picture and
    // settings as the run below. If either side changes alone, the byte comparison at the end
    // fails.
    const auto settings = settingsDescriptor(
        {{"ShadowAmount", "40"}, {"HilightAmount", "20"}, {"Saturation", "12"}, {"ShSharpAmount", "150"}});
    const auto expected = dialogtest::resultWithoutDialog(640, 480, settings);

    DialogRun run("ok");
    run.session().setImage(640, 480, 3, 8);
    dialogtest::paintPicture(run.session());
    run.session().setReplayDescriptor(settings);
    // A host aware of display scaling: the dialog runs unaware and the host's awareness
    // comes back afterwards.
    const DpiCalls dpi;
    DpiCalls::Context hostAwareness = nullptr;
    // The context -4 is per-monitor awareness, version 2, which still reads back as awareness 2.
    // The call answers the previous context, kept so that this thread can be put back at the end.
    if (dpi.available()) hostAwareness = dpi.setThread(reinterpret_cast<DpiCalls::Context>(INT_PTR(-4)));
    const ps::int16 result = run.start([&](Driver& d) {
        // The window is asked, not the current thread: this script runs on a thread of its own,
        // whose awareness says nothing about the dialog's.
        if (dpi.available()) EXPECT_EQ(dpi.awareness(dpi.getWindow(d.dialog())), dpiUnaware);
        EXPECT_EQ(GetWindow(d.dialog(), GW_OWNER), run.owner());
        EXPECT_GT(run.polls().polls.load(), 0) << "the first full-image pass follows the opening";
        EXPECT_EQ(d.text(idZoomLabel), "100%");
        EXPECT_FALSE(d.visible(idProgress)) << "the bar is shown only while a pass runs";
        // The template font gives Windows' dialog units: the bottom row sits below the
        // preview frame, which the dialog places in pixels.
        const RECT unit = d.dialogUnits(0, 0, 4, 8);
        std::printf("dialog units: %ld x %ld px per 4 x 8; dialog %ld x %ld px\n", unit.right, unit.bottom,
                    windowRect(d.dialog()).right - windowRect(d.dialog()).left,
                    windowRect(d.dialog()).bottom - windowRect(d.dialog()).top);
        EXPECT_EQ(unit.right, 6);
        EXPECT_EQ(unit.bottom, 13);
        const RECT frame = d.rectInParent(d.previewFrame());
        EXPECT_EQ(frame.left, 3);
        EXPECT_EQ(frame.top, 48);
        EXPECT_EQ(frame.right - frame.left, 530);
        EXPECT_EQ(frame.bottom - frame.top, 471);
        // The frame ends at 48 + 471 = 519 pixels, while OK is placed in dialog units. A smaller
        // template font would pull the button up under the frame.
        EXPECT_GE(d.rectInParent(d.control(IDOK)).top, frame.bottom) << "OK must not hide behind the preview";
        d.screenshot(dialogtest::shotName("dialog-100"));
        d.click(idZoomIn);
        d.click(idZoomIn);
        EXPECT_EQ(d.text(idZoomLabel), "200%");
        d.screenshot(dialogtest::shotName("dialog-200"));
        // Ends the dialog, so it has to be the script's last step: the window handles used above
        // are gone afterwards.
        d.command(IDOK);
    });
    // Checked on the host's thread after start() has returned, and before the next line puts back
    // the context this thread had when the test began. Swapping the two would test the wrong
    // value, and leaving out the second would carry the awareness into later tests on this thread.
    if (dpi.available()) {
        EXPECT_EQ(dpi.awareness(dpi.getThread()), dpiPerMonitor) << "the host's awareness is restored";
        dpi.setThread(hostAwareness);
    }
    EXPECT_EQ(result, 0);
    // The script zoomed to 200% before OK, so this also shows that the zoom changes only the view
    // and not the delivered pixels.
    EXPECT_EQ(dialogtest::outputBytes(run.session()), expected) << "OK delivers the dialog's last pass, byte for byte";
    EXPECT_EQ(recorded(run.session(), "ShadowAmount"), "40");
    std::string state;
    EXPECT_TRUE(run.module().readFile("lumadrift.cfg", state));
    // Nine values of four bytes, the full layout that stateBytes builds.
    EXPECT_EQ(state.size(), 36u);
}

TEST(Dialog, CancelAndEscapeAnswerCanceledAndWriteNothing) {
    for (const bool escape : {false, true}) {
        DialogRun run(escape ? "escape" : "cancel");
        run.session().setImage(64, 48, 3, 8);
        dialogtest::paintPicture(run.session());
        run.session().setReplayDescriptor(settingsDescriptor({{"ShadowAmount", "25"}}));
        const auto before = dialogtest::inputBytes(run.session());
        const ps::int16 result = run.start([&](Driver& d) {
            if (escape) {
                HWND focus = d.control(IDOK);
                // The key is posted, not sent, because a dialog's message loop is what turns
                // Escape into Cancel, and a sent message goes past that loop. It is addressed to a
                // control, as key messages go to the window with the focus.
                PostMessageA(focus, WM_KEYDOWN, VK_ESCAPE, 0);
                PostMessageA(focus, WM_KEYUP, VK_ESCAPE, 0);
                d.waitIdle();
            } else {
                d.click(IDCANCEL);
            }
            EXPECT_FALSE(IsWindow(d.dialog())) << (escape ? "Escape" : "Cancel") << " ends the dialog";
        });
        EXPECT_EQ(result, ps::userCanceledErr) << escape;
        // The output is compared with the input taken before the run, so a preview pass that
        // leaked into the host's output would show up here.
        EXPECT_EQ(dialogtest::outputBytes(run.session()), before) << "nothing is written back";
        EXPECT_EQ(recorded(run.session(), "ShadowAmount"), "25") << "the settings still reach the descriptor";
        std::string state;
        // Canceling drops the picture's changes but still saves the window positions, the same 36
        // bytes as after OK.
        EXPECT_TRUE(run.module().readFile("lumadrift.cfg", state)) << escape;
        EXPECT_EQ(state.size(), 36u);
    }
}

// ---- the preview: layout, zoom, pan, by-pass, about -----------------------------------------

TEST(Dialog, PreviewZoomPanAndBypass) {
    DialogRun run("preview");
    run.session().setImage(300, 200, 3, 8);
    dialogtest::paintPicture(run.session());
    run.session().setReplayDescriptor(settingsDescriptor({{"ShadowAmount", "50"}, {"Saturation", "30"}}));
    run.start([&](Driver& d) {
        HWND pane = d.previewPane();
        ASSERT_TRUE(pane);
        RECT r = d.rectInParent(pane);
        EXPECT_EQ(r.left, 113);
        EXPECT_EQ(r.top, 133);
        EXPECT_EQ(r.right - r.left, 300);
        EXPECT_EQ(r.bottom - r.top, 200);

        // The pane is no larger than the frame: the arrow stays and a drag moves nothing.
        d.mouse(pane, WM_LBUTTONDOWN, 50, 50, MK_LBUTTON);
        d.mouse(pane, WM_MOUSEMOVE, 80, 90, MK_LBUTTON);
        d.mouse(pane, WM_LBUTTONUP, 80, 90);
        EXPECT_EQ(d.rectInParent(pane).left, 113);

        const char* up[] = {"150%", "200%", "300%", "400%", "600%", "800%", "1000%"};
        for (const char* label : up) {
            d.click(idZoomIn);
            EXPECT_EQ(d.text(idZoomLabel), label);
        }
        d.click(idZoomIn);
        EXPECT_EQ(d.text(idZoomLabel), "1000%") << "no step beyond 1000 %";
        // The whole picture's place; the pane window is the part of it the frame shows.
        r = d.placement();
        EXPECT_EQ(r.right - r.left, 3000);
        EXPECT_EQ(r.bottom - r.top, 2000);
        EXPECT_LE(r.left, 0);
        EXPECT_GE(r.right, 526);

        // Drag to the bottom-right corner of the picture; a step past the edge is refused whole.
        const int before = run.polls().polls.load();
        RECT frame{};
        GetClientRect(d.previewFrame(), &frame);
        const RECT startWindow = d.rectInParent(pane);
        d.mouse(pane, WM_LBUTTONDOWN, 1000, 1000, MK_LBUTTON);
        POINT at{1000, 1000};
        for (int i = 0; i < 40; ++i) {
            at.x -= 100;
            at.y -= 100;
            // Should the pane window move under the mouse, positions are in its coordinates as
            // they are now.
            const RECT now = d.rectInParent(pane);
            d.mouse(pane, WM_MOUSEMOVE, at.x - (now.left - startWindow.left), at.y - (now.top - startWindow.top),
                    MK_LBUTTON);
        }
        d.mouse(pane, WM_LBUTTONUP, 0, 0);
        const RECT dragged = d.placement();
        EXPECT_LT(dragged.left, r.left);
        EXPECT_GE(dragged.right, frame.right) << "never a gap at the right";
        EXPECT_GE(dragged.bottom, frame.bottom) << "never a gap at the bottom";
        EXPECT_GT(dragged.right - frame.right, -1);
        EXPECT_LT(dragged.right - frame.right, 100) << "stopped within one step of the edge";
        d.screenshot(dialogtest::shotName("dialog-1000-corner"));

        // Zooming out from there leaves no gap either.
        d.click(idZoomOut);
        EXPECT_EQ(d.text(idZoomLabel), "800%");
        const RECT out = d.placement();
        EXPECT_EQ(out.right - out.left, 2400);
        EXPECT_GE(out.right, frame.right);
        EXPECT_GE(out.bottom, frame.bottom);

        const char* down[] = {"600%", "400%", "300%", "200%", "150%", "100%", "80%", "60%", "50%", "40%", "30%"};
        for (const char* label : down) {
            d.click(idZoomOut);
            EXPECT_EQ(d.text(idZoomLabel), label);
        }
        for (int i = 0; i < 12; ++i) d.click(idZoomOut);
        EXPECT_EQ(d.text(idZoomLabel), "1%");
        d.click(idZoomOut);
        EXPECT_EQ(d.text(idZoomLabel), "1%");

        // By-pass shows the picture as it came, without a pass and without moving it.
        for (int i = 0; i < 8; ++i) d.click(idZoomIn);
        const RECT shown = d.placement();
        d.click(idBypass);
        EXPECT_EQ(SendMessageA(d.control(idBypass), BM_GETCHECK, 0, 0), BST_CHECKED);
        d.screenshot(dialogtest::shotName("dialog-bypass"));
        d.click(idBypass);
        const RECT again = d.placement();
        EXPECT_EQ(again.left, shown.left);
        EXPECT_EQ(again.top, shown.top);
        EXPECT_EQ(run.polls().polls.load(), before) << "zoom, pan and by-pass run no pass";
        d.command(IDOK);
    });
}

TEST(Dialog, BannerTogglesTheAboutViewAndTheSkinDrags) {
    DialogRun run("banner");
    run.session().setImage(200, 150, 3, 8);
    dialogtest::paintPicture(run.session());
    run.start([&](Driver& d) {
        // Client coordinates of the main dialog, converted below because hit tests and non-client
        // mouse messages work in screen coordinates.
        POINT banner{100, 10}, skin{400, 30};
        ClientToScreen(d.dialog(), &banner);
        ClientToScreen(d.dialog(), &skin);
        // 101 lies outside the system's own hit-test codes, so it marks the banner for the dialog
        // alone. The skin answers HTCAPTION, which makes Windows move the window as if it were
        // held by its title bar.
        EXPECT_EQ(d.hitTest(banner), 101);
        EXPECT_EQ(d.hitTest(skin), HTCAPTION);

        // A non-client click carries the hit-test code in wParam, so the 101 checked above is
        // passed on here. The same message sent again must bring the preview back.
        PostMessageA(d.dialog(), WM_NCLBUTTONDOWN, 101, MAKELPARAM(banner.x, banner.y));
        d.waitIdle();
        EXPECT_TRUE(d.visible(idAbout));
        EXPECT_FALSE(IsWindowVisible(d.previewPane()));
        d.screenshot(dialogtest::shotName("dialog-about"));
        PostMessageA(d.dialog(), WM_NCLBUTTONDOWN, 101, MAKELPARAM(banner.x, banner.y));
        d.waitIdle();
        EXPECT_FALSE(d.visible(idAbout));
        EXPECT_TRUE(IsWindowVisible(d.previewPane()));

        d.command(IDCANCEL);
    });
}

TEST(Dialog, TabsSwitchPagesWithoutAPass) {
    DialogRun run("tabs");
    run.session().setImage(120, 90, 3, 8);
    dialogtest::paintPicture(run.session());
    run.start([&](Driver& d) {
        HWND tabs = d.control(idTabs);
        ASSERT_TRUE(tabs);
        EXPECT_EQ(SendMessageA(tabs, TCM_GETITEMCOUNT, 0, 0), 2);
        char name[64] = {};
        TCITEMA item{};
        item.mask = TCIF_TEXT;
        item.pszText = name;
        item.cchTextMax = sizeof name;
        // The tab control writes the text through the pointer in item, which works because script
        // and dialog share one process.
        SendMessageA(tabs, TCM_GETITEMA, 1, reinterpret_cast<LPARAM>(&item));
        EXPECT_STREQ(name, "Sharpness");
        const int polls = run.polls().polls.load();
        RECT tab{};
        SendMessageA(tabs, TCM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&tab));
        const LPARAM at = MAKELPARAM((tab.left + tab.right) / 2, (tab.top + tab.bottom) / 2);
        // A real click is needed: selecting a tab with TCM_SETCURSEL does not notify the parent,
        // so the page would not follow. The middle of the tab's own rectangle keeps the click
        // independent of font and label width.
        PostMessageA(tabs, WM_LBUTTONDOWN, MK_LBUTTON, at);
        PostMessageA(tabs, WM_LBUTTONUP, 0, at);
        d.waitIdle();
        EXPECT_EQ(SendMessageA(tabs, TCM_GETCURSEL, 0, 0), 1);
        // The pages are the dialog's two child dialogs besides the preview frame.
        std::vector<HWND> pages;
        for (HWND c = GetWindow(d.dialog(), GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
            char cls[32] = {};
            GetClassNameA(c, cls, sizeof cls);
            // #32770 is the window class Windows gives to dialogs. It leaves out buttons and other
            // controls, and the preview frame is excluded by its handle.
            if (std::string(cls) == "#32770" && c != d.previewFrame()) pages.push_back(c);
        }
        ASSERT_EQ(pages.size(), 2u);
        // IsWindowVisible promises only zero or non-zero, so both answers are reduced to bool
        // before they are compared.
        EXPECT_NE(IsWindowVisible(pages[0]) != 0, IsWindowVisible(pages[1]) != 0) << "exactly one page shows";
        d.screenshot(dialogtest::shotName("dialog-sharpness-tab"));
        EXPECT_EQ(run.polls().polls.load(), polls) << "switching tabs runs no pass";
        d.command(IDCANCEL);
    });
}

// ---- window state and help --------------------------------------------------------------

TEST(Dialog, WindowStateFileMovesTheDialogWhereAMonitorIs) {
    // Where the template puts the dialog, from a run without a file.
    RECT home{}, presetsHome{};
    {
        DialogRun run("state-none");
        run.session().setImage(40, 30, 3, 8);
        run.start([&](Driver& d) {
            home = windowRect(d.dialog());
            HWND presets = nullptr;
            for (HWND w = GetWindow(GetDesktopWindow(), GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT))
                if (GetWindow(w, GW_OWNER) == d.dialog()) presets = w;
            EXPECT_TRUE(presets && !IsWindowVisible(presets)) << "the presets window starts hidden";
            if (presets) presetsHome = windowRect(presets);
            d.command(IDOK);
        });
        std::string bytes;
        ASSERT_TRUE(run.module().readFile("lumadrift.cfg", bytes));
        EXPECT_EQ(bytes.size(), 36u);
    }
    const int w = home.right - home.left, h = home.bottom - home.top;
    const RECT moved{40, 30, 40 + w, 30 + h};
    const RECT away{-9000, -9000, -9000 + w, -9000 + h};
    const RECT presetsAt{900, 100, 1100, 400};
    struct Case {
        const char* name;
        std::string bytes;
        RECT dialog;
        bool presetsShown;
    } cases[] = {
        {"state-20", stateBytes(moved, 1, presetsAt, 20), moved, true},
        {"state-36", stateBytes(moved, 0, presetsAt, 36), moved, false},
        {"state-offscreen", stateBytes(away, 0, away, 36), home, false},
    };
    for (const auto& c : cases) {
        DialogRun run(c.name);
        run.session().setImage(40, 30, 3, 8);
        run.module().writeFile("lumadrift.cfg", c.bytes);
        run.start([&](Driver& d) {
            const RECT r = windowRect(d.dialog());
            EXPECT_EQ(r.left, c.dialog.left) << c.name;
            EXPECT_EQ(r.top, c.dialog.top) << c.name;
            EXPECT_EQ(SendMessageA(d.control(idPreset), BM_GETCHECK, 0, 0) == BST_CHECKED, c.presetsShown) << c.name;
            if (c.bytes.size() == 36 && std::string(c.name) == "state-36") {
                HWND presets = nullptr;
                for (HWND t = GetWindow(GetDesktopWindow(), GW_CHILD); t; t = GetWindow(t, GW_HWNDNEXT))
                    if (GetWindow(t, GW_OWNER) == d.dialog()) presets = t;
                ASSERT_TRUE(presets);
                EXPECT_EQ(windowRect(presets).left, presetsAt.left);
                EXPECT_EQ(windowRect(presets).top, presetsAt.top);
                // It is not resizable: the place comes from the file, the size from its template.
                EXPECT_EQ(windowRect(presets).bottom - windowRect(presets).top, presetsHome.bottom - presetsHome.top);
            }
            d.command(IDOK);
        });
    }
}

// A rectangle without a positive size says nothing about where a window was: the windows
// open at their template size (the 36 bytes of 500, 500, 100, 100, 1, 400, 400, 0, 0 used to
// open both at 0 x 0 pixels and write that back on every close).
TEST(Dialog, WindowStateRectanglesWithoutSizeAreRefusedAndNotWrittenBack) {
    RECT home{}, presetsHome{};
    {
        DialogRun run("state-size-home");
        run.session().setImage(40, 30, 3, 8);
        run.start([&](Driver& d) {
            home = windowRect(d.dialog());
            for (HWND w = GetWindow(GetDesktopWindow(), GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT))
                if (GetWindow(w, GW_OWNER) == d.dialog()) presetsHome = windowRect(w);
            d.command(IDOK);
        });
    }
    ASSERT_GT(presetsHome.right - presetsHome.left, 0);
    const RECT inverted{500, 500, 100, 100}, emptyPresets{400, 400, 0, 0};
    struct Case {
        const char* name;
        std::string bytes;
        POINT dialogAt;   // where the dialog must open
        POINT presetsAt;  // and the presets window
    } cases[] = {
        {"state-inverted",
         stateBytes(inverted, 1, emptyPresets, 36),
         {home.left, home.top},
         {presetsHome.left, presetsHome.top}},
        // A tiny rectangle gives a place, not a size; an empty one is refused like an inverted one.
        {"state-tiny",
         stateBytes({60, 50, 61, 51}, 1, {700, 300, 700, 300}, 36),
         {60, 50},
         {presetsHome.left, presetsHome.top}},
        {"state-tiny-presets",
         stateBytes({0, 0, 0, 0}, 1, {700, 300, 701, 302}, 36),
         {home.left, home.top},
         {700, 300}},
    };
    for (const auto& c : cases) {
        DialogRun run(c.name);
        run.session().setImage(40, 30, 3, 8);
        run.module().writeFile("lumadrift.cfg", c.bytes);
        RECT closedAt{}, presetsClosedAt{};
        run.start([&](Driver& d) {
            const RECT r = windowRect(d.dialog());
            EXPECT_EQ(r.left, c.dialogAt.x) << c.name;
            EXPECT_EQ(r.top, c.dialogAt.y) << c.name;
            EXPECT_EQ(r.right - r.left, home.right - home.left) << c.name << ": the template's size";
            EXPECT_EQ(r.bottom - r.top, home.bottom - home.top) << c.name;
            HWND presets = nullptr;
            for (HWND w = GetWindow(GetDesktopWindow(), GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT))
                if (GetWindow(w, GW_OWNER) == d.dialog()) presets = w;
            ASSERT_TRUE(presets);
            EXPECT_TRUE(IsWindowVisible(presets)) << c.name << ": the flag still shows it";
            const RECT p = windowRect(presets);
            EXPECT_EQ(p.left, c.presetsAt.x) << c.name;
            EXPECT_EQ(p.top, c.presetsAt.y) << c.name;
            EXPECT_EQ(p.right - p.left, presetsHome.right - presetsHome.left) << c.name;
            EXPECT_EQ(p.bottom - p.top, presetsHome.bottom - presetsHome.top) << c.name;
            if (std::string(c.name) == "state-inverted") d.screenshot(dialogtest::shotName("dialog-state-inverted"));
            closedAt = r;
            presetsClosedAt = p;
            d.command(IDOK);
        });
        std::string bytes;
        ASSERT_TRUE(run.module().readFile("lumadrift.cfg", bytes)) << c.name;
        EXPECT_EQ(bytes, stateBytes(closedAt, 1, presetsClosedAt, 36)) << c.name << ": the windows' real places";
    }
}

TEST(Dialog, HelpOpensThePageOrSaysItCannot) {
    // Path of a log that names the pages the browser was given. Without the variable, the check
    // that the page was opened is left out.
    const char* log = std::getenv("LUMADRIFT_BROWSER_LOG");
    for (const bool present : {true, false}) {
        DialogRun run(present ? "help" : "help-missing");
        run.session().setImage(40, 30, 3, 8);
        // The page the build installs beside the module.
        if (present) {
            ASSERT_TRUE(run.module().copyFromBuild("lumadrifthelp.html")) << "the help page is built beside the module";
            std::string page;
            ASSERT_TRUE(run.module().readFile("lumadrifthelp.html", page));
            EXPECT_NE(page.find("Dynamic Range page"), std::string::npos);
            EXPECT_EQ(page.find("@"), std::string::npos) << "every placeholder filled in";
        }
        std::string boxText;
        run.start([&](Driver& d) {
            if (present) {
                d.click(idHelp);
            } else {
                // The message box is modal on the host's thread: read it from here and close it.
                PostMessageA(d.control(idHelp), BM_CLICK, 0, 0);
                for (int i = 0; i < 250 && boxText.empty(); ++i) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    for (HWND w = GetWindow(GetDesktopWindow(), GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT)) {
                        if (GetWindow(w, GW_OWNER) != d.dialog() || !IsWindowVisible(w)) continue;
                        char title[64] = {}, text[1024] = {};
                        GetWindowTextA(w, title, sizeof title);
                        if (std::string(title) != "Lumadrift") continue;
                        // 0xFFFF is the id of the text control in a standard message box.
                        GetDlgItemTextA(w, 0xFFFF, text, sizeof text);
                        boxText = text;
                        PostMessageA(w, WM_COMMAND, IDOK, 0);
                    }
                }
                d.waitIdle();
            }
            EXPECT_TRUE(IsWindow(d.dialog())) << "the dialog stays open";
            d.command(IDCANCEL);
        });
        if (present) {
            // The shell hands the page to the browser asynchronously.
            std::string opened;
            for (int i = 0; i < 100 && opened.find("lumadrifthelp.html") == std::string::npos; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                std::ifstream f(log ? log : "");
                std::stringstream s;
                s << f.rdbuf();
                opened = s.str();
            }
            if (log) {
                EXPECT_NE(opened.find("lumadrifthelp.html"), std::string::npos) << opened;
            }
        } else {
            // The message names the full path; folder() already ends with a backslash, so none is
            // added between the two.
            EXPECT_EQ(boxText, "Cannot open \"" + run.module().folder() + "lumadrifthelp.html\"");
        }
    }
}

// ---- a photograph's size ----------------------------------------------------------------

// A change of the page, timed from the message to the dialog's being idle with the new
// preview; barSeen: the progress bar showed while the pass ran.
double timeChange(Driver& d, bool& barSeen) {
    const auto changed = std::chrono::steady_clock::now();
    PostMessageA(d.dialog(), pageChanged, 0, 0);
    barSeen = false;
    for (int i = 0; i < 2000 && !barSeen; ++i) {
        barSeen = d.visible(idProgress);
        if (!barSeen) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    d.waitIdle(120000);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - changed).count();
}

// The time to the first preview and the best of three changes on a picture of w x h, at the
// threads of LUMADRIFT_THREADS or all, kept beside the screenshots as name.txt (figures of a
// run that passed, never asserted); ends the dialog with OK unless more is to follow.
void timePreviews(DialogRun& run, int w, int h, const char* name, const std::function<void(Driver&)>& then = {}) {
    run.session().setImage(w, h, 3, 8);
    dialogtest::paintPicture(run.session());
    run.session().setReplayDescriptor(settingsDescriptor({{"ShadowAmount", "30"}, {"ShSharpAmount", "100"}}));
    const auto opened = std::chrono::steady_clock::now();
    run.start([&](Driver& d) {
        d.waitIdle(120000);
        const double first = std::chrono::duration<double>(std::chrono::steady_clock::now() - opened).count();
        double best = 1e300;
        std::string each;
        bool barSeen = true;
        for (int i = 0; i < 3; ++i) {
            bool seen = false;
            const double change = timeChange(d, seen);
            barSeen = barSeen && seen;
            best = std::min(best, change);
            each += (i ? ", " : "") + std::to_string(int(change * 1000 + 0.5));
        }
        const char* threads = std::getenv("LUMADRIFT_THREADS");
        char line[256];
        std::snprintf(line, sizeof line,
                      "%d x %d, threads %s: first preview %.3f s after the call, a change %.3f s (best of %s ms)\n", w,
                      h, threads && *threads ? threads : "all", first, best, each.c_str());
        std::fputs(line, stdout);
        if (FILE* f = std::fopen((dialogtest::artefactsFolder() + dialogtest::shotName(name) + ".txt").c_str(), "w")) {
            std::fputs(line, f);
            std::fclose(f);
        }
        EXPECT_TRUE(barSeen) << "the progress bar shows during a pass";
        if (then)
            then(d);
        else
            d.command(IDOK);
    });
    EXPECT_TRUE(run.dialogAppeared());
}

TEST(Dialog, LargePictureOpensZoomsAndPans) {
    DialogRun run("large");
    timePreviews(run, 6000, 4000, "dialog-large-times", [&](Driver& d) {
        EXPECT_FALSE(d.visible(idProgress));
        HWND pane = d.previewPane();
        const RECT r = d.placement();
        EXPECT_EQ(r.right - r.left, 6000);
        for (int i = 0; i < 6; ++i) d.click(idZoomOut);
        EXPECT_EQ(d.text(idZoomLabel), "20%");
        d.screenshot(dialogtest::shotName("dialog-large-20"));
        d.click(idZoomIn);
        d.click(idZoomIn);
        const RECT before = d.placement();
        d.mouse(pane, WM_LBUTTONDOWN, 400, 300, MK_LBUTTON);
        d.mouse(pane, WM_MOUSEMOVE, 300, 250, MK_LBUTTON);
        d.mouse(pane, WM_LBUTTONUP, 300, 250);
        const RECT after = d.placement();
        EXPECT_EQ(after.left, before.left - 100);
        EXPECT_EQ(after.top, before.top - 50);
        d.command(IDOK);
    });
}

// The same figures on a picture of LUMADRIFT_DIALOG_MP megapixels (3 : 2), for the README's
// figures at sizes too large for every test run; skipped without it.
TEST(Dialog, PreviewTimesAtAGivenSize) {
    const char* mp = std::getenv("LUMADRIFT_DIALOG_MP");
    if (!mp) GTEST_SKIP() << "set LUMADRIFT_DIALOG_MP to measure";
    const double pixels = std::atof(mp) * 1e6;
    const int h = int(std::sqrt(pixels / 1.5)), w = int(pixels / h);
    DialogRun run("times");
    timePreviews(run, w, h, "dialog-times", [](Driver& d) {
        d.screenshot(dialogtest::shotName("dialog-times"));
        d.command(IDOK);
    });
}

// ---- pictures wider than any window ------------------------------------------------------

// The colour the screen must show at a frame pixel: the picture's sample under it, as the
// model lays the picture out, to within a sample either way on each axis (the rounding of
// where a zoomed pixel's centre falls is the preview's own).
bool showsPicture(const std::uint8_t* bgr, int fx, int fy, const RECT& pane, int w, int h) {
    const double u = (fx - pane.left + 0.5) * w / double(pane.right - pane.left);
    const double v = (fy - pane.top + 0.5) * h / double(pane.bottom - pane.top);
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            const int x = std::clamp(int(u) + dx, 0, w - 1), y = std::clamp(int(v) + dy, 0, h - 1);
            if (bgr[2] == dialogtest::pictureSample(x, y, 0, w, h) &&
                bgr[1] == dialogtest::pictureSample(x, y, 1, w, h) &&
                bgr[0] == dialogtest::pictureSample(x, y, 2, w, h))
                return true;
        }
    return false;
}

// Every zoom step from 100 % up to 1000 %, down to 1 % and back, with a drag at each: the pane
// lies where the layout formulas put the whole picture, and the frame shows that part of it.
// At 6000 x 4000 the pane used to be clamped to 32767 pixels and drawn blank or at the wrong
// scale from 600 % up.
TEST(Dialog, HugePicturesShowTheRightPartAtEveryZoomStep) {
    struct Size {
        int w, h;
        const char* name;
    } sizes[] = {{6000, 4000, "huge-6000x4000"}, {30000, 1000, "huge-30000x1000"}};
    const dialogtest::PointerTurn turn;
    for (const Size size : sizes) {
        DialogRun run(size.name);
        run.session().setImage(size.w, size.h, 3, 8);
        dialogtest::paintPicture(run.session());
        run.start([&](Driver& d) {
            d.waitIdle(120000);
            d.click(idBypass);  // the picture as it came, whose colours say where each pixel is
            HWND frame = d.previewFrame();
            HWND pane = d.previewPane();
            ASSERT_TRUE(frame && pane);
            RECT client{};
            GetClientRect(frame, &client);
            preview::PreviewLayout model;
            model.reset(client.right, client.bottom);
            int zoom = 100;
            model.layout(preview::zoomedSize(size.w, zoom), preview::zoomedSize(size.h, zoom));
            std::vector<int> walk;
            for (int z = 100; z < 1000;) walk.push_back(z = preview::zoomIn(z));
            for (int z = 1000; z > 1;) walk.push_back(z = preview::zoomOut(z));
            for (int z = 1; z < 100;) walk.push_back(z = preview::zoomIn(z));
            for (const int next : walk) {
                SCOPED_TRACE(testing::Message() << size.name << " at " << next << " %");
                d.click(next > zoom ? idZoomIn : idZoomOut);
                zoom = next;
                ASSERT_EQ(d.text(idZoomLabel), std::to_string(zoom) + "%");
                model.layout(preview::zoomedSize(size.w, zoom), preview::zoomedSize(size.h, zoom));
                // A drag up and to the left, as far as the picture lets it go.
                // The real pointer goes along: a move the system makes up from where the pointer
                // is (as after a window changed under it) then moves nothing.
                // Both points lie on the screen, so the pointer can be put there.
                POINT from{200, 200}, to{200 - 70, 200 - 45};
                ClientToScreen(pane, &from);
                ClientToScreen(pane, &to);
                // The system's own move from putting the pointer there comes late: let it arrive
                // before the next posted one.
                const auto pointer = [&](POINT at) {
                    SetCursorPos(at.x, at.y);
                    std::this_thread::sleep_for(std::chrono::milliseconds(40));
                    d.waitIdle();
                };
                // The move itself is the pointer's: a posted one could cross one the system
                // makes from where the pointer really is.
                model.pan(-70, -45);
                const preview::PaneRect& m = model.pane();
                pointer(from);
                d.mouse(pane, WM_LBUTTONDOWN, 200, 200, MK_LBUTTON);
                // The pointer's own move arrives when the system gets to it, if at all; the one
                // posted after it, at the same place, moves nothing more.
                SetCursorPos(to.x, to.y);
                const auto arrived = [&] {
                    const RECT now = d.placement();
                    return now.left == m.left && now.top == m.top;
                };
                for (int i = 0; i < 20 && !arrived(); ++i) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                    d.waitIdle();
                }
                d.mouse(pane, WM_MOUSEMOVE, 200 - 70, 200 - 45, MK_LBUTTON);
                d.mouse(pane, WM_LBUTTONUP, 200 - 70, 200 - 45);
                const RECT placed = d.placement();
                ASSERT_EQ(placed.left, m.left);
                ASSERT_EQ(placed.top, m.top);
                ASSERT_EQ(placed.right, m.right);
                ASSERT_EQ(placed.bottom, m.bottom);
                // The window is the visible part: never larger than the frame.
                const RECT window = d.rectInParent(pane);
                const preview::PaneRect v = model.visible();
                EXPECT_EQ(window.left, v.left);
                EXPECT_EQ(window.top, v.top);
                EXPECT_EQ(window.right, std::max(v.right, v.left));
                EXPECT_EQ(window.bottom, std::max(v.bottom, v.top));
                int fw = 0, fh = 0;
                const std::vector<std::uint8_t> screen = d.grab(frame, fw, fh);
                int wrong = 0, checked = 0;
                for (int gy = 0; gy < 9; ++gy)
                    for (int gx = 0; gx < 9; ++gx) {
                        const int fx = v.left + (v.right - v.left - 1) * gx / 8;
                        const int fy = v.top + (v.bottom - v.top - 1) * gy / 8;
                        if (v.empty() || fx < 0 || fy < 0 || fx >= fw || fy >= fh) continue;
                        ++checked;
                        if (!showsPicture(&screen[(std::size_t(fy) * fw + fx) * 4], fx, fy, placed, size.w, size.h))
                            ++wrong;
                    }
                EXPECT_EQ(wrong, 0) << "of " << checked << " points of the frame";
                if (zoom == 1000 || zoom == 600 || zoom == 20)
                    d.screenshot(dialogtest::shotName((std::string(size.name) + "-" + std::to_string(zoom)).c_str()));
            }
            d.command(IDCANCEL);
        });
        EXPECT_TRUE(run.dialogAppeared()) << size.name;
    }
}

// ---- memory -----------------------------------------------------------------------------

// The module's allocations fail from a size on, as in a host whose address space is used up.
std::atomic<std::size_t> failFrom{SIZE_MAX};
void*(__cdecl* moduleMalloc)(std::size_t) = nullptr;
void* __cdecl scarceMalloc(std::size_t n) { return n >= failFrom.load() ? nullptr : moduleMalloc(n); }

// A failed allocation with the dialog open: the user reads why over the dialog, then the call
// answers -108 and delivers nothing (some hosts show nothing for -108 themselves).
TEST(Dialog, AFailedAllocationSaysSoOverTheDialogAndAnswersMemFull) {
    DialogRun run("memory");
    run.session().setImage(900, 700, 3, 8);
    dialogtest::paintPicture(run.session());
    run.session().setReplayDescriptor(settingsDescriptor({{"ShSharpAmount", "100"}, {"ShSharpRadius", "15"}}));
    // This host starts the output as a copy of the input.
    const auto before = dialogtest::inputBytes(run.session());
    ASSERT_TRUE(run.module().loaded());
    moduleMalloc = reinterpret_cast<void*(__cdecl*)(std::size_t)>(
        run.module().loaded()->replaceImport("msvcrt.dll", "malloc", reinterpret_cast<void*>(&scarceMalloc)));
    ASSERT_TRUE(moduleMalloc) << "the module allocates through msvcrt's malloc";
    std::string caption, text;
    bool exclamation = false;
    const ps::int16 result = run.start([&](Driver& d) {
        d.waitIdle();
        // The call keeps its full-size buffers from the first pass; every pass still builds
        // its tables (tens of KB), and those fail.
        failFrom = 32 * 1024;
        PostMessageA(d.dialog(), pageChanged, 0, 0);
        HWND box = nullptr;
        for (int i = 0; i < 500 && !box; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            for (HWND w = GetWindow(GetDesktopWindow(), GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT))
                if (GetWindow(w, GW_OWNER) == d.dialog() && IsWindowVisible(w) && GetDlgItem(w, 0xFFFF)) box = w;
        }
        ASSERT_TRUE(box) << "a message box over the dialog";
        char t[256] = {};
        GetWindowTextA(box, t, sizeof t);
        caption = t;
        GetDlgItemTextA(box, 0xFFFF, t, sizeof t);
        text = t;
        // Wine's box shows its icon in static 1088.
        exclamation = GetDlgItem(box, 1088) != nullptr;
        d.screenshot(dialogtest::shotName("dialog-out-of-memory"));
        PostMessageA(box, WM_COMMAND, IDOK, 0);
        for (int i = 0; i < 250 && IsWindow(d.dialog()); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_FALSE(IsWindow(d.dialog())) << "the dialog ends after the message";
    });
    failFrom = SIZE_MAX;
    run.module().loaded()->replaceImport("msvcrt.dll", "malloc", reinterpret_cast<void*>(moduleMalloc));
    EXPECT_EQ(result, ps::memFullErr);
    EXPECT_EQ(caption, "Lumadrift");
    EXPECT_EQ(text, "Not enough memory to process the picture.");
    EXPECT_TRUE(exclamation);
    EXPECT_EQ(dialogtest::outputBytes(run.session()), before) << "nothing delivered";
}

// The peak working set of one run, with or without the dialog, on a picture of
// LUMADRIFT_PEAK_MP megapixels (3 : 2), for the figures in ui/README.md; skipped without it.
// LUMADRIFT_PEAK_DIALOG=0 runs without the dialog. One run per process: the peak is the
// process's.
TEST(Dialog, PeakMemoryOfOneRun) {
    const char* mp = std::getenv("LUMADRIFT_PEAK_MP");
    if (!mp) GTEST_SKIP() << "set LUMADRIFT_PEAK_MP to measure";
    const char* dialogWanted = std::getenv("LUMADRIFT_PEAK_DIALOG");
    const bool withDialog = !dialogWanted || std::string(dialogWanted) != "0";
    const double pixels = std::atof(mp) * 1e6;
    const int h = int(std::sqrt(pixels / 1.5)), w = int(pixels / h);
    DialogRun run("peak");
    run.session().setImage(w, h, 3, 8);
    dialogtest::paintPicture(run.session());
    std::fill(run.session().outputData(), run.session().outputData() + run.session().imageBytes(), std::uint8_t(0));
    run.session().setReplayDescriptor(settingsDescriptor({{"ShadowAmount", "30"}, {"ShSharpAmount", "100"}}));
    PROCESS_MEMORY_COUNTERS counters{};
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    const double host = double(counters.WorkingSetSize);
    ps::int16 result = 0;
    if (withDialog) {
        result = run.start([&](Driver& d) {
            d.waitIdle(600000);
            d.command(IDOK);
        });
    } else {
        run.session().setPlayInfo(ps::plugInDialogDontDisplay);
        result = run.session().run();
    }
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    const double peak = double(counters.PeakWorkingSetSize);
    std::printf(
        "peak %s dialog, %d x %d (%.1f MP): result %d, host's buffers and all %.0f MB, peak %.0f MB, "
        "module %.2f bytes per pixel\n",
        withDialog ? "with" : "without", w, h, double(w) * h / 1e6, int(result), host / 1048576, peak / 1048576,
        (peak - host) / (double(w) * h));
}

}  // namespace
#endif
