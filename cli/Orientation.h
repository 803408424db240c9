// --auto-orient: the pixels turned as the orientation the file states says to show them, and
// the orientation stated as 1 (as stored) everywhere the output carries it: the EXIF block,
// the XMP packet's tiff:Orientation and a TIFF's own tag.
#pragma once

#include "cli/Image.h"

namespace cli {

// The orientation the image states (1 to 8, TIFF's and EXIF's numbering): the EXIF block's,
// else a TIFF's own tag, else the XMP packet's; 1 when none states a valid one.
int statedOrientation(const Image& img);

// Turns the pixels upright by statedOrientation and states 1 wherever it was stated; a turn
// by a quarter also swaps the resolution's x and y and EXIF's pixel dimensions.
void turnUpright(Image& img);

}  // namespace cli
