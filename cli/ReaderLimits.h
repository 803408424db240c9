// What one length field of an input may make a reader allocate. A file states sizes for its
// metadata blocks, strips, tiles and chunks; every reader checks them against the file that
// holds them and against these bounds before anything is allocated, so a few hundred damaged
// bytes cannot cost gigabytes. The image itself is bounded by checkImageFits.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace cli {

// Any one metadata block: a PNG chunk other than pixel data and what its text or profile
// expands to, an EXIF, XMP, IPTC or ICC block, the data of one TIFF tag. Cameras and editors
// write blocks of a few megabytes at most.
constexpr std::uint64_t maxMetadataBlockBytes = std::uint64_t(64) << 20;

// Scans of one progressive JPEG. Encoders write about ten; every scan passes over the whole
// image, so thousands of empty ones in a small file would keep a run busy for minutes.
constexpr int maxJpegScans = 1000;

// The bytes of a seekable open file; the position is left at the start.
std::uint64_t streamSize(std::FILE* file);

// "64 MB": a size in the messages, rounded up to whole megabytes.
std::string megabytes(std::uint64_t bytes);

// The reason of a refusal for a block larger than maxMetadataBlockBytes.
std::string blockTooLarge(const std::string& what, std::uint64_t bytes);

}  // namespace cli
