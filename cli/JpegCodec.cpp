// JPEG through libjpeg-turbo. Errors leave through the error manager's longjmp into a guard
// frame without C++ objects. Warnings that mean lost image data (premature end, a marker
// inside the entropy data) count as errors, so a truncated file is refused rather than
// filtered with a grey tail.
#include <cstddef>
#include <cstdio>
#include <jpeglib.h>
#include <jerror.h>

#include <csetjmp>
#include <cstring>
#include <string>
#include <vector>

#include "cli/Codecs.h"

namespace cli {

namespace {

constexpr unsigned char exifHeader[6] = {'E', 'x', 'i', 'f', 0, 0};

struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX] = {};
};

extern "C" void jpegErrorExit(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

extern "C" void jpegEmitMessage(j_common_ptr cinfo, int level) {
    if (level >= 0) return;  // trace messages
    const int code = cinfo->err->msg_code;
    if (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER || code == JWRN_MUST_RESYNC) jpegErrorExit(cinfo);
    cinfo->err->num_warnings++;
}

struct DecompressOwner {
    jpeg_decompress_struct cinfo{};
    bool created = false;
    ~DecompressOwner() {
        if (created) jpeg_destroy_decompress(&cinfo);
    }
};
struct CompressOwner {
    jpeg_compress_struct cinfo{};
    bool created = false;
    ~CompressOwner() {
        if (created) jpeg_destroy_compress(&cinfo);
    }
};

void readHeader(jpeg_decompress_struct* c, Image* img, bool* cmyk) {
    jpeg_save_markers(c, JPEG_APP0 + 1, 0xffff);
    jpeg_save_markers(c, JPEG_APP0 + 2, 0xffff);
    jpeg_read_header(c, TRUE);
    *cmyk = c->jpeg_color_space == JCS_CMYK || c->jpeg_color_space == JCS_YCCK;
    img->width = c->image_width;
    img->height = c->image_height;
    img->channels = 3;
    img->bits = 8;
    for (jpeg_saved_marker_ptr m = c->marker_list; m; m = m->next) {
        if (m->marker == JPEG_APP0 + 1 && m->data_length > sizeof exifHeader &&
            std::memcmp(m->data, exifHeader, sizeof exifHeader) == 0 && img->exif.empty())
            img->exif.assign(m->data + sizeof exifHeader, m->data + m->data_length);
    }
    JOCTET* icc = nullptr;
    unsigned int iccLength = 0;
    if (jpeg_read_icc_profile(c, &icc, &iccLength) && icc) {
        img->iccProfile.assign(icc, icc + iccLength);
        std::free(icc);
    }
}

void readPixels(jpeg_decompress_struct* c, Image* img) {
    c->out_color_space = JCS_RGB;
    jpeg_start_decompress(c);
    const std::size_t stride = img->rowSamples();
    while (c->output_scanline < c->output_height) {
        JSAMPROW row = img->samples8.data() + std::size_t(c->output_scanline) * stride;
        jpeg_read_scanlines(c, &row, 1);
    }
    jpeg_finish_decompress(c);
}

template <typename Info, typename Create>
bool guardedCreate(ErrorManager* err, Info* c, Create create) {
    if (setjmp(err->jump)) return false;
    create(c);
    return true;
}

bool guardedHeader(ErrorManager* err, jpeg_decompress_struct* c, Image* img, bool* cmyk) {
    if (setjmp(err->jump)) return false;
    readHeader(c, img, cmyk);
    return true;
}

bool guardedPixels(ErrorManager* err, jpeg_decompress_struct* c, Image* img) {
    if (setjmp(err->jump)) return false;
    readPixels(c, img);
    return true;
}

void writeAll(jpeg_compress_struct* c, const Image* img, int quality, const unsigned char* exif,
              std::size_t exifLength) {
    c->image_width = img->width;
    c->image_height = img->height;
    c->input_components = 3;
    c->in_color_space = JCS_RGB;
    jpeg_set_defaults(c);
    jpeg_set_quality(c, quality, TRUE);
    c->optimize_coding = TRUE;
    jpeg_start_compress(c, TRUE);
    if (exif && exifLength) jpeg_write_marker(c, JPEG_APP0 + 1, exif, unsigned(exifLength));
    if (!img->iccProfile.empty())
        jpeg_write_icc_profile(c, img->iccProfile.data(), unsigned(img->iccProfile.size()));
    const std::size_t stride = img->rowSamples();
    while (c->next_scanline < c->image_height) {
        JSAMPROW row = const_cast<JSAMPLE*>(img->samples8.data() + std::size_t(c->next_scanline) * stride);
        jpeg_write_scanlines(c, &row, 1);
    }
    jpeg_finish_compress(c);
}

bool guardedWrite(ErrorManager* err, jpeg_compress_struct* c, const Image* img, int quality,
                  const unsigned char* exif, std::size_t exifLength) {
    if (setjmp(err->jump)) return false;
    writeAll(c, img, quality, exif, exifLength);
    return true;
}

}  // namespace

Image readJpeg(std::FILE* file) {
    ErrorManager err;
    DecompressOwner o;
    o.cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = jpegErrorExit;
    err.pub.emit_message = jpegEmitMessage;
    o.created = true;  // destroying a struct whose creation failed is harmless
    if (!guardedCreate(&err, &o.cinfo, [](jpeg_decompress_struct* c) { jpeg_create_decompress(c); }))
        throw ImageError(std::string("cannot read JPEG: ") + err.message);
    jpeg_stdio_src(&o.cinfo, file);

    Image img;
    img.hints.format = FileFormat::Jpeg;
    bool cmyk = false;
    if (!guardedHeader(&err, &o.cinfo, &img, &cmyk))
        throw ImageError(std::string("corrupt JPEG: ") + err.message);
    if (cmyk) throw ImageError("unsupported JPEG: CMYK colour (RGB and grey only)");
    checkImageFits(img.width, img.height, img.channels, img.bits);
    img.allocate();
    if (!guardedPixels(&err, &o.cinfo, &img))
        throw ImageError(std::string("corrupt or truncated JPEG: ") + err.message);
    return img;
}

void writeJpeg(std::FILE* file, const Image& image, int quality) {
    ErrorManager err;
    CompressOwner o;
    o.cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = jpegErrorExit;
    o.created = true;
    if (!guardedCreate(&err, &o.cinfo, [](jpeg_compress_struct* c) { jpeg_create_compress(c); }))
        throw ImageError(std::string("cannot write JPEG: ") + err.message);
    jpeg_stdio_dest(&o.cinfo, file);
    std::vector<unsigned char> exif;
    if (!image.exif.empty() && image.exif.size() + sizeof exifHeader <= 65533) {
        exif.assign(exifHeader, exifHeader + sizeof exifHeader);
        exif.insert(exif.end(), image.exif.begin(), image.exif.end());
    }
    if (!guardedWrite(&err, &o.cinfo, &image, quality, exif.data(), exif.size()))
        throw ImageError(std::string("cannot write JPEG: ") + err.message);
}

}  // namespace cli
