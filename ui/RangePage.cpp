/*
 * Carries the dynamic-range settings between a SettingsStore and the controls of a child dialog.
 * create makes the window, during which onInitDialog prepares the sliders; load and store then
 * walk the same slider table in opposite directions, and do nothing while there is no window. User
 * input comes in through routeCommand and handleMessage, and ends either in a label rewritten on
 * the page or in a notification. No handler writes a setting itself: the new values stay in the
 * controls until store is called.
 */
#include "ui/RangePage.h"

#include <array>

#include "host/Platform.h"
#include "resources/ResourceIds.h"
#include "settings/SettingKeys.h"
#include "settings/SettingsStore.h"
#include "ui/DialogProcedure.h"
#include "ui/PageSlider.h"

namespace {

using ui::PageSlider;

// In the order load and store walk them.
constexpr std::array<PageSlider, 12> sliders{{
    {keys::HilightAmount, IDC_RANGE_HI_AMOUNT, IDC_RANGE_HI_AMOUNT_LABEL},
    {keys::HilightContrast, IDC_RANGE_HI_CONTRAST, IDC_RANGE_HI_CONTRAST_LABEL},
    {keys::HilightLevel, IDC_RANGE_HI_LEVEL, IDC_RANGE_HI_LEVEL_LABEL},
    {keys::HilightClip, IDC_RANGE_HI_CLIP, IDC_RANGE_HI_CLIP_LABEL},
    {keys::ShadowAmount, IDC_RANGE_SH_AMOUNT, IDC_RANGE_SH_AMOUNT_LABEL},
    {keys::ShadowContrast, IDC_RANGE_SH_CONTRAST, IDC_RANGE_SH_CONTRAST_LABEL},
    {keys::ShadowLevel, IDC_RANGE_SH_LEVEL, IDC_RANGE_SH_LEVEL_LABEL},
    {keys::ShadowClip, IDC_RANGE_SH_CLIP, IDC_RANGE_SH_CLIP_LABEL},
    {keys::Gamma, IDC_RANGE_GAMMA, IDC_RANGE_GAMMA_LABEL},
    {keys::Density, IDC_RANGE_DENSITY, IDC_RANGE_DENSITY_LABEL},
    {keys::Saturation, IDC_RANGE_SATURATION, IDC_RANGE_SATURATION_LABEL},
    {keys::Contrast, IDC_RANGE_CONTRAST, IDC_RANGE_CONTRAST_LABEL},
}};

// The order the sliders are set up in.
constexpr std::array<int, 12> setupOrder{9, 10, 8, 11, 2, 0, 3, 1, 6, 4, 7, 5};

// Any value but 0 counts as on, negative ones included.
bool nonZero(SettingsStore& settings, const char* key) {
    std::int32_t value = 0;
    settings.getInt(key, value, 0);
    return value != 0;
}

}  // namespace

RangePage::~RangePage() = default;

HWND RangePage::create(HWND parent, HWND notify, UINT message) {
    // WM_INITDIALOG is delivered with this as its lParam before the call returns. The notify
    // members are set only afterwards, so nothing done during setup can count on them.
    HWND created = CreateDialogParamA(static_cast<HINSTANCE>(moduleInstance), MAKEINTRESOURCEA(IDD_RANGE_PAGE), parent,
                                      ui::dialogProcedure<RangePage>, reinterpret_cast<LPARAM>(this));
    window = created;
    if (created) {
        notifyWindow = notify;
        notifyMessage = message;
    }
    return created;
}

void RangePage::load(SettingsStore& settings) {
    if (!window) return;
    ui::setChecked(window, IDC_RANGE_ENABLE, nonZero(settings, keys::DynamicEnable));
    // One setting drives two buttons, so exactly one of them is checked: 0 selects per channel,
    // anything else monochromatic.
    const bool monochromatic = nonZero(settings, keys::Monochromatic);
    ui::setChecked(window, IDC_RANGE_PER_CHANNEL, !monochromatic);
    ui::setChecked(window, IDC_RANGE_MONOCHROMATIC, monochromatic);
    ui::setChecked(window, IDC_RANGE_AUTO_COLOR, nonZero(settings, keys::AutoColor));
    for (const auto& slider : sliders) ui::loadSlider(window, slider, settings);
}

