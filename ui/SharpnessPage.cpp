/*
 * Carries the sharpening and smoothing settings between a SettingsStore and the controls of a
 * child dialog, and rearranges that dialog to suit the sharpening method. With normal sharpening
 * the shadow sliders serve alone under another title, the highlight group is hidden and the
 * smoothing group moves up into the space; the other method puts all of this back. load and the
 * two method buttons go through the same layout steps, which also post the change. While a radius
 * slider moves, onHScroll keeps its twin at the same position.
 */
#include "ui/SharpnessPage.h"

#include <array>

#include "host/Platform.h"
#include "resources/ResourceIds.h"
#include "settings/DialogPages.h"
#include "settings/SettingKeys.h"
#include "settings/SettingsStore.h"
#include "ui/DialogProcedure.h"
#include "ui/PageSlider.h"

namespace {

using ui::PageSlider;

// In the order setup, load and store walk them.
constexpr std::array<PageSlider, 13> sliders{{
    {keys::HiSharpAmount, IDC_SHARP_HI_AMOUNT, IDC_SHARP_HI_AMOUNT_LABEL},
    {keys::HiSharpRadius, IDC_SHARP_HI_RADIUS, IDC_SHARP_HI_RADIUS_LABEL},
    {keys::HiSharpEdge, IDC_SHARP_HI_EDGE, IDC_SHARP_HI_EDGE_LABEL},
    {keys::HiSharpThreshold, IDC_SHARP_HI_THRESHOLD, IDC_SHARP_HI_THRESHOLD_LABEL},
    {keys::HiSharpTonal, IDC_SHARP_HI_TONAL, IDC_SHARP_HI_TONAL_LABEL},
    {keys::ShSharpAmount, IDC_SHARP_SH_AMOUNT, IDC_SHARP_SH_AMOUNT_LABEL},
    {keys::ShSharpRadius, IDC_SHARP_SH_RADIUS, IDC_SHARP_SH_RADIUS_LABEL},
    {keys::ShSharpEdge, IDC_SHARP_SH_EDGE, IDC_SHARP_SH_EDGE_LABEL},
    {keys::ShSharpThreshold, IDC_SHARP_SH_THRESHOLD, IDC_SHARP_SH_THRESHOLD_LABEL},
    {keys::ShSharpTonal, IDC_SHARP_SH_TONAL, IDC_SHARP_SH_TONAL_LABEL},
    {keys::SmoothAmount, IDC_SMOOTH_AMOUNT, IDC_SMOOTH_AMOUNT_LABEL},
    {keys::SmoothRadius, IDC_SMOOTH_RADIUS, IDC_SMOOTH_RADIUS_LABEL},
    {keys::SmoothThreshold, IDC_SMOOTH_THRESHOLD, IDC_SMOOTH_THRESHOLD_LABEL},
}};
// These two depend on the order of the table: indices 1 and 6 must stay the highlight and shadow
// radius. They are references into sliders, not copies, because onHScroll compares addresses.
constexpr const PageSlider& highlightRadius = sliders[1];
constexpr const PageSlider& shadowRadius = sliders[6];

// The controls that have no use under normal sharpening, hidden and shown as one.
constexpr std::array<int, 16> highlightGroup{
    IDC_SHARP_HI_TITLE,           IDC_SHARP_HI_AMOUNT_CAPTION,    IDC_SHARP_HI_AMOUNT,
    IDC_SHARP_HI_AMOUNT_LABEL,    IDC_SHARP_HI_EDGE_CAPTION,      IDC_SHARP_HI_EDGE,
    IDC_SHARP_HI_EDGE_LABEL,      IDC_SHARP_HI_RADIUS_CAPTION,    IDC_SHARP_HI_RADIUS,
    IDC_SHARP_HI_RADIUS_LABEL,    IDC_SHARP_HI_THRESHOLD_CAPTION, IDC_SHARP_HI_THRESHOLD,
    IDC_SHARP_HI_THRESHOLD_LABEL, IDC_SHARP_HI_TONAL_CAPTION,     IDC_SHARP_HI_TONAL,
    IDC_SHARP_HI_TONAL_LABEL,
};
constexpr std::array<int, 3> shadowTonalRow{IDC_SHARP_SH_TONAL_CAPTION, IDC_SHARP_SH_TONAL, IDC_SHARP_SH_TONAL_LABEL};
// The rule above this group, IDC_SHARP_RULE_SMOOTH, is left out on purpose: placeSmoothingGroup
// measures against it, so it has to stay where it is while the group moves.
constexpr std::array<int, 10> smoothingGroup{
    IDC_SMOOTH_TITLE,          IDC_SMOOTH_AMOUNT_CAPTION,  IDC_SMOOTH_AMOUNT,       IDC_SMOOTH_AMOUNT_LABEL,
    IDC_SMOOTH_RADIUS_CAPTION, IDC_SMOOTH_RADIUS,          IDC_SMOOTH_RADIUS_LABEL, IDC_SMOOTH_THRESHOLD_CAPTION,
    IDC_SMOOTH_THRESHOLD,      IDC_SMOOTH_THRESHOLD_LABEL,
};

// The result is in screen coordinates, good for comparing and subtracting tops taken at the same
// moment but not for placing a control. A control that does not exist gives 0. Hidden controls
// still have a rectangle, so the measuring works in either layout.
LONG screenTop(HWND page, int id) {
    RECT r{};
    if (HWND control = GetDlgItem(page, id)) GetWindowRect(control, &r);
    return r.top;
}

// A negative distance moves the control up. Its size and horizontal position stay the same.
void moveDown(HWND page, int id, LONG distance) {
    HWND control = GetDlgItem(page, id);
    if (!control) return;
    RECT r{};
    GetWindowRect(control, &r);
    // MoveWindow places a child in its parent's client coordinates, while GetWindowRect answers in
    // screen ones. The count of 2 converts the rectangle as its two corner points.
    MapWindowPoints(nullptr, page, reinterpret_cast<POINT*>(&r), 2);
    MoveWindow(control, r.left, r.top + distance, r.right - r.left, r.bottom - r.top, TRUE);
}

void show(HWND page, int id, bool shown) {
    if (HWND control = GetDlgItem(page, id)) ShowWindow(control, shown ? SW_SHOW : SW_HIDE);
}

}  // namespace

