// One image reader of the command-line host on fuzzed files; built once per format
// (LUMADRIFT_FUZZ_FORMAT). Property: the reader fails with an ImageError that gives a
// reason, or returns an image of the size its header claims, with every sample there.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <unistd.h>

#include <tiffio.h>
#include <webp/decode.h>

#include "FuzzInput.h"
#include "cli/Codecs.h"
#include "cli/ReaderLimits.h"

namespace {

// Sizes as the header states them, held in 64 bits so that two 32-bit fields, as in PNG and TIFF,
// can be multiplied without wrapping.
struct Size {
    std::uint64_t width, height;
};

// Folds n bytes, most significant first: 01 2C gives 1 * 256 + 44 = 300. n is at most 4, and the
// caller checks that the bytes exist.
std::uint32_t bigEndian(const std::uint8_t* p, int n) {
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = v << 8 | p[i];
    return v;
}

// PNG: the first IHDR chunk; libpng passes over ancillary chunks before it.
std::optional<Size> pngSize(const std::uint8_t* d, std::size_t n) {
    // Chunks start after the 8-byte signature. The 16 bytes tested cover length, type, width and
    // height.
    for (std::size_t at = 8; at + 16 <= n;) {
        if (std::memcmp(d + at + 4, "IHDR", 4) == 0) return Size{bigEndian(d + at + 8, 4), bigEndian(d + at + 12, 4)};
        // Length, type and CRC take 12 bytes around the data, so even an empty chunk moves the
        // scan on and the loop ends.
        at += 12 + std::size_t(bigEndian(d + at, 4));
    }
    return std::nullopt;
}

// JPEG: the first start-of-frame marker among the segments after SOI, found as libjpeg
// finds it.
std::optional<Size> jpegSize(const std::uint8_t* d, std::size_t n) {
    std::size_t at = 2;
    while (at + 4 <= n) {
        if (d[at] != 0xFF) {  // libjpeg skips stray bytes before a marker, with a warning
            ++at;
            continue;
        }
        const std::uint8_t m = d[at + 1];
        // A repeated FF is fill: advancing by one lets the second FF serve as the prefix of the
        // marker.
        if (m == 0xFF) {
            ++at;
            continue;
        }
        if (m == 0x00) {
            at += 2;
            continue;
        }  // a stuffed zero is no marker
        // SOI, the restart markers and TEM carry no length field; reading one here would skip real
        // segments.
        if (m == 0xD8 || (m >= 0xD0 && m <= 0xD7) || m == 0x01) {
            at += 2;
            continue;
        }
        const std::size_t length = bigEndian(d + at + 2, 2);
        // C0 to CF are frame headers except C4 (Huffman tables), C8 (reserved) and CC (arithmetic
        // conditioning).
        if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) {
            if (at + 9 > n) return std::nullopt;
            // After marker, length and one precision byte, height comes first at offset 5 and
            // width at 7, hence the 9 bytes required above.
            return Size{bigEndian(d + at + 7, 2), bigEndian(d + at + 5, 2)};
        }
        // Scan data or the end of the image follows, so no frame header is looked for beyond this
        // point.
        if (m == 0xDA || m == 0xD9) return std::nullopt;
        // The length counts its own two bytes but not the marker: a length of 16 moves 18 bytes.
        at += 2 + length;
    }
    return std::nullopt;
}

