// PNG through libpng. libpng reports errors by longjmp; the jump lands in a small guard
// frame that owns no C++ objects, and everything allocated lives in the caller's objects.
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <csetjmp>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "cli/Codecs.h"
#include "cli/PngPalette.h"
#include "cli/ReaderLimits.h"

namespace cli {

namespace {

struct PngErrorSink {
    char message[256] = {};
    char reason[256] = {};         // of a refusal decided here, before png_error
    bool beyondSizeLimit = false;  // IHDR beyond the user limits (the filter's 32767 x 32767)
};

extern "C" void pngError(png_structp png, png_const_charp msg) {
    auto* sink = static_cast<PngErrorSink*>(png_get_error_ptr(png));
    std::snprintf(sink->message, sizeof sink->message, "%s", msg ? msg : "unknown error");
    png_longjmp(png, 1);
}

// png_error leaves by longjmp, past the frames of the callbacks: the reason is put into the
// sink by this function, whose strings are gone when it returns, and png_error is called after.
const char* keepReason(png_structp png, const std::string& reason) {
    auto* sink = static_cast<PngErrorSink*>(png_get_error_ptr(png));
    std::snprintf(sink->reason, sizeof sink->reason, "%s", reason.c_str());
    return sink->reason;
}

bool endsWith(const char* text, const char* tail) {
    const std::size_t n = std::strlen(text), m = std::strlen(tail);
    return n >= m && std::strcmp(text + n - m, tail) == 0;
}

bool isChunk(const char* msg, const char* type) { return std::strncmp(msg, type, 4) == 0 && msg[4] == ':'; }

std::string expandsTooFar(const char* type) {
    return std::string("the ") + type + " chunk expands to more than the " + megabytes(maxMetadataBlockBytes) +
           " this program reads for one metadata block";
}

// Damaged ancillary chunks come here as benign errors and are dropped. A limit reached is
// not damage: dropping the chunk would lose it from the output, so it ends the read.
extern "C" void pngWarning(png_structp png, png_const_charp msg) {
    if (!msg) return;
    auto* sink = static_cast<PngErrorSink*>(png_get_error_ptr(png));
    if (std::strstr(msg, "exceeds user limit")) sink->beyondSizeLimit = true;
    // "tEXt: no space in chunk cache", "No space in chunk cache for sPLT".
    if (std::strstr(msg, "no space in chunk cache") || std::strstr(msg, "No space in chunk cache"))
        png_error(png, "more than 1000 text chunks and palettes (a file of that many is damaged)");
    // libpng inflates a profile to the length its header states, after checking that
    // against the chunk allocation limit.
    if (isChunk(msg, "iCCP") && endsWith(msg, "exceeds application limits")) {
        const char* reason = keepReason(png, expandsTooFar("iCCP"));  // its strings are gone here
        png_error(png, reason);
    }
}

// How many bytes a zlib stream expands to, counted without keeping them and only as far as
// one past `limit`. A damaged stream counts what came out before the damage.
std::uint64_t inflatedSize(const unsigned char* data, std::size_t size, std::uint64_t limit) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return 0;
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = uInt(size);
    unsigned char out[1 << 16];
    std::uint64_t total = 0;
    for (int ret = Z_OK; ret == Z_OK && total <= limit;) {
        z.next_out = out;
        z.avail_out = sizeof out;
        ret = inflate(&z, Z_NO_FLUSH);
        total += sizeof out - z.avail_out;
    }
    inflateEnd(&z);
    return total;
}

// Where the compressed text of a zTXt or iTXt chunk starts, or nullopt when it has none.
std::optional<std::size_t> compressedText(const unsigned char* type, const std::vector<unsigned char>& d) {
    const auto zero = [&](std::size_t from) -> std::optional<std::size_t> {
        for (std::size_t i = from; i < d.size(); ++i)
            if (d[i] == 0) return i;
        return std::nullopt;
    };
    const auto key = zero(0);
    if (!key) return std::nullopt;
    if (std::memcmp(type, "zTXt", 4) == 0) return *key + 2;
    // iTXt: keyword, compression flag and method, language, translated keyword, text.
    if (*key + 2 >= d.size() || d[*key + 1] != 1) return std::nullopt;
    const auto lang = zero(*key + 3);
    const auto translated = lang ? zero(*lang + 1) : std::nullopt;
    if (!translated) return std::nullopt;
    return *translated + 1;
}

// Reads the file for libpng and follows its chunk structure as the bytes pass. libpng sizes
// the buffer of a text, profile or other ancillary chunk by its length field alone, so a
// chunk that claims more than the rest of the file, or more than one metadata block may
// hold, is refused here, before libpng allocates for it. Pixel data is exempt: libpng reads
// it piecewise, and a truncated file is reported where its rows run out. Compressed text
// is inflated once here, counting only: libpng would stop at its allocation limit with
// the same message as for a damaged stream, and drop the chunk.
struct PngSource {
    std::FILE* file = nullptr;
    std::uint64_t size = 0;
    std::uint64_t delivered = 0;
    std::uint64_t nextChunk = 8;  // offset of the next chunk's length and type
    unsigned char header[8] = {};
    unsigned char start[24] = {};  // signature, then IHDR's length, type, width and height
    // The data of the zTXt or iTXt chunk being read, from offset textFrom.
    std::uint64_t textFrom = 0, textLength = 0;
    unsigned char textType[4] = {};
    std::vector<unsigned char> text;
    bool collecting = false;
    std::uint32_t width() const { return png_get_uint_32(start + 16); }
    std::uint32_t height() const { return png_get_uint_32(start + 20); }
};

std::string chunkName(const unsigned char* type) {
    for (int i = 0; i < 4; ++i)
        if (!std::isalpha(type[i])) return "a chunk";
    return "the " + std::string(reinterpret_cast<const char*>(type), 4) + " chunk";
}

// The reason to refuse the chunk whose header was just read, or nullptr.
const char* refusedChunk(png_structp png, const PngSource& src) {
    const std::uint32_t declared = png_get_uint_32(src.header);
    const unsigned char* type = src.header + 4;
    if (std::memcmp(type, "IDAT", 4) == 0) return nullptr;
    const std::uint64_t end = src.nextChunk + 12 + std::uint64_t(declared);
    if (end > src.size) {
        const std::uint64_t left = src.size > src.nextChunk + 12 ? src.size - src.nextChunk - 12 : 0;
        return keepReason(png, chunkName(type) + " claims " + std::to_string(declared) + " bytes, more than the " +
                                   std::to_string(left) + " left in the file");
    }
    if (declared > maxMetadataBlockBytes) return keepReason(png, blockTooLarge(chunkName(type), declared));
    return nullptr;
}

// The reason to refuse the text chunk just collected, or nullptr.
const char* refusedText(png_structp png, PngSource& src) {
    src.collecting = false;
    std::vector<unsigned char> data;
    data.swap(src.text);
    const auto from = compressedText(src.textType, data);
    if (!from || *from >= data.size()) return nullptr;
    // libpng's buffer holds the keyword and the other fields before the text, and a zero after it.
    const std::uint64_t room = maxMetadataBlockBytes - *from - 1;
    if (inflatedSize(data.data() + *from, data.size() - *from, room) <= room) return nullptr;
    const char name[5] = {char(src.textType[0]), char(src.textType[1]), char(src.textType[2]), char(src.textType[3]),
                          0};
    return keepReason(png, expandsTooFar(name));
}

// One call's bytes [begin, delivered) of the file: the text chunk being collected, and the
// chunk headers among them. Answers the reason when a chunk is refused, else nullptr.
const char* follow(png_structp png, PngSource& src, const png_bytep data, std::uint64_t begin) {
    for (;;) {
        if (src.collecting) {
            const std::uint64_t from = std::max(begin, src.textFrom + src.text.size());
            const std::uint64_t to = std::min(src.delivered, src.textFrom + src.textLength);
            if (from < to) src.text.insert(src.text.end(), data + (from - begin), data + (to - begin));
            if (src.text.size() == src.textLength)
                if (const char* reason = refusedText(png, src)) return reason;
        }
        if (src.nextChunk >= src.delivered) return nullptr;
        for (std::uint64_t i = 0; i < 8; ++i) {
            const std::uint64_t at = src.nextChunk + i;
            if (at >= begin && at < src.delivered) src.header[i] = data[at - begin];
        }
        if (src.nextChunk + 8 > src.delivered) return nullptr;
        if (const char* reason = refusedChunk(png, src)) return reason;
        const std::uint32_t declared = png_get_uint_32(src.header);
        const unsigned char* type = src.header + 4;
        if (std::memcmp(type, "zTXt", 4) == 0 || std::memcmp(type, "iTXt", 4) == 0) {
            src.collecting = true;
            src.textFrom = src.nextChunk + 8;
            src.textLength = declared;
            std::memcpy(src.textType, type, 4);
            src.text.clear();
            src.text.reserve(declared);
        }
        src.nextChunk += 12 + std::uint64_t(declared);
    }
}

extern "C" void pngRead(png_structp png, png_bytep data, size_t length) {
    auto* src = static_cast<PngSource*>(png_get_io_ptr(png));
    if (std::fread(data, 1, length, src->file) != length) png_error(png, "Read Error");
    const std::uint64_t begin = src->delivered;
    src->delivered += length;
    for (std::uint64_t at = begin; at < std::min<std::uint64_t>(src->delivered, sizeof src->start); ++at)
        src->start[at] = data[at - begin];
    const char* reason = nullptr;
    try {
        reason = follow(png, *src, data, begin);
    } catch (const std::bad_alloc&) {
        reason = "insufficient memory";
    }
    if (reason) png_error(png, reason);
}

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

// Colour chunks and density; they may stand before or after the pixels, so this runs twice.
void readDescription(png_structp png, png_infop info, Image* img) {
    png_fixed_point gamma = 0;
    if (png_get_gAMA_fixed(png, info, &gamma) && gamma > 0) img->colour.gamma = gamma;
    png_fixed_point* c = img->colour.chromaticities;
    if (png_get_cHRM_fixed(png, info, &c[0], &c[1], &c[2], &c[3], &c[4], &c[5], &c[6], &c[7]))
        img->colour.hasChromaticities = true;
    int intent = 0;
    if (png_get_sRGB(png, info, &intent)) img->colour.srgbIntent = intent;
    png_uint_32 rx = 0, ry = 0;
    int unit = 0;
    if (png_get_pHYs(png, info, &rx, &ry, &unit) && rx && ry) {
        // pHYs counts per metre; kept as per centimetre, which TIFF and JPEG can state.
        img->resolution.unit = unit == PNG_RESOLUTION_METER ? 3 : 1;
        img->resolution.x = unit == PNG_RESOLUTION_METER ? rx / 100.0 : rx;
        img->resolution.y = unit == PNG_RESOLUTION_METER ? ry / 100.0 : ry;
        img->pngPhysPerMetre[0] = rx;
        img->pngPhysPerMetre[1] = ry;
        img->pngPhysPerMetre[2] = std::uint32_t(unit);
    }
    png_textp text = nullptr;
    int count = 0;
    img->text.clear();
    if (png_get_text(png, info, &text, &count) > 0) {
        for (int i = 0; i < count; ++i) {
            TextChunk t;
            t.key = text[i].key ? text[i].key : "";
            const std::size_t len = text[i].compression > 0 ? text[i].itxt_length : text[i].text_length;
            if (text[i].text) t.text.assign(text[i].text, len);
            t.compression = text[i].compression;
            if (text[i].lang) t.lang = text[i].lang;
            if (text[i].lang_key) t.translatedKey = text[i].lang_key;
            img->text.push_back(std::move(t));
        }
    }
}

void keepPalette(png_structp png, png_infop info, Image* img) {
    png_colorp colours = nullptr;
    int count = 0;
    if (!png_get_PLTE(png, info, &colours, &count)) return;
    png_bytep alpha = nullptr;
    int alphas = 0;
    if (!png_get_tRNS(png, info, &alpha, &alphas, nullptr)) alphas = 0;
    for (int i = 0; i < count; ++i)
        img->hints.pngPalette.push_back(
            {colours[i].red, colours[i].green, colours[i].blue, std::uint8_t(i < alphas && alpha ? alpha[i] : 255)});
}

// Sets up the transformations to 8/16-bit RGB or RGBA.
void readHeader(png_structp png, png_infop info, Image* img) {
    png_uint_32 w = 0, h = 0;
    int depth = 0, colorType = 0, interlace = 0;
    png_get_IHDR(png, info, &w, &h, &depth, &colorType, &interlace, nullptr, nullptr);
    img->greyInput = !(colorType & PNG_COLOR_MASK_COLOR);
    if (colorType == PNG_COLOR_TYPE_PALETTE) keepPalette(png, info, img);
    if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (colorType == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    if (depth == 16 && std::endian::native == std::endian::little) png_set_swap(png);
    img->pngPasses = png_set_interlace_handling(png);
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
    readDescription(png, info, img);
}

void readRows(png_structp png, png_infop info, Image* img, png_bytep* rows, int passes, const RowProgress* onRow) {
    // Row by row, so that an interrupt is noticed within one row, not after the whole file.
    std::uint32_t done = 0;
    for (int pass = 0; pass < passes; ++pass) {
        for (std::uint32_t y = 0; y < img->height; ++y) {
            png_read_row(png, rows[y], nullptr);
            if (*onRow) (*onRow)(++done / std::uint32_t(passes), img->height);
        }
    }
    png_read_end(png, info);
    readDescription(png, info, img);
#ifdef PNG_eXIf_SUPPORTED
    png_uint_32 exifLength = 0;
    png_bytep exif = nullptr;
    if (png_get_eXIf_1(png, info, &exifLength, &exif) && exif && exifLength) img->exif.assign(exif, exif + exifLength);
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

bool guardedRows(png_structp png, png_infop info, Image* img, png_bytep* rows, int passes, const RowProgress* onRow) {
    if (setjmp(png_jmpbuf(png))) return false;
    readRows(png, info, img, rows, passes, onRow);
    return true;
}

// zlib's run-length strategy after libpng's choice of filter per row: on photographs about
// the size of libpng's own default (level 6, filtered strategy) in a quarter of the time
// (cli/README.md has the figures). A level asked for is zlib's level with libpng's usual
// strategy. Palette rows are not filtered, as libpng does by default; they repeat
// sequences more than runs, so they keep the default strategy.
void setCompression(png_structp png, const WriteOptions& options, bool indexed) {
    png_set_filter(png, PNG_FILTER_TYPE_BASE, indexed ? PNG_FILTER_NONE : PNG_ALL_FILTERS);
    if (options.compression)
        png_set_compression_level(png, *options.compression);
    else if (!indexed)
        png_set_compression_strategy(png, Z_RLE);
}

// A binary profile as a text chunk: type, length and hexadecimal lines of 72 digits.
std::string rawProfile(const char* type, const std::vector<std::uint8_t>& data) {
    static const char digits[] = "0123456789abcdef";
    char head[64];
    std::snprintf(head, sizeof head, "\n%s\n%8zu", type, data.size());
    std::string out = head;
    for (std::size_t i = 0; i < data.size(); ++i) {
        if (i % 36 == 0) out += '\n';
        out += digits[data[i] >> 4];
        out += digits[data[i] & 15];
    }
    out += '\n';
    return out;
}

// A palette output's chunks and its row of indices, made before the guarded frame.
struct IndexedRows {
    PngPalette palette;
    std::vector<png_color> plte;
    std::vector<png_byte> trns;  // as far as the last entry that is not opaque
    std::vector<png_byte> indices;
    explicit IndexedRows(const Image& img) : palette(PngPalette::of(img)) {
        for (const auto& c : palette.colours()) {
            plte.push_back({c[0], c[1], c[2]});
            trns.push_back(c[3]);
        }
        while (!trns.empty() && trns.back() == 255) trns.pop_back();
        indices.resize(palette.empty() ? 0 : img.width);
    }
};

// The text chunks as libpng takes them, made before the guarded frame: a longjmp out of
// libpng skips destructors, so nothing inside that frame may own memory.
struct OutgoingText {
    std::vector<TextChunk> chunks;
    std::vector<png_text> entries;  // point into chunks
    explicit OutgoingText(const Image& image);
};

OutgoingText::OutgoingText(const Image& image) {
    const Image* img = &image;
    // XMP and IPTC as the photo tools write them into PNG; they replace the input's own
    // chunks of those names, which carried the same data.
    for (const TextChunk& t : img->text) {
        if (!img->xmpPacket.empty() && t.key == "XML:com.adobe.xmp") continue;
        if (!img->iptc.empty() && t.key == "Raw profile type iptc") continue;
        chunks.push_back(t);
    }
    if (!img->xmpPacket.empty())
        chunks.push_back({"XML:com.adobe.xmp", img->xmpPacket, "", "", PNG_ITXT_COMPRESSION_NONE});
    if (!img->iptc.empty())
        chunks.push_back({"Raw profile type iptc", rawProfile("iptc", img->iptc), "", "", PNG_TEXT_COMPRESSION_zTXt});
    for (const TextChunk& t : chunks) {
        png_text pt{};
        pt.compression = t.compression;
        pt.key = const_cast<png_charp>(t.key.c_str());
        pt.text = const_cast<png_charp>(t.text.c_str());
        if (t.compression > 0) {
            pt.itxt_length = t.text.size();
            pt.lang = const_cast<png_charp>(t.lang.c_str());
            pt.lang_key = const_cast<png_charp>(t.translatedKey.c_str());
        } else {
            pt.text_length = t.text.size();
        }
        entries.push_back(pt);
    }
}

void writeAll(png_structp png, png_infop info, const Image* img, png_bytep* rows, const WriteOptions* options,
              IndexedRows* indexedRows, const OutgoingText* text) {
    const PngPalette* palette = &indexedRows->palette;
    const bool indexed = !palette->empty();
    png_set_IHDR(png, info, img->width, img->height, indexed ? palette->bitDepth() : img->bits,
                 indexed              ? PNG_COLOR_TYPE_PALETTE
                 : img->channels == 4 ? PNG_COLOR_TYPE_RGB_ALPHA
                 : img->channels == 3 ? PNG_COLOR_TYPE_RGB
                 : img->channels == 2 ? PNG_COLOR_TYPE_GRAY_ALPHA
                                      : PNG_COLOR_TYPE_GRAY,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (indexed) png_set_PLTE(png, info, indexedRows->plte.data(), int(indexedRows->plte.size()));
    if (!indexedRows->trns.empty())
        png_set_tRNS(png, info, indexedRows->trns.data(), int(indexedRows->trns.size()), nullptr);
    setCompression(png, *options, indexed);
    if (!img->iccProfile.empty())
        png_set_iCCP(png, info, "ICC Profile", PNG_COMPRESSION_TYPE_BASE, img->iccProfile.data(),
                     png_uint_32(img->iccProfile.size()));
    const ColourDescription& cd = img->colour;
    // An sRGB chunk beside an embedded profile is not allowed; the profile says more.
    if (cd.srgbIntent >= 0 && img->iccProfile.empty()) png_set_sRGB(png, info, cd.srgbIntent);
    if (cd.gamma > 0) png_set_gAMA_fixed(png, info, cd.gamma);
    if (cd.hasChromaticities) {
        const png_fixed_point* c = cd.chromaticities;
        png_set_cHRM_fixed(png, info, c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7]);
    }
    if (img->pngPhysPerMetre[0]) {
        png_set_pHYs(png, info, img->pngPhysPerMetre[0], img->pngPhysPerMetre[1], int(img->pngPhysPerMetre[2]));
    } else if (img->resolution.known()) {
        const double perMetre = img->resolution.unit == 2 ? 10000.0 / 254.0 : img->resolution.unit == 3 ? 100.0 : 1.0;
        png_set_pHYs(png, info, png_uint_32(img->resolution.x * perMetre + 0.5),
                     png_uint_32(img->resolution.y * perMetre + 0.5),
                     img->resolution.unit == 1 ? PNG_RESOLUTION_UNKNOWN : PNG_RESOLUTION_METER);
    }
    if (!text->entries.empty()) png_set_text(png, info, text->entries.data(), int(text->entries.size()));
#ifdef PNG_eXIf_SUPPORTED
    if (!img->exif.empty())
        png_set_eXIf_1(png, info, png_uint_32(img->exif.size()), const_cast<png_bytep>(img->exif.data()));
#endif
    png_write_info(png, info);
    if (img->bits == 16 && std::endian::native == std::endian::little) png_set_swap(png);
    // Indices of one byte each, packed by libpng into the palette's bit depth.
    if (indexed && palette->bitDepth() < 8) png_set_packing(png);
    png_bytep indices = indexedRows->indices.data();
    for (std::uint32_t y = 0; y < img->height; ++y) {
        if (indexed) palette->indexRow(rows[y], img->width, img->channels, indices);
        png_write_row(png, indexed ? indices : rows[y]);
        if (options->onRow) options->onRow(y + 1, img->height);
    }
    // Without the info struct: every chunk of it went out before the pixels, and libpng
    // would write the eXIf again after them.
    png_write_end(png, nullptr);
}

bool guardedWrite(png_structp png, png_infop info, const Image* img, png_bytep* rows, const WriteOptions* options,
                  IndexedRows* indexedRows, const OutgoingText* text) {
    if (setjmp(png_jmpbuf(png))) return false;
    writeAll(png, info, img, rows, options, indexedRows, text);
    return true;
}

std::vector<png_bytep> rowPointers(const Image& img) {
    std::vector<png_bytep> rows(img.height);
    const std::size_t stride = img.rowSamples();
    for (std::uint32_t y = 0; y < img.height; ++y)
        rows[y] = img.bits == 16
                      ? reinterpret_cast<png_bytep>(const_cast<std::uint16_t*>(img.samples16.data()) + y * stride)
                      : const_cast<png_bytep>(img.samples8.data() + y * stride);
    return rows;
}

}  // namespace

Image readPng(std::FILE* file, const RowProgress& onRow) {
    PngErrorSink sink;
    ReadOwner o;
    o.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &sink, pngError, pngWarning);
    if (!o.png) throw std::bad_alloc();
    o.info = png_create_info_struct(o.png);
    if (!o.info) throw std::bad_alloc();
    // A damaged profile or other ancillary chunk is dropped, not fatal.
    png_set_benign_errors(o.png, 1);
    png_set_user_limits(o.png, 32767, 32767);
    // Also what a zTXt, iTXt or iCCP chunk may expand to.
    png_set_chunk_malloc_max(o.png, maxMetadataBlockBytes);
    // At most 1000 text chunks and suggested palettes: libpng refuses the one that would
    // bring its count to the limit less one.
    png_set_chunk_cache_max(o.png, 1000 + 2);
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
    // A mutated chunk fails its checksum and is skipped unread, so the fuzzer would never
    // reach the code behind it; in the fuzz build the checksums are not checked.
    png_set_crc_action(o.png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
#ifdef PNG_IGNORE_ADLER32
    png_set_option(o.png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
#endif
#endif
    PngSource source;
    source.file = file;
    source.size = streamSize(file);
    png_set_read_fn(o.png, &source, pngRead);

    Image img;
    img.hints.format = FileFormat::Png;
    if (!guardedInfo(o.png, o.info, &img)) {
        if (sink.beyondSizeLimit) checkImageFits(source.width(), source.height(), 3, 8);
        throw ImageError(std::string("corrupt PNG: ") + sink.message);
    }
    // Before libpng sizes its row buffers by the width: a damaged header must not cost gigabytes.
    checkImageFits(img.width, img.height, img.channels, img.bits);
    if (!guardedHeader(o.png, o.info, &img)) throw ImageError(std::string("corrupt PNG: ") + sink.message);
    if (img.bits != 8 && img.bits != 16)
        throw ImageError("unsupported PNG depth: " + std::to_string(img.bits) + " bits per sample");
    checkImageFits(img.width, img.height, img.channels, img.bits);
    img.allocate();
    std::vector<png_bytep> rows = rowPointers(img);
    if (!guardedRows(o.png, o.info, &img, rows.data(), img.pngPasses, &onRow))
        throw ImageError(std::string("corrupt or truncated PNG: ") + sink.message);
    return img;
}

void writePng(std::FILE* file, const Image& image, const WriteOptions& options) {
    PngErrorSink sink;
    WriteOwner o;
    o.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, pngError, pngWarning);
    if (!o.png) throw std::bad_alloc();
    o.info = png_create_info_struct(o.png);
    if (!o.info) throw std::bad_alloc();
    png_set_benign_errors(o.png, 1);
    png_init_io(o.png, file);
    std::vector<png_bytep> rows = rowPointers(image);
    IndexedRows indexedRows(image);
    const OutgoingText text(image);
    if (!guardedWrite(o.png, o.info, &image, rows.data(), &options, &indexedRows, &text))
        throw ImageError(std::string("cannot write PNG: ") + sink.message);
}

}  // namespace cli
