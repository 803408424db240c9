// The interactive dialog: every key of the settings table as a control (its range, step,
// ticks and label decimals from the table), on the two pages of the Windows dialog; GIMP's
// drawable preview showing a full pass over the selection's bounds, run again when a change
// completes; presets loaded from and saved to .ldp files; OK, Cancel, Reset.
#pragma once

#include <string>

#include "gimp/Drawable.h"
#include "gimp/FilterPass.h"

namespace lumagimp {

struct DialogOutcome {
    bool accepted = false;
    std::string text;         // the settings text chosen
    bool haveResult = false;  // the last preview pass was of `text`: `result` holds it
    Pixels result;
};

DialogOutcome runDialog(const Target& target, const Pixels& original, const std::string& text);

// The folder of the user's presets: "lumadrift" in the user's GIMP folder.
std::string presetFolder();

}  // namespace lumagimp
