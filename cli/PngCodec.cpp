// PNG through libpng. libpng reports errors by longjmp; the jump lands in a small guard
// frame that owns no C++ objects, and everything allocated lives in the caller's objects.
#include <png.h>

#include <bit>
#include <csetjmp>
#include <cstring>
#include <string>
#include <vector>

#include "cli/Codecs.h"

namespace cli {

namespace {

struct PngErrorSink {
    char message[256] = {};
};

extern "C" void pngError(png_structp png, png_const_charp msg) {
    auto* sink = static_cast<PngErrorSink*>(png_get_error_ptr(png));
    std::snprintf(sink->message, sizeof sink->message, "%s", msg ? msg : "unknown error");
    png_longjmp(png, 1);
}
extern "C" void pngWarning(png_structp, png_const_charp) {}

struct ReadOwner {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~ReadOwner() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};
struct WriteOwner {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~WriteOwner() { png_destroy_write_struct(&png, info ? &info : nullptr); }
};

// The chunks before the pixels, and the geometry of the file as stored. libpng allocates
// its row buffers only later (png_read_update_info), after the caller has checked the size.
void readInfo(png_structp png, png_infop info, Image* img) {
    png_read_info(png, info);
    png_uint_32 w = 0, h = 0;
    int depth = 0, colorType = 0;
    png_get_IHDR(png, info, &w, &h, &depth, &colorType, nullptr, nullptr, nullptr);
    img->width = w;
    img->height = h;
    img->channels = (colorType & PNG_COLOR_MASK_ALPHA) || png_get_valid(png, info, PNG_INFO_tRNS) ? 4 : 3;
    img->bits = depth == 16 ? 16 : 8;
}

// Sets up the transformations to 8/16-bit RGB or RGBA.
void readHeader(png_structp png, png_infop info, Image* img) {
    png_uint_32 w = 0, h = 0;
    int depth = 0, colorType = 0, interlace = 0;
    png_get_IHDR(png, info, &w, &h, &depth, &colorType, &interlace, nullptr, nullptr);
    if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (colorType == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    if (depth == 16 && std::endian::native == std::endian::little) png_set_swap(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);

    img->width = w;
    img->height = h;
    img->channels = png_get_channels(png, info);
    img->bits = png_get_bit_depth(png, info);

    png_charp name = nullptr;
    int compression = 0;
    png_bytep profile = nullptr;
    png_uint_32 length = 0;
    if (png_get_iCCP(png, info, &name, &compression, &profile, &length) && profile && length)
        img->iccProfile.assign(profile, profile + length);
}

void readRows(png_structp png, png_infop info, Image* img, png_bytep* rows) {
    png_read_image(png, rows);
    png_read_end(png, info);
#ifdef PNG_eXIf_SUPPORTED
    png_uint_32 exifLength = 0;
    png_bytep exif = nullptr;
    if (png_get_eXIf_1(png, info, &exifLength, &exif) && exif && exifLength)
        img->exif.assign(exif, exif + exifLength);
#endif
}

bool guardedInfo(png_structp png, png_infop info, Image* img) {
    if (setjmp(png_jmpbuf(png))) return false;
    readInfo(png, info, img);
    return true;
}

bool guardedHeader(png_structp png, png_infop info, Image* img) {
    if (setjmp(png_jmpbuf(png))) return false;
    readHeader(png, info, img);
    return true;
}

bool guardedRows(png_structp png, png_infop info, Image* img, png_bytep* rows) {
    if (setjmp(png_jmpbuf(png))) return false;
    readRows(png, info, img, rows);
    return true;
}

void writeAll(png_structp png, png_infop info, const Image* img, png_bytep* rows) {
    png_set_IHDR(png, info, img->width, img->height, img->bits,
                 img->channels == 4 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!img->iccProfile.empty())
        png_set_iCCP(png, info, "ICC Profile", PNG_COMPRESSION_TYPE_BASE, img->iccProfile.data(),
                     png_uint_32(img->iccProfile.size()));
#ifdef PNG_eXIf_SUPPORTED
    if (!img->exif.empty())
        png_set_eXIf_1(png, info, png_uint_32(img->exif.size()), const_cast<png_bytep>(img->exif.data()));
#endif
    png_write_info(png, info);
    if (img->bits == 16 && std::endian::native == std::endian::little) png_set_swap(png);
    png_write_image(png, rows);
    png_write_end(png, info);
}

bool guardedWrite(png_structp png, png_infop info, const Image* img, png_bytep* rows) {
    if (setjmp(png_jmpbuf(png))) return false;
    writeAll(png, info, img, rows);
    return true;
}

std::vector<png_bytep> rowPointers(const Image& img) {
    std::vector<png_bytep> rows(img.height);
    const std::size_t stride = img.rowSamples();
    for (std::uint32_t y = 0; y < img.height; ++y)
        rows[y] = img.bits == 16 ? reinterpret_cast<png_bytep>(const_cast<std::uint16_t*>(img.samples16.data()) + y * stride)
                                 : const_cast<png_bytep>(img.samples8.data() + y * stride);
    return rows;
}

}  // namespace

Image readPng(std::FILE* file) {
    PngErrorSink sink;
    ReadOwner o;
    o.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &sink, pngError, pngWarning);
    if (!o.png) throw std::bad_alloc();
    o.info = png_create_info_struct(o.png);
    if (!o.info) throw std::bad_alloc();
    // A damaged profile or other ancillary chunk is dropped, not fatal.
    png_set_benign_errors(o.png, 1);
    png_set_user_limits(o.png, 0x7fffffff, 0x7fffffff);
    png_init_io(o.png, file);

    Image img;
    img.hints.format = FileFormat::Png;
    if (!guardedInfo(o.png, o.info, &img))
        throw ImageError(std::string("corrupt PNG: ") + sink.message);
    // Before libpng sizes its row buffers by the width: a damaged header must not cost gigabytes.
    checkImageFits(img.width, img.height, img.channels, img.bits);
    if (!guardedHeader(o.png, o.info, &img))
        throw ImageError(std::string("corrupt PNG: ") + sink.message);
    if (img.bits != 8 && img.bits != 16)
        throw ImageError("unsupported PNG depth: " + std::to_string(img.bits) + " bits per sample");
    checkImageFits(img.width, img.height, img.channels, img.bits);
    img.allocate();
    std::vector<png_bytep> rows = rowPointers(img);
    if (!guardedRows(o.png, o.info, &img, rows.data()))
        throw ImageError(std::string("corrupt or truncated PNG: ") + sink.message);
    return img;
}

void writePng(std::FILE* file, const Image& image) {
    PngErrorSink sink;
    WriteOwner o;
    o.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, pngError, pngWarning);
    if (!o.png) throw std::bad_alloc();
    o.info = png_create_info_struct(o.png);
    if (!o.info) throw std::bad_alloc();
    png_set_benign_errors(o.png, 1);
    png_init_io(o.png, file);
    std::vector<png_bytep> rows = rowPointers(image);
    if (!guardedWrite(o.png, o.info, &image, rows.data()))
        throw ImageError(std::string("cannot write PNG: ") + sink.message);
}

}  // namespace cli
