// JPEG through libjpeg-turbo. Errors leave through the error manager's longjmp into a guard
// frame without C++ objects. Warnings that mean lost image data (premature end, a marker
// inside the entropy data) count as errors, so a truncated file is refused rather than
// filtered with a grey tail.
#include <cstddef>
#include <cstdio>
#include <jpeglib.h>
#include <jerror.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csetjmp>
#include <cstring>
#include <string>
#include <vector>

#include "cli/Codecs.h"
#include "cli/ReaderLimits.h"

namespace cli {

namespace {

constexpr unsigned char exifHeader[6] = {'E', 'x', 'i', 'f', 0, 0};

// `pub` has to stay the first member: libjpeg hands back a pointer to it alone, and jpegErrorExit
// casts that pointer to the whole struct. The message is kept here so that it outlives the jump
// and the caller can put it into the ImageError.
struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX] = {};
};

// A file of many scans: each progressive scan passes over the whole image, so their number
// is bounded. libjpeg calls this while it reads the file's scans.
struct ScanLimit {
    jpeg_progress_mgr pub{};
    ErrorManager* err = nullptr;
};

extern "C" void jpegProgress(j_common_ptr cinfo) {
    if (!cinfo->is_decompressor) return;
    auto* limit = reinterpret_cast<ScanLimit*>(cinfo->progress);
    const int scans = reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number;
    if (scans <= maxJpegScans) return;
    std::snprintf(limit->err->message, sizeof limit->err->message,
                  "more than %d scans (encoders write about ten; a file of this many is damaged)", maxJpegScans);
    std::longjmp(limit->err->jump, 1);
}

// What libjpeg holds beside the image for a file of several scans (progressive, or one
// component per scan): every block of coefficients of the whole image, 128 bytes each.
std::uint64_t coefficientBytes(jpeg_decompress_struct* c) {
    if (!jpeg_has_multiple_scans(c)) return 0;
    std::uint64_t bytes = 0;
    for (int i = 0; i < c->num_components; ++i) {
        const jpeg_component_info& comp = c->comp_info[i];
        const auto roundUp = [](std::uint64_t n, std::uint64_t m) { return m ? (n + m - 1) / m * m : n; };
        bytes += roundUp(comp.width_in_blocks, std::uint64_t(comp.h_samp_factor)) *
                 roundUp(comp.height_in_blocks, std::uint64_t(comp.v_samp_factor)) * sizeof(JBLOCK);
    }
    return bytes;
}

extern "C" void jpegErrorExit(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    // libjpeg requires that error_exit does not return. The value 1 makes the setjmp of the guard
    // now active return nonzero, and that guard then returns false.
    std::longjmp(err->jump, 1);
}

// Warnings come with a negative level. Those not raised to errors are counted without being
// printed, and decoding goes on. Only readJpeg installs this handler.
extern "C" void jpegEmitMessage(j_common_ptr cinfo, int level) {
    if (level >= 0) return;  // trace messages
    const int code = cinfo->err->msg_code;
    if (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER || code == JWRN_MUST_RESYNC) jpegErrorExit(cinfo);
    cinfo->err->num_warnings++;
}

// Releases libjpeg's memory on every way out of readJpeg, including the ImageErrors and an
// exception thrown by the progress callback.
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
    for (int n = 0; n < 16; ++n) jpeg_save_markers(c, JPEG_APP0 + n, 0xffff);
    jpeg_save_markers(c, JPEG_COM, 0xffff);
    jpeg_read_header(c, TRUE);
    *cmyk = c->jpeg_color_space == JCS_CMYK || c->jpeg_color_space == JCS_YCCK;
    img->width = c->image_width;
    img->height = c->image_height;
    img->channels = 3;
    img->bits = 8;
    if (c->num_components >= 1) {
        img->hints.jpegLumaH = c->comp_info[0].h_samp_factor;
        img->hints.jpegLumaV = c->comp_info[0].v_samp_factor;
    }
    if (c->saw_JFIF_marker && c->X_density && c->Y_density)
        img->resolution = {c->density_unit == 1   ? 2
                           : c->density_unit == 2 ? 3
                                                  : 1,
                           double(c->X_density), double(c->Y_density)};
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

bool startsWith(jpeg_saved_marker_ptr m, const char* signature, std::size_t length) {
    return m->data_length >= length && std::memcmp(m->data, signature, length) == 0;
}

