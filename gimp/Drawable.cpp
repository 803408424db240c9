/*
 * Carries pixels between a GIMP drawable and the plain sample blocks the filter works on. targetOf
 * fills a Target with bounds, channel count and depth; readPixels fetches a block by it, and
 * writePixels takes the same Target with the block read and the filtered one. The bounds must not
 * change in between, because reading and writing both address the drawable by them. GEGL and babl
 * do the format conversions, and each buffer obtained here is released here.
 */
#include "gimp/Drawable.h"

#include <cstring>
#include <filesystem>
#include <vector>

namespace lumagimp {

namespace {

// 8 and 16-bit samples on the image's own tone curve, the formats "R'G'B' u8" and "u16" read
// as they are (GIMP 3 calls them non-linear).
#if GIMP_MAJOR_VERSION >= 3
constexpr GimpPrecision gamma8 = GIMP_PRECISION_U8_NON_LINEAR, gamma16 = GIMP_PRECISION_U16_NON_LINEAR;
#else
constexpr GimpPrecision gamma8 = GIMP_PRECISION_U8_GAMMA, gamma16 = GIMP_PRECISION_U16_GAMMA;
#endif

// Picks the babl format by channel count: 2 channels at 16 bits give "Y'A u16". Channels must be 1
// to 4, since the count less one indexes the table; any depth other than 8 is taken as 16.
const Babl* workingFormat(int channels, int bits) {
    static const char* const names8[] = {"Y' u8", "Y'A u8", "R'G'B' u8", "R'G'B'A u8"};
    static const char* const names16[] = {"Y' u16", "Y'A u16", "R'G'B' u16", "R'G'B'A u16"};
    return babl_format((bits == 8 ? names8 : names16)[channels - 1]);
}

void* dataOf(Pixels& p) { return p.bits == 8 ? static_cast<void*>(p.s8.data()) : static_cast<void*>(p.s16.data()); }

std::uint16_t sampleOf(const Pixels& p, std::size_t i) { return p.bits == 8 ? p.s8[i] : p.s16[i]; }

}  // namespace

// On false the channels, bits and exact fields keep whatever the caller had, so t must not be
// used. A grey drawable with alpha gives 1 + 1 = 2 channels.
bool targetOf(ImageRef image, DrawableRef drawable, Target& t) {
    t.image = image;
    t.drawable = drawable;
    if (!gimp_drawable_mask_intersect(drawable, &t.x, &t.y, &t.width, &t.height)) return false;
    const bool grey = gimp_drawable_is_gray(drawable);
    const bool alpha = gimp_drawable_has_alpha(drawable);
    t.channels = (grey ? 1 : 3) + (alpha ? 1 : 0);
    const GimpPrecision precision = gimp_image_get_precision(image);
    // A 32-bit float image, for instance, is worked on at 16 bits with exact false, which sends
    // writePixels down its sample-keeping branch.
    t.bits = precision == gamma8 ? 8 : 16;
    t.exact = precision == gamma8 || precision == gamma16;
    return true;
}

Pixels readPixels(const Target& t) {
    Pixels p;
    p.width = t.width;
    p.height = t.height;
    p.channels = t.channels;
    p.bits = t.bits;
    if (p.bits == 8)
        p.s8.resize(p.sampleCount());
    else
        p.s16.resize(p.sampleCount());
    GeglBuffer* buffer = gimp_drawable_get_buffer(t.drawable);
    const GeglRectangle rect = {t.x, t.y, t.width, t.height};
    gegl_buffer_get(buffer, &rect, 1.0, workingFormat(p.channels, p.bits), dataOf(p), GEGL_AUTO_ROWSTRIDE,
                    GEGL_ABYSS_NONE);
    g_object_unref(buffer);
    return p;
}

void writePixels(Target& t, const Pixels& given, const Pixels& result) {
    const Pixels* original = &given;
    Pixels expanded;
    if (result.channels != given.channels) {
        // The result of a grey drawable has colour: the image becomes RGB to hold it.
        gimp_image_convert_rgb(t.image);
        t.channels = result.channels;
        // The comparison further down pairs samples by index, so the block read must take the same
        // layout as the result.
        expanded = expandGrey(given);
        original = &expanded;
    }
    const GeglRectangle rect = {t.x, t.y, t.width, t.height};
    const std::size_t pixels = std::size_t(t.width) * std::size_t(t.height);
    GeglBuffer* shadow = gimp_drawable_get_shadow_buffer(t.drawable);
    Pixels out = result;
    if (t.exact) {
        gegl_buffer_set(shadow, &rect, 0, workingFormat(out.channels, out.bits), dataOf(out), GEGL_AUTO_ROWSTRIDE);
    } else {
        // The drawable's own samples, and the result in its format; every sample the filter
        // left as it was keeps the drawable's value, since the 16-bit trip is not exact here.
        const Babl* native = gimp_drawable_get_format(t.drawable);
        const int bpp = babl_format_get_bytes_per_pixel(native);
        const int components = babl_format_get_n_components(native);
        // With RGBA float, 16 bytes over 4 components make 4-byte samples.
        const std::size_t sampleBytes = std::size_t(bpp / components);
        std::vector<std::uint8_t> kept(pixels * std::size_t(bpp)), written(pixels * std::size_t(bpp));
        GeglBuffer* buffer = gimp_drawable_get_buffer(t.drawable);
        gegl_buffer_get(buffer, &rect, 1.0, native, kept.data(), GEGL_AUTO_ROWSTRIDE, GEGL_ABYSS_NONE);
        g_object_unref(buffer);
        babl_process(babl_fish(workingFormat(out.channels, out.bits), native), dataOf(out), written.data(),
                     long(pixels));
        const std::size_t n = out.sampleCount();
        // Index i names the same sample in both formats only when their component counts agree;
        // otherwise the converted result is written whole.
        if (components == out.channels)
            for (std::size_t i = 0; i < n; ++i)
                if (sampleOf(out, i) == sampleOf(*original, i))
                    std::memcpy(&written[i * sampleBytes], &kept[i * sampleBytes], sampleBytes);
        gegl_buffer_set(shadow, &rect, 0, native, written.data(), GEGL_AUTO_ROWSTRIDE);
    }
    // Pending writes must reach the shadow buffer before the merge reads it.
    gegl_buffer_flush(shadow);
    g_object_unref(shadow);
    gimp_drawable_merge_shadow(t.drawable, TRUE);
    gimp_drawable_update(t.drawable, t.x, t.y, t.width, t.height);
}

std::string modulePath() {
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return "lumadrift.so";
    return (self.parent_path() / "lumadrift.so").string();
}

}  // namespace lumagimp
