// Binary PPM (P6), PGM (P5, expanded to RGB), PBM (P4, read as 8-bit grey: 1 is black) and
// PAM (P7: RGB, RGB_ALPHA, GRAYSCALE, GRAYSCALE_ALPHA), maxval 255 or 65535, 16-bit samples
// big-endian as the formats define.
// Plain C stdio only, so that every build, Windows included, has these formats.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "cli/Codecs.h"

namespace cli {

namespace {

// Header tokens of P5/P6: whitespace and '#' comments between them.
bool nextToken(std::FILE* f, std::string* token) {
    token->clear();
    int c = std::fgetc(f);
    // Loops because comments and whitespace may alternate. The line end that stops a comment is
    // skipped as whitespace on the next pass, and end of file inside a comment leaves the token
    // empty, which counts as failure.
    for (;;) {
        while (c != EOF && std::isspace(c)) c = std::fgetc(f);
        if (c == '#') {
            while (c != EOF && c != '\n' && c != '\r') c = std::fgetc(f);
            continue;
        }
        break;
    }
    while (c != EOF && !std::isspace(c) && c != '#') {
        token->push_back(char(c));
        // Bounds the memory spent on input that has no whitespace. The longest valid number is
        // shorter than this anyway.
        if (token->size() > 20) return false;
        c = std::fgetc(f);
    }
    // Exactly one whitespace character ends the last header token; a '#' is put back.
    if (c == '#') std::ungetc(c, f);
    return !token->empty();
}

// Digits only, no sign. Twelve digits at most means v stays below 10^12 and cannot overflow. On
// failure *out keeps its old value.
bool parseNumber(const std::string& s, std::uint64_t* out) {
    if (s.empty() || s.size() > 12) return false;
    std::uint64_t v = 0;
    for (char ch : s) {
        if (ch < '0' || ch > '9') return false;
        v = v * 10 + std::uint64_t(ch - '0');
    }
    *out = v;
    return true;
}

// The line feed is consumed but not returned, while a carriage return stays in the line for the
// caller to trim. A last line without a line feed is still returned; end of file with nothing read
// throws, which is how a header lacking ENDHDR ends.
std::string readLine(std::FILE* f) {
    std::string line;
    int c;
    while ((c = std::fgetc(f)) != EOF && c != '\n') {
        line.push_back(char(c));
        // Caps the memory for input without line feeds: reading stops once 257 characters are
        // held.
        if (line.size() > 256) break;
    }
    if (c == EOF && line.empty()) throw ImageError("truncated PAM header");
    return line;
}

// The header as the file states it, in 64 bits so that checkImageFits sees sizes before they are
// narrowed to 32. depth is the number of samples per pixel in the file, which can differ from the
// channels of the image built from it.
struct Header {
    std::uint64_t width = 0, height = 0, depth = 0, maxval = 0;
    bool grey = false;
};

// Takes the fields in any order up to ENDHDR and leaves the stream at the first byte of pixel
// data. A numeric field given twice keeps its last value.
Header readPamHeader(std::FILE* f) {
    Header h;
    std::string tuple;
    bool haveW = false, haveH = false, haveD = false, haveM = false;
    for (int lines = 0;; ++lines) {
        // Blank and comment lines count too, so a stream made of nothing else also comes to an
        // end.
        if (lines > 1000) throw ImageError("corrupt PAM header");
        std::string line = readLine(f);
        if (line.empty() || line[0] == '#') continue;
        std::string key, value;
        // Splits at the first run of whitespace and trims both ends: "WIDTH  640\r" gives the key
        // "WIDTH" and the value "640".
        std::size_t i = 0;
        while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
        while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) key.push_back(line[i++]);
        while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
        value = line.substr(i);
        while (!value.empty() && std::isspace(static_cast<unsigned char>(value.back()))) value.pop_back();
        if (key == "ENDHDR") break;
        if (key == "TUPLTYPE") {
            // Repeated TUPLTYPE lines are joined by a space, so "RGB" followed by "ALPHA" becomes
            // "RGB ALPHA", which matches no type below and is refused.
            tuple += tuple.empty() ? value : " " + value;
            continue;
        }
        std::uint64_t* target = key == "WIDTH"    ? &h.width
                                : key == "HEIGHT" ? &h.height
                                : key == "DEPTH"  ? &h.depth
                                : key == "MAXVAL" ? &h.maxval
                                                  : nullptr;
        if (!target) throw ImageError("corrupt PAM header: unknown line \"" + key + "\"");
        if (!parseNumber(value, target)) throw ImageError("corrupt PAM header: bad " + key);
        (key == "WIDTH" ? haveW : key == "HEIGHT" ? haveH : key == "DEPTH" ? haveD : haveM) = true;
    }
    // Presence is tracked apart from the values, so a field given as 0 is not reported as missing.
    if (!haveW || !haveH || !haveD || !haveM) throw ImageError("corrupt PAM header: missing fields");
    // The tuple type and the depth must agree; a known name with another depth ends in the error
    // below.
    if (tuple == "RGB" && h.depth == 3) {
    } else if (tuple == "RGB_ALPHA" && h.depth == 4) {
    } else if (tuple == "GRAYSCALE" && h.depth == 1) {
        h.grey = true;
    } else if (tuple == "GRAYSCALE_ALPHA" && h.depth == 2) {
        h.grey = true;
    } else if (tuple.empty() && h.depth >= 1 && h.depth <= 4) {
        // Without a tuple type the depth decides: 1 and 2 are grey, 3 and 4 are colour, and 2 and
        // 4 have alpha as the last sample.
        h.grey = h.depth <= 2;
    } else {
        throw ImageError("unsupported PAM tuple type \"" + tuple + "\" with depth " + std::to_string(h.depth));
    }
    return h;
}

// Bytes from the current position to the end, when the stream can tell (a regular file).
std::optional<std::uint64_t> bytesLeft(std::FILE* f) {
    const long at = std::ftell(f);
    if (at < 0 || std::fseek(f, 0, SEEK_END) != 0) return std::nullopt;
    const long end = std::ftell(f);
    // Failing to get back is an error, not an unknown size, because the pixels would then be read
    // from the wrong place.
    if (std::fseek(f, at, SEEK_SET) != 0) throw ImageError(std::strerror(errno));
    // Also catches a failed second ftell, whose -1 is below any valid position.
    if (end < at) return std::nullopt;
    return std::uint64_t(end - at);
}

// Eight pixels a byte, the first in the high bit, each row starting a byte; 1 is black.
Image readBitmap(std::FILE* f, const Header& h, const RowProgress& onRow) {
    Image img;
    img.hints.format = FileFormat::Ppm;
    // Clamped, because a plain cast would turn a width of 4294967297 into 1. The check below gets
    // the unclamped values.
    img.width = std::uint32_t(std::min<std::uint64_t>(h.width, 0xffffffffu));
    img.height = std::uint32_t(std::min<std::uint64_t>(h.height, 0xffffffffu));
    img.channels = 3;
    img.greyInput = true;
    checkImageFits(h.width, h.height, img.channels, img.bits);
    // Rounded up to whole bytes: 10 pixels take 2 bytes.
    const std::size_t rowBytes = (std::size_t(img.width) + 7) / 8;
    // Done before allocating. Surplus bytes after the image are accepted, and a stream that cannot
    // tell its length is left to the check on each row.
    if (const auto left = bytesLeft(f); left && *left < rowBytes * img.height)
        throw ImageError("truncated image data (" + std::to_string(*left) + " of " +
                         std::to_string(rowBytes * img.height) + " bytes)");
    img.allocate();
    std::vector<std::uint8_t> row(rowBytes);
    for (std::uint32_t y = 0; y < img.height; ++y) {
        if (std::fread(row.data(), 1, row.size(), f) != row.size())
            throw ImageError("truncated image data (row " + std::to_string(y) + " of " + std::to_string(img.height) +
                             ")");
        std::uint8_t* out = img.samples8.data() + std::size_t(y) * img.rowSamples();
        for (std::uint32_t x = 0; x < img.width; ++x) {
            // Pixel 10 is in byte 1, shifted right by 5. A set bit becomes 0 and a clear one 255.
            const std::uint8_t v = (row[x / 8] >> (7 - x % 8)) & 1 ? 0 : 255;
            out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = v;
        }
        if (onRow) onRow(y + 1, img.height);
    }
    return img;
}

template <typename T>
bool blackAndWhite(const std::vector<T>& samples, unsigned maxval) {
    // maxval has to be the full value of the sample type in use, as white is recognised only by
    // equality with it.
    return std::all_of(samples.begin(), samples.end(), [maxval](T v) { return v == 0 || v == maxval; });
}

// The whole image is examined before the header is printed, so a refusal writes nothing.
// Three-channel images are refused even when their pixels are all black or white.
void writeBitmap(std::FILE* f, const Image& image, const RowProgress& onRow) {
    const unsigned maxval = image.bits == 16 ? 65535 : 255;
    if (image.channels != 1 ||
        !(image.bits == 16 ? blackAndWhite(image.samples16, maxval) : blackAndWhite(image.samples8, maxval)))
        throw ImageError("PBM holds black and white only; the result has shades of grey (write .pgm instead)");
    if (std::fprintf(f, "P4\n%u %u\n", image.width, image.height) < 0)
        throw ImageError(std::string("cannot write: ") + std::strerror(errno));
    std::vector<std::uint8_t> row((std::size_t(image.width) + 7) / 8);
    for (std::uint32_t y = 0; y < image.height; ++y) {
        // Bits are only ever set below, so the previous row must be cleared first. This also
        // leaves the padding bits at the end of a row 0.
        std::fill(row.begin(), row.end(), 0);
        // No channel factor is needed, since only one-channel images get this far.
        const std::size_t at = std::size_t(y) * image.width;
        for (std::uint32_t x = 0; x < image.width; ++x) {
            const unsigned v = image.bits == 16 ? image.samples16[at + x] : image.samples8[at + x];
            // Mirrors the bit order of readBitmap: a black pixel 10 sets 0x20 in byte 1.
            if (v == 0) row[x / 8] |= std::uint8_t(0x80 >> (x % 8));
        }
        if (std::fwrite(row.data(), 1, row.size(), f) != row.size())
            throw ImageError(std::string("cannot write: ") + std::strerror(errno));
        if (onRow) onRow(y + 1, image.height);
    }
}

}  // namespace

