// TIFF through libtiff: RGB, RGBA and grey (expanded to RGB), 8 or 16 bits, strips or tiles,
// contiguous or separate planes, any compression libtiff decodes. libtiff reports errors
// through a process-wide handler; the last message becomes the reason of the failure.
#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cli/Codecs.h"
#include "cli/ReaderLimits.h"

namespace cli {

namespace {

// Written by tiffError and read by fail; empty means libtiff has reported nothing since
// installHandlers ran.
char lastTiffError[512];

// Only stores the message and returns, so the libtiff call that failed can finish and report its
// error to the caller. Each message replaces the one before, and long ones are cut to fit.
extern "C" void tiffError(const char* module, const char* fmt, va_list ap) {
    char text[400];
    std::vsnprintf(text, sizeof text, fmt, ap);
    std::snprintf(lastTiffError, sizeof lastTiffError, "%s%s%s", module ? module : "", module ? ": " : "", text);
}
extern "C" void tiffWarning(const char*, const char*, va_list) {}

// Runs at the start of readTiff and writeTiff; clearing the buffer keeps an earlier file's message
// out of this one's failure. Replacing the handlers also stops libtiff from printing to standard
// error.
void installHandlers() {
    TIFFSetErrorHandler(tiffError);
    TIFFSetWarningHandler(tiffWarning);
    lastTiffError[0] = 0;
}

// Adds libtiff's last message in brackets, if there is one. The exception unwinds through TiffPtr,
// which closes the file.
[[noreturn]] void fail(const std::string& what) {
    std::string reason = what;
    if (lastTiffError[0]) reason += std::string(" (") + lastTiffError + ")";
    throw ImageError(reason);
}

// unique_ptr skips the deleter for null, so a failed TIFFOpen is not closed.
struct TiffCloser {
    void operator()(TIFF* t) const { TIFFClose(t); }
};
using TiffPtr = std::unique_ptr<TIFF, TiffCloser>;

struct OptionsFree {
    void operator()(TIFFOpenOptions* o) const { TIFFOpenOptionsFree(o); }
};

// libtiff sizes the buffer of a tag, a strip or a tile by what the file states. None of
// them needs more than the whole file (the pixels are decoded into rows of our own), nor,
// for a small file, more than one metadata block may hold.
TiffPtr openForReading(const std::string& path, std::uint64_t fileBytes) {
    std::unique_ptr<TIFFOpenOptions, OptionsFree> options(TIFFOpenOptionsAlloc());
    if (!options) throw std::bad_alloc();
    const std::uint64_t bound = std::max(maxMetadataBlockBytes, fileBytes + (std::uint64_t(1) << 20));
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), tmsize_t(std::min<std::uint64_t>(bound, PTRDIFF_MAX)));
    return TiffPtr(TIFFOpenExt(path.c_str(), "r", options.get()));
}

// Every strip or tile lies within the file: a damaged count would otherwise have libtiff
// read (and size its buffer) for data that is not there.
void checkStrilesInFile(TIFF* tif, std::uint64_t fileBytes) {
    const bool tiled = TIFFIsTiled(tif);
    const std::uint32_t count = tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
    for (std::uint32_t i = 0; i < count; ++i) {
        int error = 0;
        const std::uint64_t offset = TIFFGetStrileOffsetWithErr(tif, i, &error);
        const std::uint64_t bytes = error ? 0 : TIFFGetStrileByteCountWithErr(tif, i, &error);
        if (error) fail("corrupt TIFF: no location for " + std::string(tiled ? "tile " : "strip ") + std::to_string(i));
        if (bytes > fileBytes || offset > fileBytes - bytes)
            fail("corrupt TIFF: " + std::string(tiled ? "tile " : "strip ") + std::to_string(i + 1) + " of " +
                 std::to_string(count) + " claims " + std::to_string(bytes) + " bytes at offset " +
                 std::to_string(offset) + ", past the end of the file (" + std::to_string(fileBytes) + " bytes)");
    }
}

