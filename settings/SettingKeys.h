// The name of every settings key, spelled once. The table, the filters, the dialog pages and
// the GIMP dialog name keys through these, so a misspelt key fails to compile instead of
// reading a default.
#pragma once

namespace keys {

#define LUMADRIFT_SETTING_KEY(name) inline constexpr char name[] = #name
LUMADRIFT_SETTING_KEY(DynamicEnable);
LUMADRIFT_SETTING_KEY(SharpEnable);
LUMADRIFT_SETTING_KEY(ShadowLevel);
LUMADRIFT_SETTING_KEY(ShadowContrast);
LUMADRIFT_SETTING_KEY(ShadowAmount);
LUMADRIFT_SETTING_KEY(ShadowClip);
LUMADRIFT_SETTING_KEY(HilightLevel);
LUMADRIFT_SETTING_KEY(HilightContrast);
LUMADRIFT_SETTING_KEY(HilightAmount);
LUMADRIFT_SETTING_KEY(HilightClip);
LUMADRIFT_SETTING_KEY(AutoColor);
LUMADRIFT_SETTING_KEY(Gamma);
LUMADRIFT_SETTING_KEY(Density);
LUMADRIFT_SETTING_KEY(Saturation);
LUMADRIFT_SETTING_KEY(Contrast);
LUMADRIFT_SETTING_KEY(Monochromatic);
LUMADRIFT_SETTING_KEY(HiSharpAmount);
LUMADRIFT_SETTING_KEY(HiSharpRadius);
LUMADRIFT_SETTING_KEY(HiSharpEdge);
LUMADRIFT_SETTING_KEY(HiSharpThreshold);
LUMADRIFT_SETTING_KEY(HiSharpTonal);
LUMADRIFT_SETTING_KEY(ShSharpAmount);
LUMADRIFT_SETTING_KEY(ShSharpRadius);
LUMADRIFT_SETTING_KEY(ShSharpEdge);
LUMADRIFT_SETTING_KEY(ShSharpThreshold);
LUMADRIFT_SETTING_KEY(ShSharpTonal);
LUMADRIFT_SETTING_KEY(SmoothAmount);
LUMADRIFT_SETTING_KEY(SmoothRadius);
LUMADRIFT_SETTING_KEY(SmoothThreshold);
LUMADRIFT_SETTING_KEY(SharpMethod);
#undef LUMADRIFT_SETTING_KEY

}  // namespace keys
