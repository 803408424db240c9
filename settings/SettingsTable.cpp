/*
 * Defines the filter's settings as one compile-time table, with two further lists that put the
 * same keys in other orders. A row holds what is known of a key: type, default, four-character
 * code, range, slider figures and a description. The lists carry key names only, so a caller that
 * walks one gets the rest of a setting by passing the name to findSetting. A compile-time check
 * ties both lists to the table, and everything handed out points into constant data that needs no
 * setup and no release.
 */
#include "settings/SettingsTable.h"

#include <array>
#include <string_view>

#include "host/HostApi.h"
#include "settings/SettingKeys.h"

namespace {

using ps::fourCC;
// Short names for the type column, so that a row stays readable; the two clip settings and the
// three radii are the Real ones.
constexpr auto I = SettingType::Integer;
constexpr auto R = SettingType::Real;

// Rows are positional, so a new setting needs its values in the same column order and a larger
// array size. Each default lies within its own range, as with HiSharpTonal at 170 in 128 to 255.
// The number just before the decimals is ten to their power: 1 with 0, 10 with 1, 100 with 2, so
// change both together. The codes are all different and not always derivable from the key
// (ShadowAmount has ShDt); keep a new one distinct, because the assertion below compares keys
// only.
constexpr std::array<SettingDef, 30> table{{
    {keys::DynamicEnable, I, 1, fourCC("EnDr"), 0, 1, true, 0, 1, 0,
     "1 runs the dynamic-range pass (shadows, highlights, tone and colour), 0 skips it"},
    {keys::SharpEnable, I, 1, fourCC("EnSh"), 0, 1, true, 0, 1, 0, "1 runs the sharpen and smooth pass, 0 skips it"},
    {keys::ShadowLevel, I, 0, fourCC("ShLv"), 0, 400, true, 100, 1, 0,
     "strength of the shadow mask: each hundred adds a step"},
    {keys::ShadowContrast, I, 150, fourCC("ShCt"), 0, 150, true, 10, 1, 0,
     "shadow zone contrast; lower values widen the shadow mask"},
    {keys::ShadowAmount, I, 0, fourCC("ShDt"), 0, 50, true, 10, 1, 0,
     "percent of the shadow-lifted level mixed in (0: shadows unchanged)"},
    {keys::ShadowClip, R, 0.0, fourCC("ShCl"), 0.0, 20.0, true, 200, 100, 2,
     "percent of the samples pulled toward black"},
    {keys::HilightLevel, I, 0, fourCC("HiLv"), 0, 400, true, 100, 1, 0,
     "strength of the highlight mask: each hundred adds a step"},
    {keys::HilightContrast, I, 150, fourCC("HiCt"), 0, 150, true, 10, 1, 0,
     "highlight zone contrast; lower values narrow the highlight mask"},
    {keys::HilightAmount, I, 0, fourCC("HiDt"), 0, 50, true, 10, 1, 0,
     "percent of the highlight-darkened level mixed in (0: highlights unchanged)"},
    {keys::HilightClip, R, 0.0, fourCC("HiCl"), 0.0, 20.0, true, 200, 100, 2,
     "percent of the samples pulled toward white"},
    {keys::AutoColor, I, 0, fourCC("AtCr"), 0, 1, true, 0, 1, 0,
     "1 sets black and white points per channel (automatic colour balance)"},
    {keys::Gamma, I, 0, fourCC("Gmma"), -128, 128, true, 32, 1, 0, "midtone lift (positive) or darkening (negative)"},
    {keys::Density, I, 0, fourCC("Dens"), -30, 30, true, 10, 1, 0,
     "colour density: deeper (positive) or washed out (negative)"},
    {keys::Saturation, I, 0, fourCC("Satu"), -30, 30, true, 10, 1, 0, "saturation adjustment"},
    {keys::Contrast, I, 0, fourCC("Cont"), 0, 40, true, 10, 1, 0, "contrast adjustment"},
    {keys::Monochromatic, I, 1, fourCC("Mono"), 0, 1, true, 0, 1, 0, "1 tone-maps by luminance, 0 per colour channel"},
    {keys::HiSharpAmount, I, 0, fourCC("HSAm"), 0, 600, true, 100, 1, 0, "highlight sharpening amount (SharpMethod 1)"},
    // Both sharpening methods blur once, with ShSharpRadius: this key is stored, recorded and
    // shown beside the highlight settings, and its slider moves with the shadow radius.
    {keys::HiSharpRadius, R, 1.0, fourCC("HSRd"), 0.1, 15.0, true, 10, 10, 1,
     "stored and shown in the dialog, not read: both methods blur with ShSharpRadius"},
    {keys::HiSharpEdge, I, 20, fourCC("HSEd"), 0, 40, true, 10, 1, 0, "highlight sharpening edge"},
    {keys::HiSharpThreshold, I, 0, fourCC("HSTs"), 0, 100, true, 10, 1, 0,
     "highlight sharpening threshold: smaller differences are left alone"},
    {keys::HiSharpTonal, I, 170, fourCC("HSTn"), 128, 255, true, 10, 1, 0, "highlight sharpening tonal width"},
    {keys::ShSharpAmount, I, 0, fourCC("SSAm"), 0, 600, true, 100, 1, 0,
     "sharpening amount (SharpMethod 0) or shadow sharpening amount (SharpMethod 1)"},
    {keys::ShSharpRadius, R, 1.0, fourCC("SSRd"), 0.1, 15.0, true, 10, 10, 1,
     "sharpening or shadow sharpening radius, in pixels"},
    {keys::ShSharpEdge, I, 20, fourCC("SSEd"), 0, 40, true, 10, 1, 0, "sharpening or shadow sharpening edge"},
    {keys::ShSharpThreshold, I, 0, fourCC("SSTs"), 0, 100, true, 10, 1, 0,
     "sharpening or shadow sharpening threshold: smaller differences are left alone"},
    {keys::ShSharpTonal, I, 85, fourCC("SSTn"), 0, 128, true, 10, 1, 0, "shadow sharpening tonal width"},
    {keys::SmoothAmount, I, 0, fourCC("SmAm"), 0, 300, true, 100, 1, 0, "smoothing amount"},
    {keys::SmoothRadius, R, 1.0, fourCC("SmRd"), 0.0, 30.0, true, 10, 10, 1, "smoothing radius, in pixels"},
    {keys::SmoothThreshold, I, 0, fourCC("SmTr"), 0, 100, true, 10, 1, 0, "smoothing threshold"},
    // Enters a settings text only when first read or written; recorded like the others so
    // that a replayed action sharpens with the method it was recorded with.
    {keys::SharpMethod, I, 0, fourCC("SpMt"), 0, 1, false, 0, 1, 0,
     "0 normal sharpening, 1 separate highlight and shadow sharpening"},
}};

// An index here is not a row number of the table: index 2 is ShadowAmount in this list but
// ShadowLevel in the table. Look a row up by key, never by position.
constexpr std::array<const char*, scriptingKeyCount> scripting{
    keys::DynamicEnable, keys::ShadowLevel,   keys::ShadowAmount,  keys::ShadowClip,      keys::ShadowContrast,
    keys::HilightLevel,  keys::HilightAmount, keys::HilightClip,   keys::HilightContrast, keys::AutoColor,
    keys::Density,       keys::Saturation,    keys::Gamma,         keys::Contrast,        keys::Monochromatic,
    keys::SharpEnable,   keys::HiSharpAmount, keys::HiSharpRadius, keys::HiSharpEdge,     keys::HiSharpThreshold,
    keys::HiSharpTonal,  keys::ShSharpAmount, keys::ShSharpRadius, keys::ShSharpEdge,     keys::ShSharpThreshold,
    keys::ShSharpTonal,  keys::SmoothAmount,  keys::SmoothRadius,  keys::SmoothThreshold, keys::SharpMethod,
};

// Contrast and SharpMethod are read and recorded but not named in the terminology.
constexpr std::array<const char*, 28> terminology{
    keys::DynamicEnable, keys::SharpEnable,     keys::ShadowLevel,      keys::ShadowAmount,
    keys::ShadowClip,    keys::ShadowContrast,  keys::HilightLevel,     keys::HilightAmount,
    keys::HilightClip,   keys::HilightContrast, keys::AutoColor,        keys::Density,
    keys::Saturation,    keys::Gamma,           keys::Monochromatic,    keys::ShSharpAmount,
    keys::ShSharpRadius, keys::ShSharpEdge,     keys::ShSharpThreshold, keys::ShSharpTonal,
    keys::HiSharpAmount, keys::HiSharpRadius,   keys::HiSharpEdge,      keys::HiSharpThreshold,
    keys::HiSharpTonal,  keys::SmoothAmount,    keys::SmoothRadius,     keys::SmoothThreshold,
};

// Every entry of an order is a key of the table, and none comes twice (an entry left out of
// a list of the declared size is null, which no constant evaluation reads).
consteval bool namesTableKeysOnce(std::span<const char* const> order) {
    // Each entry passes two tests: some table row must have its key, and no earlier entry may
    // equal it.
    for (std::size_t i = 0; i < order.size(); ++i) {
        bool known = false;
        // Wrapping the key in a string_view makes this compare characters, not addresses. Once a
        // row matches, the left side of the || skips the remaining comparisons.
        for (const auto& d : table) known = known || std::string_view(d.key) == order[i];
        if (!known) return false;
        // Looking back only at smaller indexes is enough, since a repeated pair is met when the
        // later of the two is reached.
        for (std::size_t j = 0; j < i; ++j)
            if (std::string_view(order[j]) == order[i]) return false;
    }
    // Table keys absent from the list do not count against it, which is what lets terminology
    // leave two out.
    return true;
}
// Stops the build when a list names a key without a row or names one twice. As scripting holds
// thirty different keys and the table has thirty rows, passing also means that scripting covers
// the whole table.
static_assert(namesTableKeysOnce(scripting) && namesTableKeysOnce(terminology));

}  // namespace

std::span<const SettingDef> settingsTable() { return table; }

// Matches the exact spelling, case included: "HilightLevel" finds its row, "HighlightLevel" does
// not. The pointer refers to the constant table itself, so it stays valid and must not be freed.
const SettingDef* findSetting(std::string_view key) {
    for (const auto& d : table)
        if (key == d.key) return &d;
    // An unknown or empty key ends here, so callers taking keys from outside must test the result
    // before using it.
    return nullptr;
}

std::span<const char* const> scriptingOrder() { return scripting; }
// Differs from the scripting order in sequence as well as length: index 1 is SharpEnable here and
// ShadowLevel there, so an index into one list is meaningless in the other.
std::span<const char* const> terminologyOrder() { return terminology; }
