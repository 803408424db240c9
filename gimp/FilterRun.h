// One run of plug-in-lumadrift on the drawables GIMP hands over, the same in GIMP 2.10 and 3:
// the dialog in interactive runs, a pass per drawable (each on its own selection bounds),
// every write-back in one undo step, the status bar's progress over the whole run.
#pragma once

#include <libgimp/gimp.h>

#include <string>
#include <vector>

#include "gimp/Drawable.h"

namespace lumagimp {

// Filters every drawable with `text` (a complete settings text). Interactive runs show the
// dialog on the first drawable first and take its settings (and its finished pass) for all;
// `text` is then the settings chosen. Nothing is written unless every drawable can be
// filtered; `error` says why not (also when the run failed with an exception).
GimpPDBStatusType filterDrawables(GimpRunMode mode, ImageRef image, const std::vector<DrawableRef>& drawables,
                                  std::string& text, std::string& error);

// The settings text a run starts from: a non-interactive run's own text, else (or when it is
// empty) the last values `last` gives, over the defaults.
std::string startingText(GimpRunMode mode, const char* given, const std::string& last);

// The module shares its passes among as many threads as GIMP is set to use for its own
// filters (Preferences, System Resources), unless LUMADRIFT_THREADS says otherwise. Called
// once at the start of a run, before the first pass.
void useGimpsProcessors();

}  // namespace lumagimp
