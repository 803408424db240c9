/*
 * Sizes an image's sample buffer and rewrites it in place for output: alpha composited away, depth
 * changed, then grey collapsed to one or two channels. Only the vector matching `bits` holds
 * samples, so each step picks its vector by `bits` and updates `channels` or `bits` once the
 * samples are rewritten.
 */
#include "cli/Image.h"

#include "cli/Codecs.h"

namespace cli {

void Image::allocate() {
    // During estimateRunBytes this throws, ending the read before any sample memory is taken.
    stopIfSizing(*this);
    samples8.clear();
    samples16.clear();
    if (bits == 16)
        samples16.assign(sampleCount(), 0);
    else
        samples8.assign(sampleCount(), 0);
}

}  // namespace cli

namespace cli {

namespace {

template <typename T>
void flattenSamples(std::vector<T>& s, std::size_t pixels, const std::array<unsigned, 3>& bg, unsigned max) {
    // Going forward is what makes this work in place: pixel p is written from p * 3, never beyond
    // its source at p * 4, so later pixels are still intact.
    for (std::size_t p = 0; p < pixels; ++p) {
        // With 8 bits, sample 200, alpha 128 and background 255 give (25600 + 32385 + 127) / 255 =
        // 227; max / 2 makes the division round to nearest.
        const unsigned a = s[p * 4 + 3];
        for (std::size_t c = 0; c < 3; ++c)
            s[p * 3 + c] = T((s[p * 4 + c] * std::uint64_t(a) + bg[c] * std::uint64_t(max - a) + max / 2) / max);
    }
    s.resize(pixels * 3);
    s.shrink_to_fit();
}

template <typename T>
bool allGrey(const std::vector<T>& s, std::size_t pixels, int channels) {
    for (std::size_t p = 0; p < pixels; ++p) {
        const T* px = s.data() + p * std::size_t(channels);
        if (px[0] != px[1] || px[0] != px[2]) return false;
    }
    return true;
}

template <typename T>
void keepFirstOfThree(std::vector<T>& s, std::size_t pixels, int channels) {
    const std::size_t out = channels == 4 ? 2 : 1;
    for (std::size_t p = 0; p < pixels; ++p) {
        s[p * out] = s[p * std::size_t(channels)];
        if (out == 2) s[p * out + 1] = s[p * std::size_t(channels) + 3];
    }
    s.resize(pixels * out);
    s.shrink_to_fit();
}

}  // namespace

void flattenOnto(Image& img, const std::array<int, 3>& colour) {
    if (img.channels != 4) return;
    const std::size_t pixels = std::size_t(img.width) * img.height;
    // Spreads the 8-bit colour over the 16-bit range: 255 * 257 = 65535.
    const unsigned scale = img.bits == 16 ? 257 : 1;
    const std::array<unsigned, 3> bg{unsigned(colour[0]) * scale, unsigned(colour[1]) * scale,
                                     unsigned(colour[2]) * scale};
    if (img.bits == 16)
        flattenSamples(img.samples16, pixels, bg, 65535);
    else
        flattenSamples(img.samples8, pixels, bg, 255);
    img.channels = 3;
}

void convertDepth(Image& img, int bits) {
    if (img.bits == bits) return;
    if (bits == 16) {
        img.samples16.resize(img.samples8.size());
        for (std::size_t i = 0; i < img.samples8.size(); ++i) img.samples16[i] = std::uint16_t(img.samples8[i] * 257u);
        // Swapping with an empty temporary releases the old buffer; clear() would keep its
        // capacity.
        std::vector<std::uint8_t>().swap(img.samples8);
    } else {
        img.samples8.resize(img.samples16.size());
        // Adding half the divisor rounds to nearest: 1000 gives 287767 / 65535 = 4.
        for (std::size_t i = 0; i < img.samples16.size(); ++i)
            img.samples8[i] = std::uint8_t((img.samples16[i] * 255u + 32767u) / 65535u);
        std::vector<std::uint16_t>().swap(img.samples16);
    }
    img.bits = bits;
}

bool toGreyIfGrey(Image& img) {
    // A colour input stays RGB even if its pixels all happen to be grey.
    if (!img.greyInput || img.channels < 3) return false;
    const std::size_t pixels = std::size_t(img.width) * img.height;
    const bool grey =
        img.bits == 16 ? allGrey(img.samples16, pixels, img.channels) : allGrey(img.samples8, pixels, img.channels);
    if (!grey) return false;
    if (img.bits == 16)
        keepFirstOfThree(img.samples16, pixels, img.channels);
    else
        keepFirstOfThree(img.samples8, pixels, img.channels);
    img.channels = img.channels == 4 ? 2 : 1;
    return true;
}

}  // namespace cli
