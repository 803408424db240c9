// Reading and writing image files. The format of an input is recognised by its first bytes,
// the format of an output by its extension. Every reader checks the image's size against
// the memory at hand before it allocates anything, and turns every library error into an
// ImageError (libpng and libjpeg through their longjmp error paths, libtiff through its
// error handler), so a corrupt or truncated file never crashes the host.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

#include "cli/Image.h"

namespace cli {

struct WriteOptions {
    int jpegQuality = 95;                       // also WebP's, when given
    bool jpegQualityGiven = false;              // else a JPEG input's chroma sampling is kept, WebP is lossless
    std::optional<int> depth;                   // 8 or 16, else the input's
    std::optional<std::array<int, 3>> flatten;  // composite alpha over this colour
    std::optional<int> compression;             // zlib level 0..9 of PNG, and TIFF made Deflate
    bool lossless = false;                      // WebP lossless even from a lossy WebP input
    RowProgress onRow;
};

// Which formats this build reads and writes (the Windows build has no image libraries:
// PPM and PAM only).
bool formatAvailable(FileFormat format);
const char* formatName(FileFormat format);
// From the extension of `path` (case-insensitive); nullopt when it names no known format.
std::optional<FileFormat> formatForExtension(const std::string& path);

// Whole file into an Image: page `page` (0-based) of a file of several (TIFF), the others
// counted in Image::pages. Throws ImageError with the reason.
Image readImage(const std::string& path, const RowProgress& onRow = {}, int page = 0);
// Throws ImageError when `format` cannot hold the image's depth or alpha, with the option
// that would make it fit; `depthAsked`: the depth is --depth's, not the input's.
void checkWritable(const Image& image, FileFormat format, bool depthAsked = false);
// The extensions that name an output format, for the messages: ".png, .tif, ... or .pam";
// the same as the words of --format: "png, tif, ... or pam".
const char* outputExtensions();
const char* outputFormatWords();
// PPM, PGM, PBM or PAM: the formats of no metadata that every build has.
bool isNetpbm(FileFormat format);
// Writes the image in `format` to `path`. Throws ImageError with the reason.
void writeImage(const std::string& path, const Image& image, FileFormat format, const WriteOptions& options);
// One more page after those of the TIFF at `path` (the only format of several pages).
void appendImagePage(const std::string& path, const Image& image, const WriteOptions& options);

// Throws ImageError when an image of this geometry cannot be filtered here: beyond the
// filter record's 32767-pixel coordinates, or more than the memory at hand for the file
// samples, the two host buffers and the module's working image, and `decoderBytes` the
// reader's library holds beside them while it decodes.
void checkImageFits(std::uint64_t width, std::uint64_t height, int channels, int bits, std::uint64_t decoderBytes = 0);
// What a run of the file at `path` needs at its peak by the same reckoning, from what its
// reader learns before the pixels (the largest of its pages, or page `page` alone, 0-based);
// nullopt when the file cannot be sized so (the run reports why). Nothing is checked
// against the memory at hand here.
std::optional<std::uint64_t> estimateRunBytes(const std::string& path, std::optional<int> page);
// Image::allocate's first step: ends the reading when a file is only being sized.
void stopIfSizing(const Image& img);

// Per-format codecs; `file` is open for binary reading or writing.
Image readPng(std::FILE* file, const RowProgress& onRow);
void writePng(std::FILE* file, const Image& image, const WriteOptions& options);
Image readJpeg(std::FILE* file, const RowProgress& onRow);
void writeJpeg(std::FILE* file, const Image& image, const WriteOptions& options);
Image readTiff(const std::string& path, const RowProgress& onRow, int page = 0);
void writeTiff(const std::string& path, const Image& image, const WriteOptions& options);
// One more page after those of the TIFF at `path`, with the tags the image states itself.
void appendTiffPage(const std::string& path, const Image& image, const WriteOptions& options);
Image readWebp(std::FILE* file, const RowProgress& onRow);
// The bytes of a WebP file its reader takes: as far as the RIFF size of its first 8 bytes
// states, within the file; bytes past it belong to no chunk.
std::uint64_t webpExtent(const unsigned char* head, std::size_t headBytes, std::uint64_t fileBytes);
// The quality (1 to 100) a lossy WebP file was most likely encoded at, from the quantiser of
// its VP8 frame header; 0 for a lossless or unreadable one.
int webpLossyQuality(const unsigned char* data, std::size_t size);
// Lossless, unless a quality is given or the input was a lossy WebP (then lossy at its
// estimated quality, unless options.lossless).
void writeWebp(std::FILE* file, const Image& image, const WriteOptions& options);
Image readPnm(std::FILE* file, const RowProgress& onRow);
// PGM holds grey only, PBM black and white only: a result of other samples is refused.
void writePnm(std::FILE* file, const Image& image, FileFormat format, const RowProgress& onRow);

}  // namespace cli