SharpnessPage::~SharpnessPage() = default;

// The page must not be moved or destroyed while its window lives, since the dialog procedure is
// handed its address. When creation fails, window is null, which makes load and store return at
// once, and the notify members keep their former values.
HWND SharpnessPage::create(HWND parent, HWND notify, UINT message) {
    HWND created = CreateDialogParamA(static_cast<HINSTANCE>(moduleInstance), MAKEINTRESOURCEA(IDD_SHARPNESS_PAGE),
                                      parent, ui::dialogProcedure<SharpnessPage>, reinterpret_cast<LPARAM>(this));
    window = created;
    if (created) {
        notifyWindow = notify;
        notifyMessage = message;
    }
    return created;
}

// Ends with the layout step, whose notification makes the main dialog run the pass that
// shows what was loaded.
void SharpnessPage::load(SettingsStore& settings) {
    if (!window) return;
    std::int32_t value = 0;
    settings.getInt(keys::SharpEnable, value, 0);
    ui::setChecked(window, IDC_SHARP_ENABLE, value != 0);
    settings.getInt(keys::SharpMethod, value, 0);
    // Every method other than 0 is taken as highlight and shadow sharpening, and store writes it
    // back as 1: a loaded 3 becomes 1.
    const bool normal = value == 0;
    ui::setChecked(window, IDC_SHARP_NORMAL, normal);
    ui::setChecked(window, IDC_SHARP_HILIGHT_SHADOW, !normal);
    // Called directly as if the button had been clicked; both handlers ignore their arguments.
    // This comes before the sliders are filled, so the notification has to be posted, not sent: a
    // receiver that ran at once would store slider positions not yet loaded.
    if (normal)
        onNormalSharpening(0, 0);
    else
        onHighlightShadowSharpening(0, 0);
    for (const auto& slider : sliders) ui::loadSlider(window, slider, settings);
}

// Hidden controls are stored too: the method decides which of them the filter reads.
void SharpnessPage::store(SettingsStore& settings) {
    if (!window) return;
    settings.setInt(keys::SharpEnable, ui::isChecked(window, IDC_SHARP_ENABLE) ? 1 : 0);
    // Only the normal button is asked; if it is not checked, the method is stored as 1 whatever
    // the other button shows.
    settings.setInt(keys::SharpMethod, ui::isChecked(window, IDC_SHARP_NORMAL) ? 0 : 1);
    for (const auto& slider : sliders) ui::storeSlider(window, slider, settings);
}

INT_PTR SharpnessPage::onInitDialog(WPARAM, LPARAM) {
    for (const auto& slider : sliders) ui::initSlider(window, slider);
    return 0;
}