// Copies `count` pixels of `inSpp` samples (of which the first `colour` are colour) into
// the image's row layout, expanding grey to RGB and inverting min-is-white.
template <typename T>
void placeContig(const T* src, std::size_t count, int inSpp, bool grey, bool invert, T* dst, int outCh) {
    // All bits set: 255 for 8 bits, 65535 for 16. An inverted 8-bit sample of 10 becomes 245. The
    // outer cast undoes the promotion to int.
    const T maxv = T(~T(0));
    for (std::size_t i = 0; i < count; ++i, src += inSpp, dst += outCh) {
        // Four output channels from grey mean the input has two samples per pixel, so src[1] is
        // the extra sample; it is not inverted.
        if (grey) {
            T g = invert ? T(maxv - src[0]) : src[0];
            dst[0] = dst[1] = dst[2] = g;
            if (outCh == 4) dst[3] = src[1];
        } else {
            // RGB input has as many samples as there are output channels, 3 or 4, because readTiff
            // refuses other counts.
            for (int c = 0; c < outCh; ++c) dst[c] = src[c];
        }
    }
}

// Only the two specialisations have a body, since Image keeps 8-bit and 16-bit samples in separate
// vectors. T must match img.bits. The size_t cast keeps the offset of a large image out of 32-bit
// arithmetic.
template <typename T>
T* rowOf(Image& img, std::uint32_t y);
template <>
std::uint8_t* rowOf<std::uint8_t>(Image& img, std::uint32_t y) {
    return img.samples8.data() + std::size_t(y) * img.rowSamples();
}
template <>
std::uint16_t* rowOf<std::uint16_t>(Image& img, std::uint32_t y) {
    return img.samples16.data() + std::size_t(y) * img.rowSamples();
}

// Fills the allocated image in one of three ways: tile by tile, row by row with samples
// interleaved, or plane by plane. spp is the file's sample count and may be below img.channels, as
// grey is widened to RGB. Each way first compares libtiff's buffer size with what the copy loops
// will read, so a bad header fails instead of reading past the buffer.
template <typename T>
void readSamples(TIFF* tif, Image& img, int spp, bool grey, bool invert, std::uint16_t planar,
                 const RowProgress& onRow) {
    const int outCh = img.channels;
    if (TIFFIsTiled(tif)) {
        if (planar != PLANARCONFIG_CONTIG) fail("unsupported TIFF: tiled with separate planes");
        std::uint32_t tw = 0, th = 0;
        TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw);
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &th);
        const tmsize_t tileSize = TIFFTileSize(tif);
        // A full tile must hold every sample the loops index: 256 x 256 RGB at 16 bits needs
        // 393216 bytes. A zero width or height would also keep the loops from advancing.
        if (tw == 0 || th == 0 || tileSize <= 0 || std::uint64_t(tileSize) < std::uint64_t(tw) * th * spp * sizeof(T))
            fail("corrupt TIFF: bad tile geometry");
        // The tile buffer is not in the memory check of the image: a tile far larger than the
        // image (a damaged header; writers pad to 16 or use a fixed size, a few thousand
        // pixels at most) would make a tiny file cost gigabytes.
        auto reach = [](std::uint32_t extent) {
            // Rounds up to 16 but allows at least 4096: a width of 100 permits tiles up to 4096, a
            // width of 5000 up to 5008.
            return std::max<std::uint64_t>((std::uint64_t(extent) + 15) / 16 * 16, 4096);
        };
        if (tw > reach(img.width) || th > reach(img.height))
            fail("corrupt TIFF: tiles of " + std::to_string(tw) + " x " + std::to_string(th) +
                 " pixels for an image of " + std::to_string(img.width) + " x " + std::to_string(img.height));
        // The extra element covers the remainder when the byte size does not divide by sizeof(T).
        std::vector<T> tile(std::size_t(tileSize) / sizeof(T) + 1);
        for (std::uint32_t ty = 0; ty < img.height; ty += th) {
            for (std::uint32_t tx = 0; tx < img.width; tx += tw) {
                if (TIFFReadTile(tif, tile.data(), tx, ty, 0, 0) < 0) fail("corrupt or truncated TIFF");
                // Edge tiles reach past the image and are clipped: at width 1000 with 256-pixel
                // tiles the last starts at 768 and gives 232 columns. The source stride stays tw *
                // spp.
                const std::uint32_t cols = std::min(tw, img.width - tx);
                for (std::uint32_t r = 0; r < th && ty + r < img.height; ++r)
                    placeContig(tile.data() + std::size_t(r) * tw * spp, cols, spp, grey, invert,
                                rowOf<T>(img, ty + r) + std::size_t(tx) * outCh, outCh);
            }
            if (onRow) onRow(std::min(img.height, ty + th), img.height);
        }
        return;
    }
    const tmsize_t lineSize = TIFFScanlineSize(tif);
    if (lineSize <= 0) fail("corrupt TIFF: bad strip geometry");
    std::vector<T> line(std::size_t(lineSize) / sizeof(T) + 1);
    if (planar == PLANARCONFIG_CONTIG) {
        if (std::uint64_t(lineSize) < std::uint64_t(img.width) * spp * sizeof(T)) fail("corrupt TIFF: short rows");
        for (std::uint32_t y = 0; y < img.height; ++y) {
            if (TIFFReadScanline(tif, line.data(), y, 0) < 0) fail("corrupt or truncated TIFF");
            placeContig(line.data(), img.width, spp, grey, invert, rowOf<T>(img, y), outCh);
            if (onRow) onRow(y + 1, img.height);
        }
        return;
    }
    // With separate planes a scanline holds one sample per pixel, so spp is left out.
    if (std::uint64_t(lineSize) < std::uint64_t(img.width) * sizeof(T)) fail("corrupt TIFF: short rows");
    const T maxv = T(~T(0));
    // Compressed rows decode in sequence, so each plane is read from top to bottom before the
    // next.
    for (int s = 0; s < spp; ++s) {
        for (std::uint32_t y = 0; y < img.height; ++y) {
            if (TIFFReadScanline(tif, line.data(), y, std::uint16_t(s)) < 0) fail("corrupt or truncated TIFF");
            T* dst = rowOf<T>(img, y);
            for (std::uint32_t x = 0; x < img.width; ++x, dst += outCh) {
                const T v = line[x];
                // Plane 0 of a grey file fills all three colours; plane 1, the extra sample, goes
                // to channel 3 as stored.
                if (grey && s == 0) {
                    dst[0] = dst[1] = dst[2] = invert ? T(maxv - v) : v;
                } else if (grey) {
                    dst[3] = v;
                } else {
                    dst[s] = v;
                }
            }
            // Spreads progress over all planes: with 3 planes of 300 rows, row 149 of plane 1
            // reports (300 + 150) / 3 = 150.
            if (onRow) onRow(std::uint32_t((std::uint64_t(s) * img.height + y + 1) / std::uint64_t(spp)), img.height);
        }
    }
}

}  // namespace