// Whether a Photoshop APP13 ("Photoshop 3.0", then 8BIM resources) holds more than IPTC.
bool photoshopBeyondIptc(jpeg_saved_marker_ptr m) {
    const std::size_t n = m->data_length;
    std::size_t at = 14;
    while (at + 12 <= n && std::memcmp(m->data + at, "8BIM", 4) == 0) {
        const unsigned id = unsigned(m->data[at + 4]) << 8 | m->data[at + 5];
        if (id != 0x0404) return true;
        const std::size_t nameBytes = (std::size_t(m->data[at + 6]) + 2) & ~std::size_t(1);  // Pascal, even
        const std::size_t sizeAt = at + 6 + nameBytes;
        if (sizeAt + 4 > n) return false;
        const std::size_t size = std::size_t(m->data[sizeAt]) << 24 | std::size_t(m->data[sizeAt + 1]) << 16 |
                                 std::size_t(m->data[sizeAt + 2]) << 8 | m->data[sizeAt + 3];
        at = sizeAt + 4 + ((size + 1) & ~std::size_t(1));
    }
    return false;
}

// The segments no other field carries, as they came (libjpeg keeps them until it is destroyed).
void keepSegments(jpeg_decompress_struct* c, Image* img) {
    bool exifSeen = false;
    for (jpeg_saved_marker_ptr m = c->marker_list; m; m = m->next) {
        JpegSegment s;
        s.marker = m->marker;
        const int n = m->marker - JPEG_APP0;
        if (m->marker == JPEG_COM) {
            s.name = "JPEG comment";
        } else if (n == 0) {
            if (startsWith(m, "JFIF\0", 5)) continue;  // libjpeg writes its own
            s.name = startsWith(m, "JFXX\0", 5) ? "JFXX thumbnail" : "JPEG APP0 segment";
        } else if (n == 1) {
            if (startsWith(m, "Exif\0\0", 6) && !exifSeen) {
                exifSeen = true;  // carried as the image's EXIF
                continue;
            }
            if (startsWith(m, "http://ns.adobe.com/xap/1.0/\0", 29)) continue;  // the XMP packet
            s.name = startsWith(m, "http://ns.adobe.com/xmp/extension/\0", 35) ? "extended XMP" : "JPEG APP1 segment";
        } else if (n == 2) {
            if (startsWith(m, "ICC_PROFILE\0", 12)) continue;  // the ICC profile
            if (startsWith(m, "MPF\0", 4)) {
                // Offsets of images after this one, which are not copied: false in any output.
                s.name = "MPF multi-picture index";
                s.intoJpeg = false;
            } else {
                s.name = "JPEG APP2 segment";
            }
        } else if (n == 13 && startsWith(m, "Photoshop 3.0\0", 14)) {
            img->jpegPhotoshopKept = true;
            s.name = photoshopBeyondIptc(m) ? "Photoshop resources other than IPTC" : "";
        } else if (n == 14 && startsWith(m, "Adobe", 5)) {
            continue;  // how the samples were encoded: libjpeg states its own where needed
        } else {
            s.name = "JPEG APP" + std::to_string(n) + " segment";
        }
        s.data.assign(m->data, m->data + m->data_length);
        img->jpegSegments.push_back(std::move(s));
    }
}

// Bytes after the image's end: vendors' trailers (embedded audio, depth maps and the like,
// which locate their parts from the end of the file), or the further pictures of a
// multi-picture file. A JPEG output gets the trailer back after its own end, byte for byte;
// the pictures an index pointed to are not copied, as the index is not. `unread`: the bytes
// libjpeg read ahead beyond the end marker.
void keepTrailer(std::FILE* file, std::size_t unread, Image* img) {
    const long at = std::ftell(file);
    if (at < 0 || std::size_t(at) < unread || std::fseek(file, 0, SEEK_END) != 0) return;
    const long size = std::ftell(file);
    const std::uint64_t end = std::uint64_t(at) - unread;
    if (size < 0 || std::uint64_t(size) <= end) return;
    const std::uint64_t bytes = std::uint64_t(size) - end;
    bool pictures = false;
    for (const JpegSegment& s : img->jpegSegments) pictures = pictures || !s.intoJpeg;
    JpegSegment t;
    t.marker = jpegTrailer;
    t.name = "data after the JPEG image's end (" + std::to_string(bytes) + " bytes" +
             (pictures ? ", the further pictures" : "") + ")";
    t.intoJpeg = !pictures && bytes <= maxMetadataBlockBytes;
    if (t.intoJpeg) {
        t.data.resize(std::size_t(bytes));
        if (std::fseek(file, long(end), SEEK_SET) != 0 || std::fread(t.data.data(), 1, t.data.size(), file) != bytes)
            throw ImageError("cannot read the data after the JPEG image's end");
    }
    img->jpegSegments.push_back(std::move(t));
}

