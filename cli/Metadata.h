// Photo metadata between the input and the output file, read and encoded with Exiv2 (native
// build only): EXIF (orientation and GPS included), XMP, IPTC. ICC profiles, the PNG colour
// chunks, resolution and PNG text travel in the Image itself through the codecs.
#pragma once

#include <string>
#include <vector>

#include "cli/Image.h"

namespace cli {

// Reads the input's EXIF, XMP and IPTC into `img` (exif, xmpPacket, iptc) in the form the
// codec of `out` writes: EXIF as a TIFF-structured block (the input's own bytes where it had
// them), XMP as its packet, IPTC as its IIM records. A file whose metadata cannot be parsed
// keeps what the codec read itself, and img.metadataUnread says why. Throws ImageError for a
// block larger than one metadata block may be (ReaderLimits.h).
void gatherMetadata(const std::string& inputPath, Image& img);

// (Codecs.cpp, in every build.) What of the input's metadata `out` cannot hold, as names for one note ("XMP",
// "resolution"
// ...); empty when everything is kept.
std::vector<std::string> metadataNotCarried(const Image& img, FileFormat out);

// TIFF output: EXIF, XMP and IPTC go in after libtiff has written the file (libtiff cannot
// write an EXIF directory from a block). Throws ImageError.
void addTiffMetadata(const std::string& path, const Image& img);

}  // namespace cli
