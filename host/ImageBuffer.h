// Description of an interleaved pixel buffer without row gaps: the host's input and output,
// the working image and the dialog's copy are all described by it.
#pragma once

#include <cstddef>
#include <cstdint>

struct ImageBuffer {
    void* data = nullptr;            // first sample; null: nothing allocated yet
    std::uint32_t height = 0;        // rows
    std::uint32_t width = 0;         // pixels per row
    std::uint32_t channels = 0;      // samples per pixel
    std::int32_t bitsPerSample = 8;  // 8 (bytes) or 16 (words in the host's range 0..32768)
    std::int32_t bgrOrder = 0;       // 1: samples 0,1,2 are blue, green, red; 0: red, green, blue

    std::uint8_t* bytes() const { return static_cast<std::uint8_t*>(data); }
    std::uint16_t* words() const { return static_cast<std::uint16_t*>(data); }
    // Samples in one row / in the whole image.
    std::size_t rowSamples() const { return std::size_t(width) * channels; }
    std::size_t sampleCount() const { return rowSamples() * height; }
};