// Needs the header read and samples8 allocated for 3 channels. The output colour space has to be
// set before jpeg_start_decompress; asking for RGB makes libjpeg expand grey files, and greyInput
// remembers that for toGreyIfGrey.
void readPixels(jpeg_decompress_struct* c, Image* img, const RowProgress* onRow) {
    img->greyInput = c->jpeg_color_space == JCS_GRAYSCALE;
    c->out_color_space = JCS_RGB;
    jpeg_start_decompress(c);
    const std::size_t stride = img->rowSamples();
    while (c->output_scanline < c->output_height) {
        // The row's address is taken before the read, because jpeg_read_scanlines advances
        // output_scanline. The callback therefore gets the number of rows done, from 1 up to the
        // height.
        JSAMPROW row = img->samples8.data() + std::size_t(c->output_scanline) * stride;
        jpeg_read_scanlines(c, &row, 1);
        if (*onRow) (*onRow)(c->output_scanline, c->output_height);
    }
    jpeg_finish_decompress(c);
}

// setjmp returns 0 when it arms the jump and nonzero when an error comes back through it. A jump
// target is valid only while its function is running, so creation, header, pixels and writing each
// arm the jump again in a guard of their own.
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

bool guardedPixels(ErrorManager* err, jpeg_decompress_struct* c, Image* img, const RowProgress* onRow) {
    if (setjmp(err->jump)) return false;
    readPixels(c, img, onRow);
    return true;
}

void writeAll(jpeg_compress_struct* c, const Image* img, const WriteOptions* options, const unsigned char* exif,
              std::size_t exifLength) {
    c->image_width = img->width;
    c->image_height = img->height;
    c->input_components = img->channels == 1 ? 1 : 3;
    c->in_color_space = img->channels == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(c);
    jpeg_set_quality(c, options->jpegQuality, TRUE);
    // A JPEG input keeps its chroma sampling unless a quality was asked for; otherwise full
    // chroma at the high qualities, where 4:2:0 would cost more than the quality buys.
    int h = 1, v = 1;
    if (!options->jpegQualityGiven && img->hints.format == FileFormat::Jpeg && img->hints.jpegLumaH > 0) {
        h = img->hints.jpegLumaH;
        v = img->hints.jpegLumaV;
    } else if (options->jpegQuality < 90) {
        h = v = 2;
    }
    if (img->channels == 1) h = v = 1;  // no chroma to subsample
    c->comp_info[0].h_samp_factor = h;
    c->comp_info[0].v_samp_factor = v;
    for (int i = 1; i < c->num_components; ++i) c->comp_info[i].h_samp_factor = c->comp_info[i].v_samp_factor = 1;
    if (img->resolution.known() && img->resolution.x <= 65535 && img->resolution.y <= 65535) {
        c->write_JFIF_header = TRUE;
        c->density_unit = UINT8(img->resolution.unit == 2 ? 1 : img->resolution.unit == 3 ? 2 : 0);
        c->X_density = UINT16(img->resolution.x + 0.5);
        c->Y_density = UINT16(img->resolution.y + 0.5);
    }
    c->optimize_coding = TRUE;
    jpeg_start_compress(c, TRUE);
    // A JFXX thumbnail and other APP0 segments stand right after JFIF; the rest as they came.
    for (const JpegSegment& s : img->jpegSegments)
        if (s.intoJpeg && s.marker == JPEG_APP0) jpeg_write_marker(c, s.marker, s.data.data(), unsigned(s.data.size()));
    if (exif && exifLength) jpeg_write_marker(c, JPEG_APP0 + 1, exif, unsigned(exifLength));
    if (!img->xmpPacket.empty()) {
        static const char xmpHeader[] = "http://ns.adobe.com/xap/1.0/";  // with its terminating zero
        std::vector<unsigned char> app1(xmpHeader, xmpHeader + sizeof xmpHeader);
        app1.insert(app1.end(), img->xmpPacket.begin(), img->xmpPacket.end());
        if (app1.size() <= 65533) jpeg_write_marker(c, JPEG_APP0 + 1, app1.data(), unsigned(app1.size()));
    }
    for (const JpegSegment& s : img->jpegSegments)
        if (s.intoJpeg && s.marker != JPEG_APP0 && s.marker != jpegTrailer)
            jpeg_write_marker(c, s.marker, s.data.data(), unsigned(s.data.size()));
    // The input's own Photoshop resources above carry its IPTC.
    if (!img->jpegPhotoshopKept && !img->iptc.empty() && img->iptc.size() <= 65000) {
        // IPTC lives in a Photoshop resource block: 8BIM, resource 0x0404, empty name, size, data.
        static const char psHeader[] = "Photoshop 3.0";
        std::vector<unsigned char> app13(psHeader, psHeader + sizeof psHeader);
        const unsigned char res[] = {'8', 'B', 'I', 'M', 0x04, 0x04, 0, 0};
        app13.insert(app13.end(), std::begin(res), std::end(res));
        const std::uint32_t n = std::uint32_t(img->iptc.size());
        for (int shift = 24; shift >= 0; shift -= 8) app13.push_back((unsigned char)(n >> shift));
        app13.insert(app13.end(), img->iptc.begin(), img->iptc.end());
        if (n % 2) app13.push_back(0);
        jpeg_write_marker(c, JPEG_APP0 + 13, app13.data(), unsigned(app13.size()));
    }
    if (!img->iccProfile.empty()) jpeg_write_icc_profile(c, img->iccProfile.data(), unsigned(img->iccProfile.size()));
    const std::size_t stride = img->rowSamples();
    while (c->next_scanline < c->image_height) {
        JSAMPROW row = const_cast<JSAMPLE*>(img->samples8.data() + std::size_t(c->next_scanline) * stride);
        jpeg_write_scanlines(c, &row, 1);
        if (options->onRow) options->onRow(c->next_scanline, c->image_height);
    }
    jpeg_finish_compress(c);
}