// PNM: P4/P5/P6 tokens (with comments; a bitmap has no maximum after them) or the P7 header lines.
std::optional<Size> pnmSize(const std::uint8_t* d, std::size_t n) {
    const std::string text(reinterpret_cast<const char*>(d), std::min<std::size_t>(n, 4096));
    if (text.size() < 3 || text[0] != 'P') return std::nullopt;
    auto number = [](const std::string& s) -> std::optional<std::uint64_t> {
        if (s.empty() || s.size() > 12 || s.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
        return std::stoull(s);
    };
    if (text[1] == '7') {
        std::optional<std::uint64_t> w, h;
        std::size_t at = 2;
        while (at < text.size()) {
            std::size_t end = text.find('\n', at);
            if (end == std::string::npos) break;
            std::string line = text.substr(at, end - at);
            at = end + 1;
            const std::size_t k = line.find_first_not_of(" \t\r\f\v");
            if (k == std::string::npos) continue;
            line = line.substr(k);
            const std::string key = line.substr(0, line.find_first_of(" \t\r\f\v"));
            std::string value = key.size() < line.size() ? line.substr(key.size()) : "";
            value.erase(0, value.find_first_not_of(" \t\r\f\v") == std::string::npos
                               ? value.size()
                               : value.find_first_not_of(" \t\r\f\v"));
            while (!value.empty() && std::isspace(static_cast<unsigned char>(value.back()))) value.pop_back();
            if (key == "ENDHDR") break;
            if (key == "WIDTH") w = number(value);
            if (key == "HEIGHT") h = number(value);
        }
        if (w && h) return Size{*w, *h};
        return std::nullopt;
    }
    if (text[1] != '4' && text[1] != '5' && text[1] != '6') return std::nullopt;
    std::string tokens[2];
    std::size_t at = 2;
    for (std::string& token : tokens) {
        for (;;) {
            while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
            if (at < text.size() && text[at] == '#') {
                while (at < text.size() && text[at] != '\n' && text[at] != '\r') ++at;
                continue;
            }
            break;
        }
        while (at < text.size() && !std::isspace(static_cast<unsigned char>(text[at])) && text[at] != '#')
            token += text[at++];
    }
    const auto w = number(tokens[0]), h = number(tokens[1]);
    if (w && h) return Size{*w, *h};
    return std::nullopt;
}

// WebP: the canvas as libwebp's header parser states it, of the bytes the reader takes.
std::optional<Size> webpSize(const std::uint8_t* d, std::size_t n) {
    n = std::size_t(cli::webpExtent(d, n, n));
    int w = 0, h = 0;
    if (!WebPGetInfo(d, n, &w, &h)) return std::nullopt;
    return Size{std::uint64_t(w), std::uint64_t(h)};
}

void quiet(const char*, const char*, va_list) {}

// TIFF: the first directory's ImageWidth and ImageLength, as libtiff reads them.
std::optional<Size> tiffSize(const std::string& path) {
    TIFFSetErrorHandler(quiet);
    TIFFSetWarningHandler(quiet);
    // Bounded as the reader bounds libtiff, so that what this harness allocates is no finding.
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, tmsize_t(cli::maxMetadataBlockBytes));
    TIFF* t = TIFFOpenExt(path.c_str(), "r", options);
    TIFFOpenOptionsFree(options);
    if (!t) return std::nullopt;
    std::uint32_t w = 0, h = 0;
    const bool known = TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w) == 1 && TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h) == 1;
    TIFFClose(t);
    if (!known) return std::nullopt;
    return Size{w, h};
}

std::string tempPath() {
    // Static, so every input rewrites the same file instead of leaving a new one behind.
    static const fuzz::ScratchFile file("image");
    return file.path;
}

}  // namespace

// The size is parsed from the raw bytes before the reader runs, so the two results can be
// compared. Refused or skipped inputs return 0; only a broken property aborts.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::optional<Size> claimed;
    std::string path;
    const std::string format = LUMADRIFT_FUZZ_FORMAT;
    if (format == "tiff") {
        path = tempPath();
        // Opening with "wb" truncates, so a shorter input keeps no tail of the previous one;
        // closing flushes the bytes before libtiff opens the path.
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) return 0;
        std::fwrite(data, 1, size, f);
        std::fclose(f);
        claimed = tiffSize(path);
    } else {
        claimed = format == "png"    ? pngSize(data, size)
                  : format == "jpeg" ? jpegSize(data, size)
                  : format == "webp" ? webpSize(data, size)
                                     : pnmSize(data, size);
    }
    // A file that claims a huge image is refused or read by the memory checks, not by what
    // this target can hold: keep the runs about the decoders.
    if (claimed && claimed->width * claimed->height > (std::uint64_t(1) << 22)) return 0;

    // The claim may still be empty here; the reader must then refuse the input.
    cli::Image image;
    try {
        if (format == "tiff") {
            image = cli::readTiff(path, {});
        } else {
            // The stream is opened for reading only, so the const bytes are not written despite
            // the cast.
            std::FILE* f = fmemopen(const_cast<std::uint8_t*>(data), size, "rb");
            if (!f) return 0;
            // Closes the stream during unwinding too, when a reader throws.
            struct Closer {
                std::FILE* f;
                ~Closer() { std::fclose(f); }
            } closer{f};
            image = format == "png"    ? cli::readPng(f, {})
                    : format == "jpeg" ? cli::readJpeg(f, {})
                    : format == "webp" ? cli::readWebp(f, {})
                                       : cli::readPnm(f, {});
        }
    } catch (const cli::ImageError& e) {
        // Other exception types are not caught here, so they end the run as a crash.
        if (std::string(e.what()).empty()) fuzz::violated("an image error without its reason");
        return 0;
    }
    // violated does not return, so the claim can be dereferenced below.
    if (!claimed) fuzz::violated("read an image whose header states no size");
    if (image.width != claimed->width || image.height != claimed->height)
        fuzz::violated("header claims " + std::to_string(claimed->width) + " x " + std::to_string(claimed->height) +
                       ", read " + std::to_string(image.width) + " x " + std::to_string(image.height));
    // Grey files are held to this too: a one-channel result counts as a violation.
    if ((image.channels != 3 && image.channels != 4) || (image.bits != 8 && image.bits != 16))
        fuzz::violated("read " + std::to_string(image.channels) + " channels of " + std::to_string(image.bits) +
                       " bits");
    // Only the vector matching the bit depth is counted, so samples stored in the other one count
    // as missing.
    const std::size_t have = image.bits == 8 ? image.samples8.size() : image.samples16.size();
    if (have != image.sampleCount()) fuzz::violated("samples missing: " + std::to_string(have));
    return 0;
}
