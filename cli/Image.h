// A decoded image as the command-line host keeps it between the file and the filter record:
// interleaved samples, red first, 3 (RGB) or 4 (RGBA) per pixel, 8 or 16 bits (16-bit
// samples in the file's range 0..65535, native byte order), rows packed without padding.
// Grey and palette files are expanded to RGB on reading. Only on the way out may an image
// be grey again: 1 (grey) or 2 (grey, alpha) channels, see toGreyIfGrey.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace cli {

enum class FileFormat { Png, Tiff, Jpeg, Ppm, Pam, Webp, Pgm, Pbm };

// How the file was stored, so that the output can keep what fits its format.
struct StorageHints {
    FileFormat format = FileFormat::Png;
    std::uint16_t tiffCompression = 0;  // libtiff COMPRESSION_* of a TIFF input, 0 = not TIFF
    std::uint16_t tiffPredictor = 0;
    std::uint16_t tiffExtraSample = 0;  // EXTRASAMPLE_* of the alpha of a TIFF input
    // Luma sampling factors of a JPEG input (2 x 2 is 4:2:0, 1 x 1 with chroma 1 x 1 is 4:4:4).
    int jpegLumaH = 0, jpegLumaV = 0;
    // A palette PNG input's colours in their order (red, green, blue, alpha; alpha 255 beyond
    // its tRNS), so that a result with as few colours can be written with a palette again.
    std::vector<std::array<std::uint8_t, 4>> pngPalette;
    // The quality a lossy WebP input was encoded at, as far as its quantiser tells; 0: the
    // input is no lossy WebP.
    int webpLossyQuality = 0;
};

// Pixel density. Unit as in TIFF: 1 none (aspect ratio only), 2 per inch, 3 per centimetre;
// 0 when the file said nothing.
struct Resolution {
    int unit = 0;
    double x = 0, y = 0;
    bool known() const { return unit != 0 && x > 0 && y > 0; }
};

// How the samples are to be understood, as PNG states it (gAMA, cHRM, sRGB).
struct ColourDescription {
    std::int32_t gamma = 0;  // gAMA in units of 1/100000, 0 = none
    bool hasChromaticities = false;
    std::int32_t chromaticities[8] = {};  // white x, y, red x, y, green x, y, blue x, y (1/100000)
    int srgbIntent = -1;                  // sRGB rendering intent, -1 = none
    bool any() const { return gamma != 0 || hasChromaticities || srgbIntent >= 0; }
};

// A PNG text chunk: compression -1 tEXt, 0 zTXt, 1 and 2 iTXt (plain, compressed).
struct TextChunk {
    std::string key, text, lang, translatedKey;
    int compression = -1;
};

// A segment of a JPEG input that no other field of the image carries: a vendor's APPn, a
// JFXX thumbnail, Photoshop resources, extended XMP, a comment. Copied into a JPEG output as
// it was, in file order; `name` says what another format loses (empty: nothing, as for
// Photoshop resources that hold IPTC only, which travels on its own).
constexpr int jpegTrailer = -1;  // JpegSegment::marker of the bytes after the image's end

struct JpegSegment {
    int marker = 0;  // 0xe0 + n for APPn, 0xfe for a comment, jpegTrailer
    std::vector<std::uint8_t> data;
    std::string name;
    bool intoJpeg = true;  // false: left out of a JPEG output too (an index of images not copied)
};

struct Image {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int channels = 3;  // 3 or 4; 1 or 2 only to be written
    int bits = 8;      // 8 or 16
    std::vector<std::uint8_t> samples8;
    std::vector<std::uint16_t> samples16;
    std::vector<std::uint8_t> iccProfile;   // empty when the file had none
    std::vector<std::uint8_t> exif;         // TIFF-structured EXIF payload (after "Exif\0\0")
    std::string xmpPacket;                  // XMP packet, empty when none
    std::vector<std::uint8_t> iptc;         // IPTC IIM records, empty when none
    bool exifHasMakerNote = false;          // the EXIF block holds a maker's note (TIFF leaves it out)
    std::vector<JpegSegment> jpegSegments;  // a JPEG input's segments beside EXIF, XMP and ICC
    bool jpegPhotoshopKept = false;         // among them the input's APP13, IPTC and all
    std::string metadataUnread;             // why the metadata could not be read in full, empty when it could
    std::uint16_t orientation = 0;          // TIFF Orientation tag of a TIFF input, 0 = none
    Resolution resolution;
    bool resolutionInExif = false;  // the EXIF block states `resolution` itself (WebP keeps it there)
    ColourDescription colour;
    std::uint32_t pngPhysPerMetre[3] = {};  // a PNG input's pHYs exactly (x, y, unit)
    std::vector<TextChunk> text;            // a PNG input's text chunks
    int pngPasses = 1;
    int pages = 1;  // the input's pages (a TIFF may hold several), and the one read (0-based)
    int page = 0;
    bool greyInput = false;  // the file stored grey samples (expanded to RGB)
    StorageHints hints;

    std::size_t sampleCount() const { return std::size_t(width) * height * std::size_t(channels); }
    std::size_t rowSamples() const { return std::size_t(width) * std::size_t(channels); }
    // Allocates the samples of the current geometry (zeroed).
    void allocate();
};

// The choices of the output, applied to the filtered image in this order. Alpha composited
// over an 8-bit colour, rounded to nearest; the alpha goes.
void flattenOnto(Image& img, const std::array<int, 3>& colour);
// 8 to 16 bits by 257 (exact), 16 to 8 rounded to nearest.
void convertDepth(Image& img, int bits);
// A grey input whose every pixel still has equal samples becomes 1 or 2 channels; true then.
bool toGreyIfGrey(Image& img);

// Called after each row read or written (row, rows); may throw InterruptedError.
using RowProgress = std::function<void(std::uint32_t, std::uint32_t)>;

class InterruptedError : public std::runtime_error {
public:
    InterruptedError() : std::runtime_error("interrupted") {}
};

// A failure the user must see: the reason, without the file name (the caller adds it).
class ImageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace cli
