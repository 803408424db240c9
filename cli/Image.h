// A decoded image as the command-line host keeps it between the file and the filter record:
// interleaved samples, red first, 3 (RGB) or 4 (RGBA) per pixel, 8 or 16 bits (16-bit
// samples in the file's range 0..65535, native byte order), rows packed without padding.
// Grey and palette files are expanded to RGB on reading.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace cli {

enum class FileFormat { Png, Tiff, Jpeg, Ppm, Pam };

// How the file was stored, so that the output can keep what fits its format.
struct StorageHints {
    FileFormat format = FileFormat::Png;
    std::uint16_t tiffCompression = 0;  // libtiff COMPRESSION_* of a TIFF input, 0 = not TIFF
    std::uint16_t tiffPredictor = 0;
    std::uint16_t tiffExtraSample = 0;  // EXTRASAMPLE_* of the alpha of a TIFF input
};

struct Image {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int channels = 3;  // 3 or 4
    int bits = 8;      // 8 or 16
    std::vector<std::uint8_t> samples8;
    std::vector<std::uint16_t> samples16;
    std::vector<std::uint8_t> iccProfile;  // empty when the file had none
    std::vector<std::uint8_t> exif;        // TIFF-structured EXIF payload (from "Exif\0\0" on)
    StorageHints hints;

    std::size_t sampleCount() const { return std::size_t(width) * height * std::size_t(channels); }
    std::size_t rowSamples() const { return std::size_t(width) * std::size_t(channels); }
    // Allocates the samples of the current geometry (zeroed).
    void allocate();
};

// A failure the user must see: the reason, without the file name (the caller adds it).
class ImageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace cli