// The pages of a file: its directories that are not reduced-resolution copies (thumbnails,
// previews) of another. Counted up to a bound; libtiff stops at a loop of directories.
// Leaves the file at the directory of page `page` (0-based) when it has one.
int countPages(TIFF* tif, int page, bool* found) {
    int pages = 0;
    tdir_t at = 0;
    *found = false;
    for (int i = 0; i < 1000; ++i) {
        std::uint32_t kind = 0;
        TIFFGetFieldDefaulted(tif, TIFFTAG_SUBFILETYPE, &kind);
        if (!(kind & FILETYPE_REDUCEDIMAGE)) {
            if (pages == page) at = TIFFCurrentDirectory(tif), *found = true;
            ++pages;
        }
        if (!TIFFReadDirectory(tif)) break;
    }
    if (*found && !TIFFSetDirectory(tif, at)) *found = false;
    return pages;
}

Image readTiff(const std::string& path, const RowProgress& onRow, int page) {
    installHandlers();
    std::error_code sizeError;
    const std::uint64_t fileBytes = std::filesystem::file_size(path, sizeError);
    if (sizeError) throw ImageError(sizeError.message());
    TiffPtr tif = openForReading(path, fileBytes);
    if (!tif) fail("corrupt TIFF");
    bool found = false;
    const int pages = countPages(tif.get(), page, &found);
    if (!found)
        throw ImageError("has " + std::to_string(pages) + (pages == 1 ? " page" : " pages") + "; there is no page " +
                         std::to_string(page + 1));
    std::uint32_t w = 0, h = 0;
    std::uint16_t bits = 1, spp = 1, photometric = 0, planar = PLANARCONFIG_CONTIG, format = SAMPLEFORMAT_UINT;
    std::uint16_t compression = COMPRESSION_NONE, predictor = PREDICTOR_NONE;
    TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &h);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_COMPRESSION, &compression);
    // Before the tags a codec defines (the predictor), whose reading fails for an unknown scheme.
    if (!TIFFIsCODECConfigured(compression))
        throw ImageError("unsupported TIFF compression (scheme " + std::to_string(compression) + ")");
    // Only the codecs that have one know the tag; asking the others reports an error.
    if (TIFFFindField(tif.get(), TIFFTAG_PREDICTOR, TIFF_ANY))
        TIFFGetFieldDefaulted(tif.get(), TIFFTAG_PREDICTOR, &predictor);
    if (!TIFFGetField(tif.get(), TIFFTAG_PHOTOMETRIC, &photometric)) fail("corrupt TIFF: no photometric tag");

    if (bits != 8 && bits != 16)
        throw ImageError("unsupported TIFF depth: " + std::to_string(bits) + " bits per sample (8 and 16 only)");
    if (format != SAMPLEFORMAT_UINT) throw ImageError("unsupported TIFF: samples are not unsigned integers");
    const bool grey = photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE;
    if (!grey && photometric != PHOTOMETRIC_RGB)
        throw ImageError("unsupported TIFF colour model (photometric " + std::to_string(photometric) +
                         "): RGB and grey only");
    const int colour = grey ? 1 : 3;
    if (spp < colour || spp > colour + 1)
        throw ImageError("unsupported TIFF: " + std::to_string(spp) + " samples per pixel");

    Image img;
    img.pages = pages;
    img.page = page;
    img.greyInput = grey;
    img.hints.format = FileFormat::Tiff;
    img.hints.tiffCompression = compression;
    img.hints.tiffPredictor = predictor;
    img.width = w;
    img.height = h;
    img.channels = spp > colour ? 4 : 3;
    img.bits = bits;
    if (img.channels == 4) {
        std::uint16_t count = 0;
        std::uint16_t* kinds = nullptr;
        if (TIFFGetField(tif.get(), TIFFTAG_EXTRASAMPLES, &count, &kinds) && count > 0 && kinds)
            img.hints.tiffExtraSample = kinds[0];
        else
            img.hints.tiffExtraSample = EXTRASAMPLE_UNASSALPHA;
    }
    std::uint32_t iccLength = 0;
    void* icc = nullptr;
    if (TIFFGetField(tif.get(), TIFFTAG_ICCPROFILE, &iccLength, &icc) && icc && iccLength) {
        auto* p = static_cast<const std::uint8_t*>(icc);
        img.iccProfile.assign(p, p + iccLength);
    }
    std::uint16_t orientation = 0;
    if (TIFFGetField(tif.get(), TIFFTAG_ORIENTATION, &orientation)) img.orientation = orientation;
    float xres = 0, yres = 0;
    std::uint16_t unit = RESUNIT_INCH;
    if (TIFFGetField(tif.get(), TIFFTAG_XRESOLUTION, &xres) && TIFFGetField(tif.get(), TIFFTAG_YRESOLUTION, &yres)) {
        TIFFGetFieldDefaulted(tif.get(), TIFFTAG_RESOLUTIONUNIT, &unit);
        img.resolution = {unit >= 1 && unit <= 3 ? int(unit) : 2, xres, yres};
    }
    checkImageFits(w, h, img.channels, img.bits);
    checkStrilesInFile(tif.get(), fileBytes);
    img.allocate();
    const bool invert = photometric == PHOTOMETRIC_MINISWHITE;
    if (bits == 16)
        readSamples<std::uint16_t>(tif.get(), img, spp, grey, invert, planar, onRow);
    else
        readSamples<std::uint8_t>(tif.get(), img, spp, grey, invert, planar, onRow);
    return img;
}