INT_PTR SharpnessPage::onHScroll(WPARAM wParam, LPARAM lParam) {
    const WORD code = LOWORD(wParam);
    // A code that completes a change returns here, without touching the labels or the linked
    // radius. Those are updated only by the moving codes handled below.
    if (sliderChange_.completes(code)) {
        ui::postNotification(notifyWindow, notifyMessage);
        return 0;
    }
    if (code > ui::lastMovingCode) return 0;
    const PageSlider* moved = ui::sliderOfControl(sliders, reinterpret_cast<HWND>(lParam));
    // Without a table entry for the control there is no label to write.
    if (!moved) return 0;
    // The two sharpening radii are one setting to the user: the other follows, and its label
    // is written first.
    const PageSlider* follower = moved == &highlightRadius ? &shadowRadius
                                 : moved == &shadowRadius  ? &highlightRadius
                                                           : nullptr;
    if (follower) {
        // The position is copied unscaled, so the two radius sliders need the same range. Dragging
        // the shadow radius to 12 puts the highlight radius at 12 as well. Both are then stored
        // under their own keys.
        ui::setSliderPosition(window, follower->slider, ui::sliderPosition(window, moved->slider));
        ui::writeSliderLabel(window, *follower);
    }
    ui::writeSliderLabel(window, *moved);
    return 0;
}

INT_PTR SharpnessPage::onOk(WPARAM, LPARAM) { return 0; }
INT_PTR SharpnessPage::onCancel(WPARAM, LPARAM) { return 0; }

// Moves the smoothing group between its two places by the distance between the two rules, which
// themselves never move. With the rules at 100 and 300 and the title at 310, normal gives 310 >
// 300 and a distance of -200, so the title lands at 110; going back, 110 < 300 gives +200 and 310
// again.
void SharpnessPage::placeSmoothingGroup(bool normal) {
    const LONG highlightRule = screenTop(window, IDC_SHARP_RULE_HILIGHT);
    const LONG smoothRule = screenTop(window, IDC_SHARP_RULE_SMOOTH);
    const LONG title = screenTop(window, IDC_SMOOTH_TITLE);
    // Measured anew each time, and only moved when not yet there: a repeated step moves nothing.
    const bool move = normal ? title > smoothRule : title < smoothRule;
    // load runs a layout step every time, often for the layout already showing. Without this test
    // each repeat would push the group another 200 in that example.
    if (!move) return;
    const LONG distance = normal ? highlightRule - smoothRule : smoothRule - highlightRule;
    for (int id : smoothingGroup) moveDown(window, id, distance);
}

// The argument is the wanted visibility: false for normal sharpening, true for highlight and
// shadow. The rule goes along with the groups because in the normal layout the smoothing group no
// longer lies beneath it.
void SharpnessPage::showHiddenInNormal(bool shown) {
    for (int id : highlightGroup) show(window, id, shown);
    show(window, IDC_SHARP_RULE_SMOOTH, shown);
    for (int id : shadowTonalRow) show(window, id, shown);
}

INT_PTR SharpnessPage::onNormalSharpening(WPARAM, LPARAM) {
    placeSmoothingGroup(true);
    // The shadow controls stay visible and act as the only sharpening set, so just their title
    // changes. The text comes from the dialog group that holds ShSharpAmount, so that key must
    // belong to one.
    SetDlgItemTextA(window, IDC_SHARP_SH_TITLE, dialogGroupOf(keys::ShSharpAmount)->normalSharpeningTitle);
    showHiddenInNormal(false);
    ui::postNotification(notifyWindow, notifyMessage);
    return 0;
}

// Undoes each step of onNormalSharpening, in the same order. Something newly hidden or moved there
// needs its counterpart here, or it would stay that way after switching back.
INT_PTR SharpnessPage::onHighlightShadowSharpening(WPARAM, LPARAM) {
    placeSmoothingGroup(false);
    SetDlgItemTextA(window, IDC_SHARP_SH_TITLE, dialogGroupOf(keys::ShSharpAmount)->title);
    showHiddenInNormal(true);
    ui::postNotification(notifyWindow, notifyMessage);
    return 0;
}

INT_PTR SharpnessPage::onEnable(WPARAM, LPARAM) {
    ui::postNotification(notifyWindow, notifyMessage);
    return 0;
}

INT_PTR SharpnessPage::routeCommand(WPARAM wParam, LPARAM lParam) {
    // The two method buttons lead to the layout steps and not to a bare notification, so a click
    // rearranges the page before the change is reported.
    static constexpr ui::CommandRoute<SharpnessPage> routes[] = {
        {IDOK, &SharpnessPage::onOk},
        {IDCANCEL, &SharpnessPage::onCancel},
        {IDC_SHARP_NORMAL, &SharpnessPage::onNormalSharpening},
        {IDC_SHARP_HILIGHT_SHADOW, &SharpnessPage::onHighlightShadowSharpening},
        {IDC_SHARP_ENABLE, &SharpnessPage::onEnable},
    };
    return ui::routeCommand(*this, routes, wParam, lParam);
}

INT_PTR SharpnessPage::handleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    // Scrolling is the only message dealt with here; button clicks go through routeCommand.
    if (message == WM_HSCROLL) return onHScroll(wParam, lParam);
    return 0;
}
