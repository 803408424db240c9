// The two settings pages and the presets windows in the running dialog, driven from a second
// thread as a user would: keys and the mouse on the sliders, clicks on the buttons, names
// typed into the name dialog, message boxes read and answered. Windows only.
#ifdef _WIN32
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "DialogDriver.h"
#include <commctrl.h>
#include "HostTestSupport.h"

using dialogtest::DialogRun;
using dialogtest::Driver;
using hosttest::recorded;
using hosttest::settingsDescriptor;

namespace {

constexpr UINT pageChanged = WM_USER + 91;
constexpr int idTabs = 1080, idPresetToggle = 1082;
constexpr int idRangeEnable = 1117, idAutoColor = 1029, idPerChannel = 1060, idMonochromatic = 1057;
constexpr int idSharpEnable = 1082, idNormal = 1063, idHighlightShadow = 1058, idShadowTitle = 1107;
constexpr int idRule1122 = 1122, idRule1103 = 1103, idSmoothTitle = 1113;
constexpr int idHiRadius = 1070, idHiRadiusLabel = 1071, idShRadius = 1085, idShRadiusLabel = 1088;
constexpr int idList = 1123, idAdd = 5, idDelete = 3, idRefresh = 4, idName = 1124;

// ---- what the pages post ---------------------------------------------------------------------

// Counts the page notifications the dialog's thread takes from its queue: each one is one
// full-image pass.
class NotificationCounter {
public:
    explicit NotificationCounter(HWND dialog) {
        counted_ = 0;
        dialog_ = dialog;
        hook_ = SetWindowsHookExA(WH_GETMESSAGE, &NotificationCounter::hook, nullptr,
                                  GetWindowThreadProcessId(dialog, nullptr));
        EXPECT_TRUE(hook_) << "cannot watch the dialog's queue";
    }
    ~NotificationCounter() {
        if (hook_) UnhookWindowsHookEx(hook_);
    }
    int count() const { return counted_.load(); }

private:
    static LRESULT CALLBACK hook(int code, WPARAM removed, LPARAM lParam) {
        const auto* m = reinterpret_cast<const MSG*>(lParam);
        if (code == HC_ACTION && removed == PM_REMOVE && m->message == pageChanged && m->hwnd == dialog_) ++counted_;
        return CallNextHookEx(nullptr, code, removed, lParam);
    }
    static inline std::atomic<int> counted_{0};
    static inline HWND dialog_ = nullptr;
    HHOOK hook_ = nullptr;
};

// ---- the pages -------------------------------------------------------------------------------

// A page is the child dialog holding a control only it has.
HWND pageHolding(Driver& d, int id) {
    HWND c = d.control(id);
    return c ? GetParent(c) : nullptr;
}
HWND rangePage(Driver& d) { return pageHolding(d, idRangeEnable); }
HWND sharpnessPage(Driver& d) { return pageHolding(d, idNormal); }

std::string text(HWND page, int id) {
    char buffer[128] = {};
    GetDlgItemTextA(page, id, buffer, sizeof buffer);
    return buffer;
}
LRESULT position(HWND page, int id) { return SendDlgItemMessageA(page, id, TBM_GETPOS, 0, 0); }
bool checked(HWND page, int id) { return SendDlgItemMessageA(page, id, BM_GETCHECK, 0, 0) == BST_CHECKED; }
bool shown(HWND page, int id) { return (GetWindowLongPtrA(GetDlgItem(page, id), GWL_STYLE) & WS_VISIBLE) != 0; }
RECT placeOf(HWND page, int id) {
    RECT r{};
    GetWindowRect(GetDlgItem(page, id), &r);
    MapWindowPoints(nullptr, page, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

// A key pressed and released on a control, as the keyboard would deliver it.
void key(Driver& d, HWND page, int id, WPARAM vk) {
    HWND c = GetDlgItem(page, id);
    PostMessageA(c, WM_KEYDOWN, vk, 1);
    PostMessageA(c, WM_KEYUP, vk, LPARAM(0xC0000001));
    d.waitIdle();
}

void clickButton(Driver& d, HWND page, int id) {
    SendMessageA(GetDlgItem(page, id), BM_CLICK, 0, 0);
    d.waitIdle();
}

void selectTab(Driver& d, int index) {
    HWND tabs = d.control(idTabs);
    RECT tab{};
    SendMessageA(tabs, TCM_GETITEMRECT, WPARAM(index), reinterpret_cast<LPARAM>(&tab));
    const LPARAM at = MAKELPARAM((tab.left + tab.right) / 2, (tab.top + tab.bottom) / 2);
    PostMessageA(tabs, WM_LBUTTONDOWN, MK_LBUTTON, at);
    PostMessageA(tabs, WM_LBUTTONUP, 0, at);
    d.waitIdle();
}

struct SliderCase {
    bool sharpness;  // on the Sharpness page, else Dynamic Range
    int slider, label;
    const char* key;
    LRESULT min, max, tick;
    const char* first;
    LRESULT middle;
    const char* middleLabel;
    const char* last;
};

const SliderCase sliders[] = {
    {false, 1042, 1041, "ShadowAmount", 0, 50, 10, "0", 25, "25", "50"},
    {false, 1044, 1046, "ShadowLevel", 0, 400, 100, "0", 200, "200", "400"},
    {false, 1051, 1054, "ShadowContrast", 0, 150, 10, "0", 75, "75", "150"},
    {false, 1048, 1062, "ShadowClip", 0, 2000, 200, "0.00", 29, "0.29", "20.00"},
    {false, 1033, 1039, "HilightAmount", 0, 50, 10, "0", 1, "1", "50"},
    {false, 1038, 1040, "HilightLevel", 0, 400, 100, "0", 399, "399", "400"},
    {false, 1050, 1043, "HilightContrast", 0, 150, 10, "0", 100, "100", "150"},
    {false, 1047, 1061, "HilightClip", 0, 2000, 200, "0.00", 1001, "10.01", "20.00"},
    {false, 1065, 1067, "Gamma", -128, 128, 32, "-128", -1, "-1", "128"},
    {false, 1068, 1069, "Density", -30, 30, 10, "-30", 0, "0", "30"},
    {false, 1074, 1075, "Saturation", -30, 30, 10, "-30", 12, "12", "30"},
    {false, 1076, 1077, "Contrast", 0, 40, 10, "0", 20, "20", "40"},
    {true, 1053, 1049, "HiSharpAmount", 0, 600, 100, "0", 300, "300", "600"},
    {true, 1070, 1071, "HiSharpRadius", 1, 150, 10, "0.1", 25, "2.5", "15.0"},
    {true, 1076, 1077, "HiSharpEdge", 0, 40, 10, "0", 39, "39", "40"},
    {true, 1072, 1073, "HiSharpThreshold", 0, 100, 10, "0", 50, "50", "100"},
    {true, 1081, 1084, "HiSharpTonal", 128, 255, 10, "128", 170, "170", "255"},
    {true, 1055, 1052, "ShSharpAmount", 0, 600, 100, "0", 1, "1", "600"},
    {true, 1085, 1088, "ShSharpRadius", 1, 150, 10, "0.1", 149, "14.9", "15.0"},
    {true, 1086, 1090, "ShSharpEdge", 0, 40, 10, "0", 20, "20", "40"},
    {true, 1087, 1089, "ShSharpThreshold", 0, 100, 10, "0", 99, "99", "100"},
    {true, 1091, 1092, "ShSharpTonal", 0, 128, 10, "0", 64, "64", "128"},
    {true, 1056, 1059, "SmoothAmount", 0, 300, 100, "0", 150, "150", "300"},
    {true, 1093, 1095, "SmoothRadius", 0, 300, 10, "0.0", 1, "0.1", "30.0"},
    {true, 1094, 1096, "SmoothThreshold", 0, 100, 10, "0", 10, "10", "100"},
};

// Every slider: range and ticks, and the label it shows at its first, a middle and its last
// position as the keyboard moves it there. Each key released after a move is one completed
// change.
TEST(Pages, EverySliderShowsTheTableRangeTicksAndLabels) {
    DialogRun run("page-sliders");
    run.session().setImage(48, 32, 3, 8);
    dialogtest::paintPicture(run.session());
    // Highlight/shadow sharpening shows every Sharpness slider.
    run.session().setReplayDescriptor(settingsDescriptor({{"SharpMethod", "1"}}));
    run.start([&](Driver& d) {
        HWND range = rangePage(d), sharpness = sharpnessPage(d);
        ASSERT_TRUE(range && sharpness);
        NotificationCounter notifications(d.dialog());
        int expected = 0;
        for (const auto& c : sliders) {
            SCOPED_TRACE(c.key);
            HWND page = c.sharpness ? sharpness : range;
            HWND bar = GetDlgItem(page, c.slider);
            ASSERT_TRUE(bar);
            EXPECT_EQ(SendMessageA(bar, TBM_GETRANGEMIN, 0, 0), c.min);
            EXPECT_EQ(SendMessageA(bar, TBM_GETRANGEMAX, 0, 0), c.max);
            // Automatic ticks: one every tick positions (where they start is the control's affair).
            EXPECT_EQ(SendMessageA(bar, TBM_GETTIC, 1, 0) - SendMessageA(bar, TBM_GETTIC, 0, 0), c.tick);
            EXPECT_EQ(SendMessageA(bar, TBM_GETLINESIZE, 0, 0), 1);
            // Home at the start moves nothing, so it completes no change.
            const bool atStart = position(page, c.slider) == c.min;
            key(d, page, c.slider, VK_HOME);
            EXPECT_EQ(text(page, c.label), c.first);
            key(d, page, c.slider, VK_END);
            EXPECT_EQ(text(page, c.label), c.last);
            SendMessageA(bar, TBM_SETPOS, TRUE, c.middle - 1);
            key(d, page, c.slider, VK_RIGHT);
            EXPECT_EQ(position(page, c.slider), c.middle);
            EXPECT_EQ(text(page, c.label), c.middleLabel);
            expected += atStart ? 2 : 3;
        }
        // The two sharpening radii move together; a key on one is still one change.
        EXPECT_EQ(notifications.count(), expected) << "one notification per key that moved a slider";
        d.command(IDOK);
    });
    // The last middle positions are what OK records (the radii follow each other: the shadow
    // radius moved last).
    EXPECT_EQ(recorded(run.session(), "ShadowClip"), "0.29000000");
    EXPECT_EQ(recorded(run.session(), "HilightClip"), "10.01000000");
    EXPECT_EQ(recorded(run.session(), "Gamma"), "-1");
    EXPECT_EQ(recorded(run.session(), "ShSharpRadius"), "14.90000000");
    EXPECT_EQ(recorded(run.session(), "HiSharpRadius"), "14.90000000");
    EXPECT_EQ(recorded(run.session(), "SmoothRadius"), "0.10000000");
    EXPECT_EQ(recorded(run.session(), "SmoothThreshold"), "10");
}

// What a load shows, and what the next store writes back: stored reals go to the nearest
// position (0.29 stays 0.29), values outside a range sit at its end, a missing SharpMethod is
// normal sharpening.
TEST(Pages, LoadShowsStoredValuesAndTheNextStoreKeepsThem) {
    DialogRun run("page-load");
    run.session().setImage(48, 32, 3, 8);
    dialogtest::paintPicture(run.session());
    run.session().setReplayDescriptor(settingsDescriptor({{"ShadowClip", "0.29"},
                                                          {"HilightClip", "0.57"},
                                                          {"Gamma", "200"},
                                                          {"Density", "-99"},
                                                          {"Monochromatic", "0"},
                                                          {"AutoColor", "1"},
                                                          {"DynamicEnable", "0"},
                                                          {"ShSharpRadius", "0.05"},
                                                          {"HiSharpRadius", "2.3"},
                                                          {"SmoothRadius", "0"},
                                                          {"HiSharpTonal", "10"}}));
    run.start([&](Driver& d) {
        HWND range = rangePage(d), sharpness = sharpnessPage(d);
        ASSERT_TRUE(range && sharpness);
        EXPECT_EQ(position(range, 1048), 29);
        EXPECT_EQ(text(range, 1062), "0.29");
        EXPECT_EQ(position(range, 1047), 57);
        EXPECT_EQ(text(range, 1061), "0.57");
        EXPECT_EQ(position(range, 1065), 128);
        EXPECT_EQ(text(range, 1067), "128");
        EXPECT_EQ(text(range, 1069), "-30");
        EXPECT_TRUE(checked(range, idPerChannel));
        EXPECT_FALSE(checked(range, idMonochromatic));
        EXPECT_TRUE(checked(range, idAutoColor));
        EXPECT_FALSE(checked(range, idRangeEnable));
        EXPECT_EQ(position(sharpness, idShRadius), 1);
        EXPECT_EQ(text(sharpness, idShRadiusLabel), "0.1");
        EXPECT_EQ(position(sharpness, idHiRadius), 23) << "load sets the radii independently";
        EXPECT_EQ(text(sharpness, idHiRadiusLabel), "2.3");
        EXPECT_EQ(text(sharpness, 1095), "0.0");
        EXPECT_EQ(text(sharpness, 1084), "128");
        EXPECT_TRUE(checked(sharpness, idNormal)) << "no SharpMethod: normal sharpening";
        EXPECT_TRUE(checked(sharpness, idSharpEnable));
        // One completed change stores both pages.
        clickButton(d, range, idPerChannel);
        d.command(IDOK);
    });
    const char* expected[][2] = {
        {"ShadowClip", "0.29000000"},
        {"HilightClip", "0.57000000"},
        {"Gamma", "128"},
        {"Density", "-30"},
        {"Monochromatic", "0"},
        {"AutoColor", "1"},
        {"DynamicEnable", "0"},
        {"ShSharpRadius", "0.10000000"},
        {"HiSharpRadius", "2.30000000"},
        {"SmoothRadius", "0.00000000"},
        {"HiSharpTonal", "128"},
        {"SharpMethod", "0"},
    };
    for (const auto& e : expected) EXPECT_EQ(recorded(run.session(), e[0]), e[1]) << e[0];
}

// A drag rewrites only the label until the button is released; then one pass. Every button
// click is one notification, the radio button already checked included.
TEST(Pages, DragAndClicksNotifyOnceWhenTheChangeIsComplete) {
    const dialogtest::PointerTurn turn;
    DialogRun run("page-drag");
    run.session().setImage(64, 48, 3, 8);
    dialogtest::paintPicture(run.session());
    run.start([&](Driver& d) {
        HWND range = rangePage(d);
        ASSERT_TRUE(range);
        NotificationCounter notifications(d.dialog());
        HWND bar = GetDlgItem(range, 1065);  // Gamma
        RECT thumb{};
        SendMessageA(bar, TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(&thumb));
        const int x = (thumb.left + thumb.right) / 2, y = (thumb.top + thumb.bottom) / 2;
        const int polls = run.polls().polls.load();
        // The real pointer goes along: a move the system makes up from where the pointer really
        // is must not drag the thumb elsewhere.
        auto pointer = [&](int px) {
            POINT p{px, y};
            ClientToScreen(bar, &p);
            SetCursorPos(p.x, p.y);
        };
        pointer(x);
        d.mouse(bar, WM_LBUTTONDOWN, x, y, MK_LBUTTON);
        std::vector<std::string> labels;
        for (int step = 1; step <= 4; ++step) {
            pointer(x + 12 * step);
            d.mouse(bar, WM_MOUSEMOVE, x + 12 * step, y, MK_LBUTTON);
            labels.push_back(text(range, 1067));
        }
        EXPECT_EQ(run.polls().polls.load(), polls) << "no pass while dragging";
        EXPECT_EQ(notifications.count(), 0);
        EXPECT_NE(labels.front(), "0");
        EXPECT_NE(labels.front(), labels.back()) << "the label follows the thumb";
        EXPECT_EQ(labels.back(), std::to_string(position(range, 1065)));
        d.mouse(bar, WM_LBUTTONUP, x + 48, y);
        EXPECT_EQ(notifications.count(), 1) << "one pass when the drag ends";
        EXPECT_GT(run.polls().polls.load(), polls);

        struct Click {
            bool sharpness;
            int id;
        } clicks[] = {{false, idAutoColor},     {false, idAutoColor},     {false, idRangeEnable},
                      {false, idMonochromatic}, {false, idMonochromatic}, {false, idPerChannel},
                      {true, idSharpEnable},    {true, idNormal},         {true, idNormal}};
        selectTab(d, 1);
        for (const auto& c : clicks) {
            const int before = notifications.count();
            clickButton(d, c.sharpness ? sharpnessPage(d) : range, c.id);
            EXPECT_EQ(notifications.count(), before + 1) << c.id;
        }
        d.command(IDOK);
    });
    EXPECT_EQ(recorded(run.session(), "AutoColor"), "0");
    EXPECT_EQ(recorded(run.session(), "DynamicEnable"), "0");
    EXPECT_EQ(recorded(run.session(), "Monochromatic"), "0");
    EXPECT_EQ(recorded(run.session(), "SharpEnable"), "0");
}

const int highlightGroup[] = {1104, 1118, 1053, 1049, 1120, 1076, 1077, 1119,
                              1070, 1071, 1121, 1072, 1073, 1106, 1081, 1084};
const int hiddenBesides[] = {1112, 1091, 1092, 1103};
const int smoothingGroup[] = {1113, 1114, 1056, 1059, 1115, 1093, 1095, 1116, 1094, 1096};

std::map<int, RECT> places(HWND page) {
    std::map<int, RECT> out;
    for (HWND c = GetWindow(page, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        const int id = GetDlgCtrlID(c);
        if (id > 0) out[id] = placeOf(page, id);
    }
    return out;
}

bool samePlaces(const std::map<int, RECT>& a, const std::map<int, RECT>& b) {
    if (a.size() != b.size()) return false;
    for (const auto& [id, r] : a) {
        const RECT& o = b.at(id);
        if (r.left != o.left || r.top != o.top || r.right != o.right || r.bottom != o.bottom) {
            ADD_FAILURE() << "control " << id << " moved";
            return false;
        }
    }
    return true;
}

// The two layouts: highlight/shadow is the template; normal hides the highlight group, the
// shadow tonal width and the smoothing rule, and moves smoothing up under rule 1122. Switching
// back and forth puts every control back; the radii move together.
TEST(Pages, SharpnessLayoutsAndRadiusCoupling) {
    DialogRun run("page-sharpness");
    run.session().setImage(64, 48, 3, 8);
    dialogtest::paintPicture(run.session());
    run.session().setReplayDescriptor(settingsDescriptor({{"SharpMethod", "1"},
                                                          {"HiSharpRadius", "2.0"},
                                                          {"ShSharpRadius", "3.0"},
                                                          {"ShSharpAmount", "120"},
                                                          {"HiSharpAmount", "240"},
                                                          {"SmoothAmount", "80"}}));
    run.start([&](Driver& d) {
        HWND page = sharpnessPage(d);
        ASSERT_TRUE(page);
        selectTab(d, 1);
        NotificationCounter notifications(d.dialog());
        EXPECT_TRUE(checked(page, idHighlightShadow));
        EXPECT_EQ(text(page, idShadowTitle), "Shadow Sharpen");
        const auto templatePlaces = places(page);
        // The template in pixels: smoothing title at 216 dialog units.
        RECT title{0, 216, 68, 225};
        MapDialogRect(page, &title);
        EXPECT_EQ(templatePlaces.at(idSmoothTitle).top, title.top);
        for (int id : highlightGroup) EXPECT_TRUE(shown(page, id)) << id;
        d.screenshot(dialogtest::shotName("sharpness-highlight-shadow"));

        clickButton(d, page, idNormal);
        EXPECT_EQ(text(page, idShadowTitle), "Sharpen");
        for (int id : highlightGroup) EXPECT_FALSE(shown(page, id)) << id;
        for (int id : hiddenBesides) EXPECT_FALSE(shown(page, id)) << id;
        for (int id : smoothingGroup) EXPECT_TRUE(shown(page, id)) << id;
        const LONG distance = templatePlaces.at(idRule1122).top - templatePlaces.at(idRule1103).top;
        EXPECT_LT(distance, 0);
        const auto normalPlaces = places(page);
        for (const auto& [id, r] : templatePlaces) {
            const bool smoothing =
                std::find(std::begin(smoothingGroup), std::end(smoothingGroup), id) != std::end(smoothingGroup);
            EXPECT_EQ(normalPlaces.at(id).top, r.top + (smoothing ? distance : 0)) << id;
            EXPECT_EQ(normalPlaces.at(id).left, r.left) << id;
            EXPECT_EQ(normalPlaces.at(id).bottom - normalPlaces.at(id).top, r.bottom - r.top) << id;
        }
        d.screenshot(dialogtest::shotName("sharpness-normal"));

        clickButton(d, page, idNormal);  // already checked: nothing moves, one more notification
        EXPECT_TRUE(samePlaces(places(page), normalPlaces));
        clickButton(d, page, idHighlightShadow);
        EXPECT_TRUE(samePlaces(places(page), templatePlaces));
        EXPECT_EQ(text(page, idShadowTitle), "Shadow Sharpen");
        for (int id : highlightGroup) EXPECT_TRUE(shown(page, id)) << id;
        for (int id : hiddenBesides) EXPECT_TRUE(shown(page, id)) << id;
        clickButton(d, page, idNormal);
        EXPECT_TRUE(samePlaces(places(page), normalPlaces));
        EXPECT_EQ(notifications.count(), 4);

        // Radius coupling, loaded 2.0 and 3.0: a line on either moves both to the moved one's place.
        clickButton(d, page, idHighlightShadow);
        EXPECT_EQ(position(page, idHiRadius), 20);
        EXPECT_EQ(position(page, idShRadius), 30);
        key(d, page, idHiRadius, VK_RIGHT);
        EXPECT_EQ(position(page, idShRadius), 21);
        EXPECT_EQ(text(page, idShRadiusLabel), "2.1");
        EXPECT_EQ(text(page, idHiRadiusLabel), "2.1");
        clickButton(d, page, idNormal);
        key(d, page, idShRadius, VK_RIGHT);  // the visible one moves the hidden one too
        EXPECT_EQ(position(page, idHiRadius), 22);
        EXPECT_EQ(text(page, idHiRadiusLabel), "2.2");
        EXPECT_EQ(text(page, idShRadiusLabel), "2.2");
        selectTab(d, 0);
        d.screenshot(dialogtest::shotName("dynamic-range-page"));
        d.command(IDOK);
    });
    EXPECT_EQ(recorded(run.session(), "SharpMethod"), "0");
    EXPECT_EQ(recorded(run.session(), "HiSharpRadius"), "2.20000000");
    EXPECT_EQ(recorded(run.session(), "ShSharpRadius"), "2.20000000");
    EXPECT_EQ(recorded(run.session(), "HiSharpAmount"), "240") << "hidden controls are stored too";
}

// ---- presets ---------------------------------------------------------------------------------

// A window of the dialog's thread owned by owner that holds a control with id (0: any), once
// it is visible.
struct Found {
    DWORD thread;
    HWND owner;
    int id;
    HWND window = nullptr;
};

BOOL CALLBACK findOwned(HWND w, LPARAM lParam) {
    auto& f = *reinterpret_cast<Found*>(lParam);
    if (!IsWindowVisible(w) || GetWindow(w, GW_OWNER) != f.owner || GetWindowThreadProcessId(w, nullptr) != f.thread)
        return TRUE;
    if (f.id && !GetDlgItem(w, f.id)) return TRUE;
    f.window = w;
    return FALSE;
}

HWND waitOwned(HWND owner, int id, int milliseconds = 10000) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    const DWORD thread = GetWindowThreadProcessId(owner, nullptr);
    while (std::chrono::steady_clock::now() < until) {
        Found f{thread, owner, id};
        EnumWindows(findOwned, reinterpret_cast<LPARAM>(&f));
        if (f.window) return f.window;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return nullptr;
}

// A message box as the user saw it: caption, text, buttons and the default one.
struct Box {
    std::string caption, text;
    bool yesNo = false, okOnly = false;
    int defaultButton = 0;
    int focusButton = 0;
};

BOOL CALLBACK boxText(HWND c, LPARAM lParam) {
    char cls[16] = {}, t[512] = {};
    GetClassNameA(c, cls, sizeof cls);
    GetWindowTextA(c, t, sizeof t);
    if (lstrcmpiA(cls, "Static") == 0 && t[0]) *reinterpret_cast<std::string*>(lParam) = t;
    return TRUE;
}

// Waits for the box owned by owner, reads it and presses button; false when none came.
bool answerBox(Driver& d, HWND owner, int button, Box& box, int milliseconds = 10000) {
    HWND w = waitOwned(owner, 0, milliseconds);
    if (!w || GetDlgItem(w, idName)) return false;
    char caption[128] = {};
    GetWindowTextA(w, caption, sizeof caption);
    box.caption = caption;
    EnumChildWindows(w, boxText, reinterpret_cast<LPARAM>(&box.text));
    // Some systems keep every button in the box and hide the ones not asked for.
    auto has = [&](int id) { return GetDlgItem(w, id) && IsWindowVisible(GetDlgItem(w, id)); };
    box.yesNo = has(IDYES) && has(IDNO) && !has(IDOK) && !has(IDCANCEL);
    box.okOnly = has(IDOK) && !has(IDCANCEL) && !has(IDYES) && !has(IDNO);
    // The default button: drawn as the default, or holding the focus (which Enter presses).
    for (int id : {IDOK, IDCANCEL, IDYES, IDNO})
        if (has(id) && (GetWindowLongPtrA(GetDlgItem(w, id), GWL_STYLE) & BS_TYPEMASK) == BS_DEFPUSHBUTTON)
            box.defaultButton = id;
    GUITHREADINFO gui{};
    gui.cbSize = sizeof gui;
    if (GetGUIThreadInfo(GetWindowThreadProcessId(w, nullptr), &gui) && gui.hwndFocus && GetParent(gui.hwndFocus) == w)
        box.focusButton = GetDlgCtrlID(gui.hwndFocus);
    PostMessageA(w, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(w, button)));
    d.waitIdle();
    return true;
}

// The name dialog: what it shows, then a name typed and OK, or Cancel (empty name).
struct NameDialog {
    bool appeared = false;
    std::string shownName, caption;
    bool okEnabledBefore = false, okEnabledAfter = false;
};

NameDialog answerName(Driver& d, HWND presets, const std::string& name, bool ok) {
    NameDialog seen;
    HWND w = waitOwned(presets, idName);
    if (!w) return seen;
    seen.appeared = true;
    char t[512] = {};
    GetWindowTextA(w, t, sizeof t);
    seen.caption = t;
    GetDlgItemTextA(w, idName, t, sizeof t);
    seen.shownName = t;
    seen.okEnabledBefore = IsWindowEnabled(GetDlgItem(w, IDOK)) != 0;
    if (ok) {
        SendDlgItemMessageA(w, idName, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(name.c_str()));
        seen.okEnabledAfter = IsWindowEnabled(GetDlgItem(w, IDOK)) != 0;
        PostMessageA(GetDlgItem(w, IDOK), BM_CLICK, 0, 0);
    } else {
        PostMessageA(GetDlgItem(w, IDCANCEL), BM_CLICK, 0, 0);
    }
    // The dialog has gone (or a box or the dialog again follows).
    for (int i = 0; i < 500 && IsWindow(w) && IsWindowVisible(w); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    d.waitIdle();
    return seen;
}

// The presets window is owned by the dialog, not its child, and starts hidden.
struct OwnedSearch {
    HWND owner;
    HWND found = nullptr;
};
BOOL CALLBACK findPresets(HWND w, LPARAM lParam) {
    auto& s = *reinterpret_cast<OwnedSearch*>(lParam);
    if (GetWindow(w, GW_OWNER) != s.owner || !GetDlgItem(w, idList)) return TRUE;
    s.found = w;
    return FALSE;
}
HWND presetsWindow(Driver& d) {
    OwnedSearch s{d.dialog()};
    EnumThreadWindows(GetWindowThreadProcessId(d.dialog(), nullptr), findPresets, reinterpret_cast<LPARAM>(&s));
    return s.found;
}

std::vector<std::string> listed(HWND presets) {
    std::vector<std::string> out;
    const LRESULT n = SendDlgItemMessageA(presets, idList, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < n; ++i) {
        char t[300] = {};
        SendDlgItemMessageA(presets, idList, LB_GETTEXT, WPARAM(i), reinterpret_cast<LPARAM>(t));
        out.push_back(t);
    }
    return out;
}

int indexOf(HWND presets, const std::string& name) {
    const auto names = listed(presets);
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == name) return int(i);
    return -1;
}

// Selecting as a click in the list does: the selection moves, the list tells its window.
void selectPreset(Driver& d, HWND presets, const std::string& name) {
    HWND list = GetDlgItem(presets, idList);
    SendMessageA(list, LB_SETCURSEL, WPARAM(indexOf(presets, name)), 0);
    PostMessageA(presets, WM_COMMAND, MAKEWPARAM(idList, LBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
    d.waitIdle();
}

void pressInPresets(HWND presets, int id) { PostMessageA(GetDlgItem(presets, id), BM_CLICK, 0, 0); }

void removePresets(dialogtest::ModuleCopy& module) {
    const std::string folder = module.folder() + "Presets\\";
    WIN32_FIND_DATAA f{};
    HANDLE h = FindFirstFileA((folder + "*").c_str(), &f);
    if (h != INVALID_HANDLE_VALUE) {
        do DeleteFileA((folder + f.cFileName).c_str());
        while (FindNextFileA(h, &f));
        FindClose(h);
    }
    RemoveDirectoryA(folder.c_str());
}

const std::map<std::string, std::string> portrait{
    {"ShadowAmount", "35"}, {"ShadowClip", "0.29"},   {"HilightAmount", "20"}, {"Saturation", "-12"},  {"Gamma", "40"},
    {"SharpMethod", "1"},   {"HiSharpAmount", "150"}, {"ShSharpAmount", "90"}, {"SmoothAmount", "60"},
};

std::string presetText(const std::map<std::string, std::string>& values) {
    std::string t;
    for (const auto& [k, v] : values) t += k + "=" + v + ";\n";
    return t;
}

// Listing, applying and closing: an empty folder is made on first listing; files list sorted
// without extension; applying makes the next pass that preset's, and OK records it.
TEST(Presets, ListApplyAndClose) {
    const auto expected = dialogtest::resultWithoutDialog(64, 48,
                                                          settingsDescriptor({{"ShadowAmount", "35"},
                                                                              {"ShadowClip", "0.29"},
                                                                              {"HilightAmount", "20"},
                                                                              {"Saturation", "-12"},
                                                                              {"Gamma", "40"},
                                                                              {"SharpMethod", "1"},
                                                                              {"HiSharpAmount", "150"},
                                                                              {"ShSharpAmount", "90"},
                                                                              {"SmoothAmount", "60"}}));
    DialogRun run("presets-list");
    removePresets(run.module());
    run.session().setImage(64, 48, 3, 8);
    dialogtest::paintPicture(run.session());
    run.session().setReplayDescriptor(settingsDescriptor({{"ShadowAmount", "5"}, {"Density", "9"}}));
    run.start([&](Driver& d) {
        HWND presets = presetsWindow(d);
        ASSERT_TRUE(presets);
        EXPECT_FALSE(IsWindowVisible(presets)) << "hidden until Preset... is checked";
        EXPECT_EQ(GetWindow(presets, GW_OWNER), d.dialog());
        d.click(idPresetToggle);
        EXPECT_TRUE(IsWindowVisible(presets));
        EXPECT_TRUE(run.module().exists("Presets")) << "the folder is made by the first listing";
        EXPECT_TRUE(listed(presets).empty());

        run.module().writeFile("Presets\\Portrait.ldp", presetText(portrait));
        run.module().writeFile("Presets\\beach.ldp", "ShadowAmount=10;\n");
        run.module().writeFile("Presets\\.ldp", "Gamma=-20;\n");
        run.module().writeFile("Presets\\notes.txt", "Gamma=1;\n");
        pressInPresets(presets, idRefresh);
        d.waitIdle();
        EXPECT_EQ(listed(presets), (std::vector<std::string>{"", "beach", "Portrait"}));
        d.screenshot(dialogtest::shotName("presets-window"));
        // The presets window alone, caption included: a driver whose dialog is the window the
        // main dialog owns.
        Driver alone(d.dialog(), GetWindowThreadProcessId(d.dialog(), nullptr));
        ASSERT_TRUE(alone.waitForDialog(2000));
        EXPECT_EQ(alone.dialog(), presets);
        alone.screenshot(dialogtest::shotName("presets-window-alone"));

        HWND range = rangePage(d);
        selectPreset(d, presets, "");
        EXPECT_EQ(text(range, 1067), "-20") << "the file named .ldp applies too";
        selectPreset(d, presets, "Portrait");
        EXPECT_EQ(text(range, 1041), "35");
        EXPECT_EQ(text(range, 1062), "0.29");
        EXPECT_EQ(text(range, 1069), "0") << "what the preset does not name is its default";
        EXPECT_TRUE(checked(sharpnessPage(d), idHighlightShadow));
        pressInPresets(presets, idRefresh);
        d.waitIdle();
        EXPECT_EQ(SendDlgItemMessageA(presets, idList, LB_GETCURSEL, 0, 0), LB_ERR) << "Refresh clears the selection";

        // The window's Close hides it and unchecks Preset...; the close box is the same command.
        pressInPresets(presets, IDCANCEL);
        d.waitIdle();
        EXPECT_FALSE(IsWindowVisible(presets));
        EXPECT_EQ(SendMessageA(d.control(idPresetToggle), BM_GETCHECK, 0, 0), BST_UNCHECKED);
        d.click(idPresetToggle);
        EXPECT_TRUE(IsWindowVisible(presets));
        PostMessageA(presets, WM_SYSCOMMAND, SC_CLOSE, 0);
        d.waitIdle();
        EXPECT_FALSE(IsWindowVisible(presets));
        EXPECT_EQ(SendMessageA(d.control(idPresetToggle), BM_GETCHECK, 0, 0), BST_UNCHECKED);
        d.command(IDOK);
    });
    EXPECT_EQ(dialogtest::outputBytes(run.session()), expected)
        << "the preset's pass, byte for byte as without the dialog";
    for (const auto& [k, v] : portrait) {
        if (k != "ShadowClip") EXPECT_EQ(recorded(run.session(), k.c_str()), v) << k;
    }
    EXPECT_EQ(recorded(run.session(), "ShadowClip"), "0.29000000");
    EXPECT_EQ(recorded(run.session(), "Density"), "0");
    removePresets(run.module());
}

// Add, replace, refuse and delete, with the message boxes' texts as the user reads them.
TEST(Presets, AddReplaceRefuseAndDelete) {
    DialogRun run("presets-add");
    removePresets(run.module());
    run.session().setImage(48, 32, 3, 8);
    dialogtest::paintPicture(run.session());
    run.session().setReplayDescriptor(settingsDescriptor({{"ShadowAmount", "17"}}));
    run.start([&](Driver& d) {
        HWND presets = presetsWindow(d);
        ASSERT_TRUE(presets);
        d.click(idPresetToggle);
        run.module().writeFile("Presets\\beach.ldp", "ShadowAmount=10;\n");
        pressInPresets(presets, idRefresh);
        d.waitIdle();

        // A new name: saved at once, listed, nothing selected.
        pressInPresets(presets, idAdd);
        NameDialog seen = answerName(d, presets, "Evening", true);
        ASSERT_TRUE(seen.appeared);
        EXPECT_EQ(seen.caption, "Add New Preset");
        EXPECT_EQ(seen.shownName, "");
        EXPECT_FALSE(seen.okEnabledBefore) << "no OK without a name";
        EXPECT_TRUE(seen.okEnabledAfter);
        EXPECT_EQ(listed(presets), (std::vector<std::string>{"beach", "Evening"}));
        EXPECT_EQ(SendDlgItemMessageA(presets, idList, LB_GETCURSEL, 0, 0), LB_ERR);
        std::string saved;
        EXPECT_TRUE(run.module().readFile("Presets\\Evening.ldp", saved));
        EXPECT_NE(saved.find("ShadowAmount=17;\r\n"), std::string::npos) << saved;

        // An existing name: the question; No brings the name back, Cancel ends without writing.
        pressInPresets(presets, idAdd);
        answerName(d, presets, "beach", true);
        Box box;
        ASSERT_TRUE(answerBox(d, presets, IDNO, box));
        EXPECT_EQ(box.caption, "Lumadrift");
        EXPECT_EQ(box.text, "Preset named \"beach\" already exists.\n\rDo you want to replace with new settings?");
        EXPECT_TRUE(box.yesNo);
        EXPECT_EQ(box.defaultButton, IDNO) << "focus on " << box.focusButton;
        seen = answerName(d, presets, "", false);
        EXPECT_TRUE(seen.appeared) << "the name dialog comes back";
        EXPECT_EQ(seen.shownName, "beach");
        std::string beach;
        run.module().readFile("Presets\\beach.ldp", beach);
        EXPECT_EQ(beach, "ShadowAmount=10;\n") << "kept after No";

        // Yes replaces it.
        pressInPresets(presets, idAdd);
        answerName(d, presets, "beach", true);
        ASSERT_TRUE(answerBox(d, presets, IDYES, box));
        run.module().readFile("Presets\\beach.ldp", beach);
        EXPECT_NE(beach.find("ShadowAmount=17;"), std::string::npos) << "replaced after Yes";

        // Names that would leave the folder, name a device or make too long a path are refused
        // like a name that cannot be written, and the name dialog returns with the name.
        const std::string tooLong(260 - run.module().folder().size() - 8 - 4, 'n');  // a path of 260
        for (const std::string& name : {std::string("..\\escape"), std::string("a/b"), std::string("NUL"),
                                        std::string("C:evil"), std::string("dot."), tooLong, std::string("bad|name")}) {
            pressInPresets(presets, idAdd);
            answerName(d, presets, name, true);
            Box refused;
            ASSERT_TRUE(answerBox(d, presets, IDOK, refused)) << name;
            EXPECT_EQ(refused.text, "Cannot save preset with name \"" + name + "\".");
            EXPECT_TRUE(refused.okOnly);
            seen = answerName(d, presets, "", false);
            EXPECT_TRUE(seen.appeared) << name;
            EXPECT_EQ(seen.shownName, name);
        }
        EXPECT_FALSE(run.module().exists("escape.ldp"));
        EXPECT_EQ(listed(presets), (std::vector<std::string>{"beach", "Evening"}));

        // Delete without a selection asks nothing; with one it asks, Yes removes file and entry.
        pressInPresets(presets, idDelete);
        d.waitIdle();
        EXPECT_FALSE(answerBox(d, presets, IDNO, box, 500));
        selectPreset(d, presets, "beach");
        pressInPresets(presets, idDelete);
        ASSERT_TRUE(answerBox(d, presets, IDNO, box));
        EXPECT_EQ(box.text, "Do you want to delete a preset \"beach\"?");
        EXPECT_EQ(box.defaultButton, IDYES) << "focus on " << box.focusButton;
        EXPECT_TRUE(run.module().exists("Presets\\beach.ldp")) << "No keeps it";
        pressInPresets(presets, idDelete);
        ASSERT_TRUE(answerBox(d, presets, IDYES, box));
        EXPECT_FALSE(run.module().exists("Presets\\beach.ldp"));
        EXPECT_EQ(listed(presets), (std::vector<std::string>{"Evening"}));
        EXPECT_EQ(SendDlgItemMessageA(presets, idList, LB_GETCURSEL, 0, 0), LB_ERR);
        d.command(IDCANCEL);
    });
    removePresets(run.module());
}

// A preset larger than a settings text can be is refused with a message naming its file, as
// the command line refuses it; one at the limit applies, and what the settings table does not
// know stays out of the settings the dialog works on (a 50 MB preset used to freeze the dialog
// for seconds and leave its junk in the text for every later change).
TEST(Presets, OversizedPresetIsRefusedAndUnknownEntriesAreDropped) {
    DialogRun run("presets-size");
    removePresets(run.module());
    run.session().setImage(48, 32, 3, 8);
    dialogtest::paintPicture(run.session());
    run.session().setReplayDescriptor(settingsDescriptor({{"ShadowAmount", "17"}}));
    const std::size_t limit = std::size_t(1) << 20;
    std::string atLimit = "ShadowAmount=33;\nJunk=";
    atLimit += std::string(limit - atLimit.size() - 2, 'j') + ";\n";
    std::string over = "ShadowAmount=44;\n";
    over += std::string(limit + 1 - over.size(), 'x');
    ASSERT_EQ(atLimit.size(), limit);
    ASSERT_EQ(over.size(), limit + 1);
    run.start([&](Driver& d) {
        HWND presets = presetsWindow(d);
        ASSERT_TRUE(presets);
        d.click(idPresetToggle);  // makes the folder
        run.module().writeFile("Presets\\limit.ldp", atLimit);
        run.module().writeFile("Presets\\over.ldp", over);
        pressInPresets(presets, idRefresh);
        d.waitIdle();
        HWND range = rangePage(d);
        selectPreset(d, presets, "over");
        ASSERT_TRUE(waitOwned(presets, 0));
        d.screenshot(dialogtest::shotName("presets-oversized"));
        Box box;
        ASSERT_TRUE(answerBox(d, presets, IDOK, box));
        EXPECT_EQ(box.caption, "Lumadrift");
        EXPECT_EQ(box.text,
                  "The preset file \"" + run.module().folder() +
                      "Presets\\over.ldp\" is larger than 1 MB: it is not a settings text and is not applied.");
        EXPECT_TRUE(box.okOnly);
        EXPECT_EQ(text(range, 1041), "17") << "not applied";

        selectPreset(d, presets, "limit");
        EXPECT_EQ(text(range, 1041), "33") << "a preset of exactly 1 MB applies";
        EXPECT_FALSE(answerBox(d, presets, IDOK, box, 300)) << "and says nothing";
        // What the dialog now works on, as Add saves it: the known keys only.
        pressInPresets(presets, idAdd);
        ASSERT_TRUE(answerName(d, presets, "saved", true).appeared);
        std::string saved;
        ASSERT_TRUE(run.module().readFile("Presets\\saved.ldp", saved));
        EXPECT_EQ(saved.find("Junk"), std::string::npos);
        EXPECT_LT(saved.size(), 4096u);
        EXPECT_NE(saved.find("ShadowAmount=33;\r\n"), std::string::npos) << saved;
        d.command(IDOK);
    });
    EXPECT_EQ(recorded(run.session(), "ShadowAmount"), "33");
    removePresets(run.module());
}

}  // namespace
#endif
