/*
 * Picks the codec for an image file and guards the steps around it. Reading goes by content:
 * readImage sniffs the first bytes, rewinds and hands the file to the matching reader. Writing
 * goes by the format the caller passes, often taken from formatForExtension, and checkWritable
 * runs before the output file is opened. Failures surface as ImageError, whether from a refused
 * format, a C stream error or a missing page. metadataNotCarried stands apart from both paths: it
 * only reports what an output format would drop.
 */
#include "cli/Codecs.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "cli/System.h"
#include "cli/Metadata.h"

namespace cli {

namespace {

// Closes on every exit path, exceptions included, but drops fclose's result, so writeImage closes
// its file by hand.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Each test checks n before it looks at the bytes, so a file shorter than a signature falls
// through to the next one. P1 to P6 all come back as Ppm and P7 as Pam; the same reader takes them
// all, so Pgm and Pbm never come from here.
std::optional<FileFormat> sniff(const unsigned char* b, std::size_t n) {
    static const unsigned char png[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (n >= 8 && std::memcmp(b, png, 8) == 0) return FileFormat::Png;
    if (n >= 4 && ((b[0] == 'I' && b[1] == 'I' && (b[2] == 42 || b[2] == 43) && b[3] == 0) ||
                   (b[0] == 'M' && b[1] == 'M' && b[2] == 0 && (b[3] == 42 || b[3] == 43))))
        return FileFormat::Tiff;
    if (n >= 12 && std::memcmp(b, "RIFF", 4) == 0 && std::memcmp(b + 8, "WEBP", 4) == 0) return FileFormat::Webp;
    if (n >= 3 && b[0] == 0xff && b[1] == 0xd8 && b[2] == 0xff) return FileFormat::Jpeg;
    if (n >= 2 && b[0] == 'P' && b[1] >= '1' && b[1] <= '7') return b[1] == '7' ? FileFormat::Pam : FileFormat::Ppm;
    return std::nullopt;
}

std::string lower(std::string s) {
    // The cast matters: tolower is undefined for a negative char, which a byte of a UTF-8 name can
    // be.
    for (auto& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

[[noreturn]] void notInThisBuild(FileFormat f) {
    throw ImageError(std::string(formatName(f)) + " files are not supported by this build (PPM and PAM only)");
}

}  // namespace

bool formatAvailable(FileFormat format) {
#ifdef LUMADRIFT_IMAGE_LIBRARIES
    (void)format;
    return true;
#else
    return isNetpbm(format);
#endif
}

bool isNetpbm(FileFormat format) {
    return format == FileFormat::Ppm || format == FileFormat::Pgm || format == FileFormat::Pbm ||
           format == FileFormat::Pam;
}

const char* formatName(FileFormat format) {
    switch (format) {
        case FileFormat::Png:
            return "PNG";
        case FileFormat::Tiff:
            return "TIFF";
        case FileFormat::Jpeg:
            return "JPEG";
        case FileFormat::Ppm:
            return "PPM";
        case FileFormat::Pam:
            return "PAM";
        case FileFormat::Webp:
            return "WebP";
        case FileFormat::Pgm:
            return "PGM";
        case FileFormat::Pbm:
            return "PBM";
    }
    return "?";
}

std::optional<FileFormat> formatForExtension(const std::string& path) {
    const std::string base = sys::baseName(path);
    const auto dot = base.rfind('.');
    // A leading dot marks a hidden file, not an extension: ".png" names no format, while "a.b.PNG"
    // gives "png". Only the base name is searched, so a dot in a folder's name does not count.
    if (dot == std::string::npos || dot == 0) return std::nullopt;
    const std::string ext = lower(base.substr(dot + 1));
    if (ext == "png") return FileFormat::Png;
    if (ext == "tif" || ext == "tiff") return FileFormat::Tiff;
    if (ext == "jpg" || ext == "jpeg" || ext == "jpe") return FileFormat::Jpeg;
    if (ext == "ppm" || ext == "pnm") return FileFormat::Ppm;
    if (ext == "pgm") return FileFormat::Pgm;
    if (ext == "pbm") return FileFormat::Pbm;
    if (ext == "pam") return FileFormat::Pam;
    if (ext == "webp") return FileFormat::Webp;
    return std::nullopt;
}

Image readImage(const std::string& path, const RowProgress& onRow, int page) {
    // Tested first because on some systems fopen opens a directory for reading and only the read
    // fails, with a less clear reason.
    if (sys::isDirectory(path)) throw ImageError("is a directory");
    FilePtr f(std::fopen(path.c_str(), "rb"));
    if (!f) throw ImageError(std::strerror(errno));
    // Twelve bytes cover the longest signature, RIFF, a four-byte size, then WEBP. A shorter file
    // is no error here, since n tells sniff how much is real.
    unsigned char head[12] = {};
    const std::size_t n = std::fread(head, 1, sizeof head, f.get());
    if (std::ferror(f.get())) throw ImageError(std::strerror(errno));
    if (n == 0) throw ImageError("empty file");
    const auto format = sniff(head, n);
    if (!format) throw ImageError("unsupported format (not a PNG, TIFF, JPEG, WebP, PPM, PGM, PBM or PAM image)");
    if (!formatAvailable(*format)) notInThisBuild(*format);
    // The readers start from the first byte again; a pipe cannot go back.
    if (std::fseek(f.get(), 0, SEEK_SET) != 0)
        throw ImageError("cannot read from a pipe or device (give the image as a file)");
    Image img;
    switch (*format) {
#ifdef LUMADRIFT_IMAGE_LIBRARIES
        case FileFormat::Png:
            img = readPng(f.get(), onRow);
            break;
        case FileFormat::Jpeg:
            img = readJpeg(f.get(), onRow);
            break;
        case FileFormat::Tiff:
            // readTiff opens the path itself, so this handle is closed first; f is then null,
            // which the stream check after the switch allows for.
            f.reset();
            img = readTiff(path, onRow, page);
            break;
        case FileFormat::Webp:
            img = readWebp(f.get(), onRow);
            break;
#else
        case FileFormat::Png:
        case FileFormat::Jpeg:
        case FileFormat::Tiff:
        case FileFormat::Webp:
            notInThisBuild(*format);
#endif
        case FileFormat::Ppm:
        case FileFormat::Pgm:
        case FileFormat::Pbm:
        case FileFormat::Pam:
            img = readPnm(f.get(), onRow);
            break;
    }
    if (f && std::ferror(f.get())) throw ImageError(std::strerror(errno));
    // page counts from 0 and the message from 1: page 1 of a one-page image is refused as "no page
    // 2".
    if (page >= img.pages) throw ImageError("has one page; there is no page " + std::to_string(page + 1));
    return img;
}

std::vector<std::string> metadataNotCarried(const Image& img, FileFormat out) {
    std::vector<std::string> lost;
    const bool pnm = isNetpbm(out);
    // Orientation is named once: inside the EXIF entry when there is EXIF, on its own otherwise.
    // The value 1 means upright, so losing it changes nothing.
    if (pnm && !img.exif.empty()) lost.push_back(img.orientation > 1 ? "EXIF (orientation too)" : "EXIF");
    if (pnm && img.orientation > 1 && img.exif.empty()) lost.push_back("orientation");
    if (pnm && !img.xmpPacket.empty()) lost.push_back("XMP");
    if ((pnm || out == FileFormat::Webp) && !img.iptc.empty()) lost.push_back("IPTC");
    if (pnm && !img.iccProfile.empty()) lost.push_back("ICC profile");
    // A JPEG segment's 16-bit length counts its own two bytes, leaving 65533, and the Exif header
    // takes 6 of them. EXIF of 65527 bytes still fits; 65528 does not.
    if (out == FileFormat::Jpeg && img.exif.size() + 6 > 65533) lost.push_back("EXIF (over 64 KB for JPEG)");
    if (out == FileFormat::Tiff && img.exifHasMakerNote)
        lost.push_back("EXIF maker's note (kept in JPEG, PNG and WebP)");
    if (out != FileFormat::Png && img.colour.any()) lost.push_back("gamma, chromaticities and sRGB intent");
    // WebP has no resolution field of its own; its EXIF chunk keeps EXIF's.
    const bool webpLosesResolution = out == FileFormat::Webp && !(img.resolutionInExif && !img.exif.empty());
    if ((pnm || webpLosesResolution) && img.resolution.known()) lost.push_back("resolution");
    // A segment is lost unless the output is JPEG and the segment may go into one. Unnamed
    // segments are passed over, and several of one name give a single entry.
    for (const JpegSegment& s : img.jpegSegments)
        if (!s.name.empty() && (out != FileFormat::Jpeg || !s.intoJpeg) &&
            std::find(lost.begin(), lost.end(), s.name) == lost.end())
            lost.push_back(s.name);
    if (out != FileFormat::Png) {
        std::size_t plain = 0;
        // XMP and raw profiles stored as text are metadata in another form, so they do not count
        // as plain text chunks.
        for (const auto& t : img.text)
            if (t.key != "XML:com.adobe.xmp" && t.key.rfind("Raw profile type ", 0) != 0) ++plain;
        if (plain) lost.push_back("PNG text chunks");
    }
    return lost;
}

// The checks run in order and the first failure is the one reported, so a colour image with alpha
// bound for PGM is told of its alpha first. PBM's need for pure black and white is not tested here
// but left to writePnm.
void checkWritable(const Image& image, FileFormat format, bool depthAsked) {
    if (!formatAvailable(format)) notInThisBuild(format);
    const std::string name = formatName(format);
    const bool eightBitOnly = format == FileFormat::Jpeg || format == FileFormat::Webp;
    if (eightBitOnly && image.bits != 8)
        throw ImageError(name + " holds 8-bit samples only; " +
                         (depthAsked ? "--depth 16 asks for 16 (drop it, or write PNG, TIFF or PAM instead)"
                                     : "the image has 16 (add --depth 8, or write PNG, TIFF or PAM instead)"));
    // Channel counts are 1 grey, 2 grey with alpha, 3 colour, 4 colour with alpha.
    const bool alpha = image.channels == 4 || image.channels == 2;
    const bool greyOnly = format == FileFormat::Pgm || format == FileFormat::Pbm;
    if ((format == FileFormat::Jpeg || format == FileFormat::Ppm || greyOnly) && alpha)
        throw ImageError(name + " holds no alpha; the image has an alpha channel (add --flatten to composite it " +
                         "over white, or write " +
                         (format == FileFormat::Jpeg ? "PNG, TIFF or PAM" : "PAM, PNG or TIFF") + " instead)");
    // A colour image is never turned grey; a grey input's result is grey unless the settings
    // gave it colour.
    if (greyOnly && image.channels >= 3)
        throw ImageError(name + " holds grey only; " +
                         (image.greyInput ? "the settings gave the grey input colour" : "the image is colour") +
                         " (write .ppm or .png instead)");
    // WebP stores its width and height in 14 bits, hence 16383.
    if (format == FileFormat::Webp && (image.width > 16383 || image.height > 16383))
        throw ImageError("WebP holds at most 16383 x 16383 pixels (write PNG or TIFF instead)");
}

const char* outputExtensions() { return ".png, .tif, .jpg, .webp, .ppm, .pgm, .pbm or .pam"; }
const char* outputFormatWords() { return "png, tif, jpg, webp, ppm, pgm, pbm or pam"; }

void writeImage(const std::string& path, const Image& image, FileFormat format, const WriteOptions& options) {
    // Must precede the open: "wb" empties an existing file, so a refused image leaves it
    // untouched.
    checkWritable(image, format);
#ifdef LUMADRIFT_IMAGE_LIBRARIES
    if (format == FileFormat::Tiff) {
        writeTiff(path, image, options);
        // Works on the file writeTiff has just finished, so the order cannot be swapped.
        addTiffMetadata(path, image);
        return;
    }
#endif
    FilePtr f(std::fopen(path.c_str(), "wb"));
    if (!f) throw ImageError(std::strerror(errno));
    switch (format) {
#ifdef LUMADRIFT_IMAGE_LIBRARIES
        case FileFormat::Png:
            writePng(f.get(), image, options);
            break;
        case FileFormat::Jpeg:
            writeJpeg(f.get(), image, options);
            break;
        case FileFormat::Webp:
            writeWebp(f.get(), image, options);
            break;
#endif
        case FileFormat::Ppm:
        case FileFormat::Pgm:
        case FileFormat::Pbm:
        case FileFormat::Pam:
            writePnm(f.get(), image, format, options.onRow);
            break;
        default:
            notInThisBuild(format);
    }
    (void)options;
    // Buffered bytes may fail only when flushed, for example on a full disk, so the flush comes
    // before the error test.
    if (std::fflush(f.get()) != 0 || std::ferror(f.get())) throw ImageError(std::strerror(errno));
    // Released before closing so that FileCloser does not close it a second time, and so that a
    // failure reported only by fclose still becomes an ImageError.
    std::FILE* raw = f.release();
    if (std::fclose(raw) != 0) throw ImageError(std::strerror(errno));
}

void appendImagePage(const std::string& path, const Image& image, const WriteOptions& options) {
    // The added page meets the same rules as a first one, before the existing file is touched.
    checkWritable(image, FileFormat::Tiff);
#ifdef LUMADRIFT_IMAGE_LIBRARIES
    appendTiffPage(path, image, options);
#else
    (void)path;
    (void)options;
    notInThisBuild(FileFormat::Tiff);
#endif
}

}  // namespace cli
