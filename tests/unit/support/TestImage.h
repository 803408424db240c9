// The one test image of the filter tests: 8-bit pixels in a vector, described by an
// ImageBuffer that follows the vector when the image is copied. Filled images have four
// samples per pixel whose fourth byte carries a marker no filter may touch; noise images
// hold deterministic pseudo-random bytes with any number of samples per pixel.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/ImageBuffer.h"

namespace support {

using Rgb = std::array<int, 3>;

struct TestImage {
    static constexpr std::uint8_t kAlpha = 0xA5;
    std::vector<std::uint8_t> pixels;
    ImageBuffer buffer;

    TestImage(std::uint32_t width, std::uint32_t height, Rgb fill = {0, 0, 0}, int bgrOrder = 1)
        : TestImage(width, height, 4) {
        buffer.bgrOrder = bgrOrder;
        for (std::size_t i = 0; i < std::size_t(width) * height; ++i) set(i, fill);
    }
    static TestImage noise(std::uint32_t width, std::uint32_t height, std::uint32_t channels = 4,
                           std::uint32_t seed = 1) {
        TestImage image(width, height, channels);
        std::uint32_t state = seed * 2654435761u + 12345u;
        for (auto& p : image.pixels) {
            state = state * 1103515245u + 12345u;
            p = std::uint8_t(state >> 24);
        }
        return image;
    }
    TestImage(const TestImage& other) : pixels(other.pixels), buffer(other.buffer) { buffer.data = pixels.data(); }
    TestImage& operator=(const TestImage& other) {
        pixels = other.pixels;
        buffer = other.buffer;
        buffer.data = pixels.data();
        return *this;
    }

    // Pixel i of a four-sample image.
    void set(std::size_t i, Rgb v) {
        for (int k = 0; k < 3; ++k) pixels[i * 4 + k] = static_cast<std::uint8_t>(v[k]);
        pixels[i * 4 + 3] = kAlpha;
    }
    Rgb get(std::size_t i) const { return {pixels[i * 4], pixels[i * 4 + 1], pixels[i * 4 + 2]}; }
    bool alphaIntact() const {
        for (std::size_t i = 3; i < pixels.size(); i += 4)
            if (pixels[i] != kAlpha) return false;
        return true;
    }
    std::uint8_t at(std::uint32_t x, std::uint32_t y, std::uint32_t c) const {
        return pixels[(std::size_t(y) * buffer.width + x) * buffer.channels + c];
    }

private:
    TestImage(std::uint32_t width, std::uint32_t height, std::uint32_t channels)
        : pixels(std::size_t(width) * height * channels) {
        buffer.data = pixels.data();
        buffer.width = width;
        buffer.height = height;
        buffer.channels = channels;
        buffer.bitsPerSample = 8;
        buffer.bgrOrder = 1;
    }
};

}  // namespace support