// Reads the header of whichever variant the magic names, then turns the samples into three
// channels, or four with alpha, grey input included. The stream must stand at the magic.
Image readPnm(std::FILE* f, const RowProgress& onRow) {
    char magic[2] = {};
    if (std::fread(magic, 1, 2, f) != 2 || magic[0] != 'P') throw ImageError("not a PNM image");
    Header h;
    if (magic[1] == '7') {
        int c = std::fgetc(f);
        if (c != '\n' && c != '\r' && c != ' ') throw ImageError("corrupt PAM header");
        // CR LF after the magic counts as one line end. After a lone CR the byte just read belongs
        // to the header and goes back.
        if (c == '\r' && (c = std::fgetc(f)) != '\n') std::ungetc(c, f);
        h = readPamHeader(f);
    } else if (magic[1] == '6' || magic[1] == '5' || magic[1] == '4') {
        std::string t;
        // The || chain reads the tokens in file order and stops at the first bad one. P4 has no
        // maxval, and asking for one would eat into its pixel data.
        if (!nextToken(f, &t) || !parseNumber(t, &h.width) || !nextToken(f, &t) || !parseNumber(t, &h.height) ||
            (magic[1] != '4' && (!nextToken(f, &t) || !parseNumber(t, &h.maxval))))
            throw ImageError("corrupt or truncated PNM header");
        h.grey = magic[1] != '6';
        h.depth = h.grey ? 1 : 3;
        if (magic[1] == '4') h.maxval = 1;
    } else {
        throw ImageError(std::string("unsupported PNM variant P") + magic[1] + " (binary P4, P5, P6 and P7 only)");
    }
    // Has to come before the maxval check, which would refuse the 1 of a bitmap.
    if (magic[1] == '4') return readBitmap(f, h, onRow);
    if (h.maxval != 255 && h.maxval != 65535)
        throw ImageError("unsupported PNM maxval " + std::to_string(h.maxval) + " (255 or 65535 only)");

    Image img;
    img.hints.format = magic[1] == '7' ? FileFormat::Pam : FileFormat::Ppm;
    img.width = std::uint32_t(std::min<std::uint64_t>(h.width, 0xffffffffu));
    img.height = std::uint32_t(std::min<std::uint64_t>(h.height, 0xffffffffu));
    // The depth alone tells whether there is alpha: grey with alpha has 2 samples in the file and
    // becomes 4 channels.
    const bool alpha = h.depth == 2 || h.depth == 4;
    img.channels = alpha ? 4 : 3;
    img.greyInput = h.grey;
    img.bits = h.maxval == 255 ? 8 : 16;
    checkImageFits(h.width, h.height, img.channels, img.bits);
    const std::size_t inSpp = std::size_t(h.depth);
    // One byte per sample or two: 100 x 50 pixels of RGB_ALPHA at maxval 65535 need 100 * 50 * 4 *
    // 2 = 40000 bytes.
    const std::size_t bytesPer = img.bits / 8;
    // The size of the pixel data is known: a short file is refused before allocating for it.
    const std::uint64_t dataBytes = h.width * h.height * inSpp * bytesPer;
    if (const auto left = bytesLeft(f); left && *left < dataBytes)
        throw ImageError("truncated image data (" + std::to_string(*left) + " of " + std::to_string(dataBytes) +
                         " bytes)");
    img.allocate();

    // Holds a row in the file's layout, which for grey has fewer samples per pixel than the image.
    std::vector<std::uint8_t> row(std::size_t(img.width) * inSpp * bytesPer);
    for (std::uint32_t y = 0; y < img.height; ++y) {
        if (std::fread(row.data(), 1, row.size(), f) != row.size())
            throw ImageError("truncated image data (row " + std::to_string(y) + " of " + std::to_string(img.height) +
                             ")");
        for (std::uint32_t x = 0; x < img.width; ++x) {
            const std::uint8_t* s = row.data() + std::size_t(x) * inSpp * bytesPer;
            std::uint32_t v[4] = {};
            // Two-byte samples are put together from their bytes, so the machine's own byte order
            // does not matter: 0x12 0x34 gives 0x1234.
            for (std::size_t c = 0; c < inSpp; ++c)
                v[c] = bytesPer == 2 ? (std::uint32_t(s[2 * c]) << 8) | s[2 * c + 1] : s[c];
            std::uint32_t out[4];
            if (h.grey) {
                // Grey goes to all three colour channels, and the second sample, if there is one,
                // is the alpha. The 0 set for a missing alpha is not stored, because the image
                // then has three channels.
                out[0] = out[1] = out[2] = v[0];
                out[3] = alpha ? v[1] : 0;
            } else {
                for (int c = 0; c < 4; ++c) out[c] = c < int(inSpp) ? v[c] : 0;
            }
            const std::size_t at = (std::size_t(y) * img.width + x) * std::size_t(img.channels);
            for (int c = 0; c < img.channels; ++c) {
                if (img.bits == 16)
                    img.samples16[at + c] = std::uint16_t(out[c]);
                else
                    img.samples8[at + c] = std::uint8_t(out[c]);
            }
        }
        if (onRow) onRow(y + 1, img.height);
    }
    return img;
}