namespace {

// One page: its tags and rows into the current directory of `t`.
void writeDirectory(TIFF* t, const Image& image, const WriteOptions& options) {
    const RowProgress& onRow = options.onRow;
    std::uint16_t compression = COMPRESSION_LZW;
    std::uint16_t predictor = PREDICTOR_HORIZONTAL;
    if (image.hints.tiffCompression == COMPRESSION_NONE && image.hints.format == FileFormat::Tiff) {
        compression = COMPRESSION_NONE;
        predictor = PREDICTOR_NONE;
    } else if (image.hints.tiffCompression == COMPRESSION_ADOBE_DEFLATE ||
               image.hints.tiffCompression == COMPRESSION_DEFLATE) {
        compression = COMPRESSION_ADOBE_DEFLATE;
    }
    if (image.hints.format == FileFormat::Tiff && compression != COMPRESSION_NONE)
        predictor = image.hints.tiffPredictor == PREDICTOR_HORIZONTAL ? PREDICTOR_HORIZONTAL : PREDICTOR_NONE;
    // A level asked for is a zlib level, so it makes the file Deflate (level 0: uncompressed).
    if (options.compression) {
        compression = *options.compression == 0 ? COMPRESSION_NONE : COMPRESSION_ADOBE_DEFLATE;
        predictor = PREDICTOR_HORIZONTAL;
    }
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, image.width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, image.height);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, std::uint16_t(image.bits));
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, std::uint16_t(image.channels));
    TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_UINT);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, image.channels >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // Orientation is metadata: the pixels stay as stored and the tag as it was.
    if (image.orientation) TIFFSetField(t, TIFFTAG_ORIENTATION, image.orientation);
    // TIFF requires a resolution; where the input stated none, the 72 per inch that readers
    // assume for a file without one.
    const Resolution resolution = image.resolution.known() ? image.resolution : Resolution{2, 72, 72};
    TIFFSetField(t, TIFFTAG_XRESOLUTION, float(resolution.x));
    TIFFSetField(t, TIFFTAG_YRESOLUTION, float(resolution.y));
    TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, std::uint16_t(resolution.unit));
    TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
    if (compression != COMPRESSION_NONE) TIFFSetField(t, TIFFTAG_PREDICTOR, predictor);
    if (compression == COMPRESSION_ADOBE_DEFLATE && options.compression)
        TIFFSetField(t, TIFFTAG_ZIPQUALITY, *options.compression);
    if (image.channels == 4 || image.channels == 2) {
        std::uint16_t kind = image.hints.tiffExtraSample ? image.hints.tiffExtraSample : EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(t, TIFFTAG_EXTRASAMPLES, std::uint16_t(1), &kind);
    }
    if (!image.iccProfile.empty())
        TIFFSetField(t, TIFFTAG_ICCPROFILE, std::uint32_t(image.iccProfile.size()), image.iccProfile.data());
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(t, 0));

    // TIFFWriteScanline may change the buffer it is given (predictor), so rows are copied.
    const std::size_t rowBytes = image.rowSamples() * (image.bits / 8);
    std::vector<std::uint8_t> row(rowBytes);
    for (std::uint32_t y = 0; y < image.height; ++y) {
        const void* src = image.bits == 16 ? static_cast<const void*>(image.samples16.data() + y * image.rowSamples())
                                           : static_cast<const void*>(image.samples8.data() + y * image.rowSamples());
        std::memcpy(row.data(), src, rowBytes);
        if (TIFFWriteScanline(t, row.data(), y, 0) < 0) fail("cannot write TIFF");
        if (onRow) onRow(y + 1, image.height);
    }
}

}  // namespace

void writeTiff(const std::string& path, const Image& image, const WriteOptions& options) {
    installHandlers();
    const std::uint64_t bytes = std::uint64_t(image.sampleCount()) * (image.bits / 8);
    // Classic TIFF addresses 4 GB; leave room for compression overhead and tags.
    TiffPtr tif(TIFFOpen(path.c_str(), bytes > (std::uint64_t(3) << 30) ? "w8" : "w"));
    if (!tif) fail("cannot create TIFF");
    writeDirectory(tif.get(), image, options);
    if (!TIFFFlush(tif.get())) fail("cannot write TIFF");
}

void appendTiffPage(const std::string& path, const Image& image, const WriteOptions& options) {
    installHandlers();
    // Appending keeps the directories already written, the first page's metadata among them.
    TiffPtr tif(TIFFOpen(path.c_str(), "a"));
    if (!tif) fail("cannot add a page to the TIFF");
    TIFFSetField(tif.get(), TIFFTAG_SUBFILETYPE, std::uint32_t(FILETYPE_PAGE));
    writeDirectory(tif.get(), image, options);
    if (!TIFFWriteDirectory(tif.get()) || !TIFFFlush(tif.get())) fail("cannot write TIFF");
}

}  // namespace cli
