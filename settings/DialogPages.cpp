/*
 * Lays the dialog out as constant data: captioned items gather into groups and groups into two
 * pages, with each level holding spans over arrays defined above it. Those arrays have static
 * storage, so the spans and the pointers handed out stay valid for the whole run. Callers walk the
 * pages from the top, or start from a key and get its group.
 */
#include "settings/DialogPages.h"

#include <array>

#include "settings/SettingKeys.h"

namespace {

constexpr std::array<DialogItem, 1> rangeSwitch{{{keys::DynamicEnable, "Enable Dynamic Range Filter"}}};
// The nullptr on the Clip line fills offCaption so that the percent sign lands in unit; without
// it, Clip would read as a pair of choices.
constexpr std::array<DialogItem, 4> shadowDetails{{
    {keys::ShadowAmount, "Amount"},
    {keys::ShadowLevel, "Level"},
    {keys::ShadowContrast, "Contrast"},
    {keys::ShadowClip, "Clip", nullptr, "%"},
}};
constexpr std::array<DialogItem, 4> highlightDetails{{
    {keys::HilightAmount, "Amount"},
    {keys::HilightLevel, "Level"},
    {keys::HilightContrast, "Contrast"},
    {keys::HilightClip, "Clip", nullptr, "%"},
}};
// The caption for value 1 comes first, so 0 means Per Channel Process.
constexpr std::array<DialogItem, 1> process{{{keys::Monochromatic, "Monochromatic Process", "Per Channel Process"}}};
constexpr std::array<DialogItem, 5> tone{{
    {keys::Gamma, "Gamma"},
    {keys::AutoColor, "Auto Color Balance"},
    {keys::Density, "Density"},
    {keys::Saturation, "Saturation"},
    {keys::Contrast, "Contrast"},
}};
constexpr std::array<DialogGroup, 5> rangeGroups{{
    {nullptr, rangeSwitch},
    {"Shadow Details", shadowDetails},
    {"Highlight Details", highlightDetails},
    {nullptr, process},
    {"Tone", tone},
}};

constexpr std::array<DialogItem, 1> sharpSwitch{{{keys::SharpEnable, "Enable Sharpness Filter"}}};
constexpr std::array<DialogItem, 1> method{{{keys::SharpMethod, "Highlight/Shadow Sharpening", "Normal Sharpening"}}};
constexpr std::array<DialogItem, 5> shadowSharpen{{
    {keys::ShSharpAmount, "Amount", nullptr, "%"},
    {keys::ShSharpRadius, "Radius"},
    {keys::ShSharpEdge, "Edge"},
    {keys::ShSharpThreshold, "Threshold"},
    {keys::ShSharpTonal, "Tonal Width"},
}};
constexpr std::array<DialogItem, 5> highlightSharpen{{
    {keys::HiSharpAmount, "Amount", nullptr, "%"},
    {keys::HiSharpRadius, "Radius"},
    {keys::HiSharpEdge, "Edge"},
    {keys::HiSharpThreshold, "Threshold"},
    {keys::HiSharpTonal, "Tonal Width"},
}};
constexpr std::array<DialogItem, 3> smoothen{{
    {keys::SmoothAmount, "Amount", nullptr, "%"},
    {keys::SmoothRadius, "Radius"},
    {keys::SmoothThreshold, "Threshold"},
}};
// Only the shadow group has a second title, because it alone stays visible as plain "Sharpen" when
// the highlight group is hidden.
constexpr std::array<DialogGroup, 5> sharpnessGroups{{
    {nullptr, sharpSwitch},
    {nullptr, method},
    {"Shadow Sharpen", shadowSharpen, "Sharpen"},
    {"Highlight Sharpen", highlightSharpen},
    {"Smoothen", smoothen},
}};

constexpr std::array<DialogPage, 2> pages{{
    {"Dynamic Range", rangeGroups},
    {"Sharpness", sharpnessGroups},
}};

}  // namespace

std::span<const DialogPage> dialogPages() { return pages; }

const DialogGroup* dialogGroupOf(std::string_view key) {
    // The loops bind by reference because the address returned must be that of the static group,
    // not of a loop copy.
    for (const DialogPage& page : pages)
        for (const DialogGroup& group : page.groups)
            for (const DialogItem& item : group.items)
                if (key == item.key) return &group;
    return nullptr;
}