bool guardedWrite(ErrorManager* err, jpeg_compress_struct* c, const Image* img, const WriteOptions* options,
                  const unsigned char* exif, std::size_t exifLength) {
    if (setjmp(err->jump)) return false;
    writeAll(c, img, options, exif, exifLength);
    return true;
}

}  // namespace

Image readJpeg(std::FILE* file, const RowProgress& onRow) {
    ErrorManager err;
    DecompressOwner o;
    o.cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = jpegErrorExit;
    err.pub.emit_message = jpegEmitMessage;
    o.created = true;  // destroying a struct whose creation failed is harmless
    if (!guardedCreate(&err, &o.cinfo, [](jpeg_decompress_struct* c) { jpeg_create_decompress(c); }))
        throw ImageError(std::string("cannot read JPEG: ") + err.message);
    jpeg_stdio_src(&o.cinfo, file);
    ScanLimit scanLimit;
    scanLimit.pub.progress_monitor = jpegProgress;
    scanLimit.err = &err;
    o.cinfo.progress = &scanLimit.pub;

    Image img;
    img.hints.format = FileFormat::Jpeg;
    bool cmyk = false;
    if (!guardedHeader(&err, &o.cinfo, &img, &cmyk)) throw ImageError(std::string("corrupt JPEG: ") + err.message);
    keepSegments(&o.cinfo, &img);
    if (cmyk) throw ImageError("unsupported JPEG: CMYK colour (RGB and grey only)");
    const std::uint64_t coefficients = coefficientBytes(&o.cinfo);
    checkImageFits(img.width, img.height, img.channels, img.bits, coefficients);
    // libjpeg has no backing store: beyond this it stops with an error instead of allocating.
    o.cinfo.mem->max_memory_to_use = long(std::min<std::uint64_t>(coefficients + (std::uint64_t(64) << 20), LONG_MAX));
    img.allocate();
    if (!guardedPixels(&err, &o.cinfo, &img, &onRow))
        throw ImageError(std::string("corrupt or truncated JPEG: ") + err.message);
    keepTrailer(file, o.cinfo.src->bytes_in_buffer, &img);
    return img;
}

void writeJpeg(std::FILE* file, const Image& image, const WriteOptions& options) {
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
    if (!guardedWrite(&err, &o.cinfo, &image, &options, exif.data(), exif.size()))
        throw ImageError(std::string("cannot write JPEG: ") + err.message);
    for (const JpegSegment& s : image.jpegSegments)
        if (s.intoJpeg && s.marker == jpegTrailer &&
            std::fwrite(s.data.data(), 1, s.data.size(), file) != s.data.size())
            throw ImageError(std::string("cannot write JPEG: ") + std::strerror(errno));
}

}  // namespace cli