void RangePage::store(SettingsStore& settings) {
    if (!window) return;
    settings.setInt(keys::DynamicEnable, ui::isChecked(window, IDC_RANGE_ENABLE) ? 1 : 0);
    settings.setInt(keys::AutoColor, ui::isChecked(window, IDC_RANGE_AUTO_COLOR) ? 1 : 0);
    // Reading this button alone is enough, because per channel is its opposite and has no key of
    // its own.
    settings.setInt(keys::Monochromatic, ui::isChecked(window, IDC_RANGE_MONOCHROMATIC) ? 1 : 0);
    for (const auto& slider : sliders) ui::storeSlider(window, slider, settings);
}

INT_PTR RangePage::onInitDialog(WPARAM, LPARAM) {
    // setupOrder holds indices into sliders: it starts with 9, the density slider, then 10,
    // saturation. It must stay a permutation of 0 to 11, or a slider would be left without its
    // setup.
    for (int index : setupOrder) ui::initSlider(window, sliders[std::size_t(index)]);
    return 0;
}

INT_PTR RangePage::onHScroll(WPARAM wParam, LPARAM lParam) {
    const WORD code = LOWORD(wParam);
    // sliderChange_ is shown every code first, the moving ones too. A code that completes a change
    // only posts and leaves the label alone; one that neither completes nor moves is dropped.
    if (sliderChange_.completes(code)) {
        ui::postNotification(notifyWindow, notifyMessage);
    } else if (code <= ui::lastMovingCode) {
        // For a trackbar, lParam of WM_HSCROLL is the control's window handle; a handle that
        // matches no table entry is ignored.
        if (const PageSlider* slider = ui::sliderOfControl(sliders, reinterpret_cast<HWND>(lParam)))
            ui::writeSliderLabel(window, *slider);
    }
    return 0;
}

// Enter and Esc reach a dialog as IDOK and IDCANCEL. Taking them here without doing anything keeps
// the page open and its controls as they are.
INT_PTR RangePage::onOk(WPARAM, LPARAM) { return 0; }
INT_PTR RangePage::onCancel(WPARAM, LPARAM) { return 0; }

INT_PTR RangePage::onAutoColor(WPARAM, LPARAM) {
    ui::postNotification(notifyWindow, notifyMessage);
    return 0;
}

// Posts just as the monochromatic button does, since a click on either one changes the same
// setting.
INT_PTR RangePage::onPerChannel(WPARAM, LPARAM) {
    ui::postNotification(notifyWindow, notifyMessage);
    return 0;
}

INT_PTR RangePage::onMonochromatic(WPARAM, LPARAM) {
    ui::postNotification(notifyWindow, notifyMessage);
    return 0;
}

INT_PTR RangePage::onEnable(WPARAM, LPARAM) {
    ui::postNotification(notifyWindow, notifyMessage);
    return 0;
}

INT_PTR RangePage::routeCommand(WPARAM wParam, LPARAM lParam) {
    // The entries point to virtual methods, so an override in a derived class is the one that
    // runs.
    static constexpr ui::CommandRoute<RangePage> routes[] = {
        {IDOK, &RangePage::onOk},
        {IDCANCEL, &RangePage::onCancel},
        {IDC_RANGE_AUTO_COLOR, &RangePage::onAutoColor},
        {IDC_RANGE_PER_CHANNEL, &RangePage::onPerChannel},
        {IDC_RANGE_MONOCHROMATIC, &RangePage::onMonochromatic},
        {IDC_RANGE_ENABLE, &RangePage::onEnable},
    };
    return ui::routeCommand(*this, routes, wParam, lParam);
}

INT_PTR RangePage::handleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_HSCROLL) return onHScroll(wParam, lParam);
    return 0;
}
