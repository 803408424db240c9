// The drawable a run works on and the exchange of its pixels with GEGL: the selection's
// bounds read in the working format (8-bit gamma as it is, anything else as 16-bit gamma),
// the result written into the shadow buffer and merged through the selection as one undo
// step. Precisions other than 8 and 16-bit gamma keep their own value in every sample the
// filter did not change.
#pragma once

#include <libgimp/gimp.h>

#include <string>

#include "gimp/FilterPass.h"

namespace lumagimp {

// How each GIMP names an image and a drawable: 2.10 by number, 3 by object. The calls of
// this file take either under the same names.
#if GIMP_MAJOR_VERSION >= 3
using ImageRef = GimpImage*;
using DrawableRef = GimpDrawable*;
#else
using ImageRef = gint32;
using DrawableRef = gint32;
#endif

struct Target {
    ImageRef image{};
    DrawableRef drawable{};
    gint x = 0, y = 0, width = 0, height = 0;  // the selection's bounds on the drawable
    int channels = 3;                          // of the working format
    int bits = 8;
    bool exact = true;  // 8 or 16-bit gamma: the working format is the drawable's own
};

// False when the selection misses the drawable.
bool targetOf(ImageRef image, DrawableRef drawable, Target& t);

// The bounds' pixels in the working format.
Pixels readPixels(const Target& t);

// Writes `result` (same bounds; RGB for a grey drawable turns the image to RGB first) over
// the drawable through the selection. `original` is what readPixels gave.
void writePixels(Target& t, const Pixels& original, const Pixels& result);

// Where lumadrift.so lies: beside this executable.
std::string modulePath();

}  // namespace lumagimp