// Only PAM states its channel count. The P5 and P6 headers imply 1 and 3, so an image with alpha
// must go out as PAM for its rows to match the header.
void writePnm(std::FILE* f, const Image& image, FileFormat format, const RowProgress& onRow) {
    if (format == FileFormat::Pbm) return writeBitmap(f, image, onRow);
    const unsigned maxval = image.bits == 16 ? 65535 : 255;
    int n;
    // Indexed by the channel count, 1 to 4; the first entry only fills place 0.
    static const char* const tuple[] = {"", "GRAYSCALE", "GRAYSCALE_ALPHA", "RGB", "RGB_ALPHA"};
    if (format == FileFormat::Pam)
        n = std::fprintf(f, "P7\nWIDTH %u\nHEIGHT %u\nDEPTH %d\nMAXVAL %u\nTUPLTYPE %s\nENDHDR\n", image.width,
                         image.height, image.channels, maxval, tuple[image.channels]);
    else
        n = std::fprintf(f, "P%c\n%u %u\n%u\n", image.channels == 1 ? '5' : '6', image.width, image.height, maxval);
    if (n < 0) throw ImageError(std::string("cannot write: ") + std::strerror(errno));
    const std::size_t rs = image.rowSamples();
    std::vector<std::uint8_t> row(rs * (image.bits / 8));
    for (std::uint32_t y = 0; y < image.height; ++y) {
        if (image.bits == 16) {
            const std::uint16_t* s = image.samples16.data() + y * rs;
            for (std::size_t i = 0; i < rs; ++i) {
                // High byte first whatever the machine's order: 0x1234 is written as 0x12 0x34.
                row[2 * i] = std::uint8_t(s[i] >> 8);
                row[2 * i + 1] = std::uint8_t(s[i]);
            }
        } else {
            std::memcpy(row.data(), image.samples8.data() + y * rs, rs);
        }
        if (std::fwrite(row.data(), 1, row.size(), f) != row.size())
            throw ImageError(std::string("cannot write: ") + std::strerror(errno));
        if (onRow) onRow(y + 1, image.height);
    }
}

}  // namespace cli
