// WebP through libwebp. Reading goes through the incremental decoder, shown a slice more of the
// file at a time, so that progress and Ctrl-C come row by row; the ICC profile, EXIF and XMP
// chunks come out of the container with the demuxer. Writing encodes into memory (lossless
// unless a quality was asked for) and puts those chunks back with the muxer. libwebp is C:
// nothing may be thrown through it, so the encoder's progress hook keeps what onRow threw
// and stops the encoder, and the exception is raised again once libwebp has returned.
#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "cli/Codecs.h"
#include "cli/ReaderLimits.h"

namespace cli {

namespace {

// The comparison in readWebp covers all six bytes, the two closing zeros included, so only the
// full signature is taken off an EXIF block.
constexpr unsigned char exifHeader[6] = {'E', 'x', 'i', 'f', 0, 0};

// Running out of input gets one text for both codes: the decoder is offered the file from its
// start to its end, so a request for more bytes can only mean that the file is cut short.
const char* statusText(VP8StatusCode s) {
    switch (s) {
        case VP8_STATUS_OUT_OF_MEMORY:
            return "out of memory";
        case VP8_STATUS_INVALID_PARAM:
            return "invalid parameter";
        case VP8_STATUS_BITSTREAM_ERROR:
            return "bitstream error";
        case VP8_STATUS_UNSUPPORTED_FEATURE:
            return "unsupported feature";
        case VP8_STATUS_SUSPENDED:
        case VP8_STATUS_NOT_ENOUGH_DATA:
            return "the file ends too early";
        default:
            return "decoder error";
    }
}

// The file as the decoder and the demuxer take it, whole and no further than webpExtent.
std::vector<std::uint8_t> readWhole(std::FILE* file) {
    const std::uint64_t fileBytes = streamSize(file);
    unsigned char head[8] = {};
    const std::size_t headBytes = std::fread(head, 1, sizeof head, file);
    const std::uint64_t keep = webpExtent(head, headBytes, fileBytes);
    if (std::fseek(file, 0, SEEK_SET) != 0) throw ImageError(std::strerror(errno));
    std::vector<std::uint8_t> data(keep);
    const std::size_t n = std::fread(data.data(), 1, data.size(), file);
    if (std::ferror(file)) throw ImageError(std::strerror(errno));
    data.resize(n);
    return data;
}

// Frees the decoder on every way out of readWebp, including an exception from onRow in the middle
// of the image.
struct DecoderOwner {
    WebPIDecoder* idec = nullptr;
    ~DecoderOwner() {
        if (idec) WebPIDelete(idec);
    }
};

struct DemuxOwner {
    WebPDemuxer* demux = nullptr;
    ~DemuxOwner() {
        if (demux) WebPDemuxDelete(demux);
    }
};

// The first chunk of this FourCC, empty when there is none.
std::vector<std::uint8_t> chunk(WebPDemuxer* demux, const char* fourcc) {
    WebPChunkIterator it;
    std::vector<std::uint8_t> bytes;
    // Chunk numbers start at 1. The iterator only points at the chunk's bytes, so they are copied
    // out before it is released.
    if (WebPDemuxGetChunk(demux, fourcc, 1, &it)) bytes.assign(it.chunk.bytes, it.chunk.bytes + it.chunk.size);
    WebPDemuxReleaseChunkIterator(&it);
    return bytes;
}

// Shared between writeWebp and encodeProgress through the picture's user_data, so it has to stay
// alive until WebPEncode returns. lastRow starts at 0, which means that row 0 is never reported.
struct EncodeState {
    const RowProgress* onRow = nullptr;
    std::uint32_t rows = 0;
    std::uint32_t lastRow = 0;
    std::exception_ptr thrown;
};

extern "C" int encodeProgress(int percent, const WebPPicture* picture) {
    auto* state = static_cast<EncodeState*>(picture->user_data);
    try {
        // The percentage is turned into a row count, rounded down: at 37 percent of 480 rows, 480
        // * 37 / 100 gives 177. The product is formed in 64 bits because a large row count times
        // 100 could overflow 32. Calls that land on the same row again are not passed on.
        const std::uint32_t row = std::uint32_t(std::uint64_t(state->rows) * std::uint32_t(percent) / 100);
        if (row != state->lastRow && *state->onRow) (*state->onRow)(row, state->rows);
        state->lastRow = row;
        return 1;
    } catch (...) {
        state->thrown = std::current_exception();
        // Zero tells libwebp to abandon the encoding; WebPEncode then returns failure and
        // writeWebp finds the exception in state.
        return 0;
    }
}

// The writer is initialised in the constructor so that clearing it is valid however early
// writeWebp leaves. The picture is freed only once pictureMade says that WebPPictureInit
// succeeded.
struct EncodeOwner {
    WebPPicture picture{};
    WebPMemoryWriter writer{};
    bool pictureMade = false;
    EncodeOwner() { WebPMemoryWriterInit(&writer); }
    ~EncodeOwner() {
        if (pictureMade) WebPPictureFree(&picture);
        WebPMemoryWriterClear(&writer);
    }
};

// assembled starts out empty, so clearing it is harmless when an exception comes before
// WebPMuxAssemble has filled it.
struct MuxOwner {
    WebPMux* mux = nullptr;
    WebPData assembled{};
    ~MuxOwner() {
        WebPDataClear(&assembled);
        if (mux) WebPMuxDelete(mux);
    }
};

// The boolean entropy decoder of a VP8 frame header, enough to read its literal fields.
class BoolReader {
public:
    BoolReader(const unsigned char* data, std::size_t size) : p_(data), end_(data + size) {
        value_ = std::uint32_t(next()) << 8;
        value_ |= next();
    }
    bool bit(int probability = 128) {
        const std::uint32_t split = 1 + (((range_ - 1) * std::uint32_t(probability)) >> 8);
        const bool one = value_ >= split << 8;
        if (one) {
            range_ -= split;
            value_ -= split << 8;
        } else {
            range_ = split;
        }
        while (range_ < 128) {
            value_ <<= 1;
            range_ <<= 1;
            if (++bits_ == 8) {
                bits_ = 0;
                value_ |= next();
            }
        }
        return one;
    }
    int literal(int bits) {
        int v = 0;
        while (bits--) v = (v << 1) | int(bit());
        return v;
    }
    int signedLiteral(int bits) {
        const int v = literal(bits);
        return bit() ? -v : v;
    }
    // A flag, and when set the signed value after it.
    int optionalSigned(int bits) { return bit() ? signedLiteral(bits) : 0; }

private:
    std::uint8_t next() { return p_ < end_ ? *p_++ : 0; }
    const unsigned char* p_;
    const unsigned char* end_;
    std::uint32_t value_ = 0, range_ = 255;
    int bits_ = 0;
};

// The quantiser indices (0 finest .. 127 coarsest) of the four segments of a VP8 key frame:
// their own, or the frame's with their deltas; all the frame's without segments. Empty when
// this is no key frame.
std::vector<int> segmentQuantisers(const unsigned char* vp8, std::size_t size) {
    if (size < 10 || (vp8[0] & 1) || vp8[3] != 0x9d || vp8[4] != 0x01 || vp8[5] != 0x2a) return {};
    const std::size_t partition = (std::size_t(vp8[0]) | std::size_t(vp8[1]) << 8 | std::size_t(vp8[2]) << 16) >> 5;
    BoolReader r(vp8 + 10, std::min(partition, size - 10));
    r.literal(2);  // colour space, clamping
    int segment[4] = {};
    bool segments = false, absolute = false;
    if (r.bit()) {
        const bool updateMap = r.bit();
        if (r.bit()) {
            segments = true;
            absolute = r.bit();
            for (int& q : segment) q = r.optionalSigned(7);
            for (int i = 0; i < 4; ++i) r.optionalSigned(6);  // loop filter levels
        }
        if (updateMap)
            for (int i = 0; i < 3; ++i)
                if (r.bit()) r.literal(8);
    }
    r.literal(1 + 6 + 3);  // filter type, level, sharpness
    if (r.bit() && r.bit())
        for (int i = 0; i < 8; ++i) r.optionalSigned(6);  // reference frame and mode deltas
    r.literal(2);                                         // partitions
    const int base = r.literal(7);
    std::vector<int> q(4, base);
    if (segments)
        for (int i = 0; i < 4; ++i) q[std::size_t(i)] = std::clamp(absolute ? segment[i] : base + segment[i], 0, 127);
    return q;
}

void writeBytes(std::FILE* file, const std::uint8_t* bytes, std::size_t size) {
    if (std::fwrite(bytes, 1, size, file) != size) throw ImageError(std::strerror(errno));
}

}  // namespace

int webpLossyQuality(const unsigned char* data, std::size_t size) {
    // The chunks after the RIFF header, to the first "VP8 " (a lossless file has "VP8L").
    for (std::size_t at = 12; size >= 8 && at <= size - 8;) {
        const std::size_t length = std::size_t(data[at + 4]) | std::size_t(data[at + 5]) << 8 |
                                   std::size_t(data[at + 6]) << 16 | std::size_t(data[at + 7]) << 24;
        if (std::memcmp(data + at, "VP8 ", 4) == 0) {
            const std::vector<int> q = segmentQuantisers(data + at + 8, std::min(length, size - at - 8));
            if (q.empty()) return 0;
            // libwebp's encoder makes the quantiser 127 (1 - c) of a compression factor c,
            // c = pow(l, 1/3) with l = 2/3 quality below quality 0.75 and 2 quality - 1 above
            // it, and spreads the four segments around that by the image's content: undone
            // here for their mean. Integers and products only, so every build estimates alike.
            const int mean = (q[0] + q[1] + q[2] + q[3] + 2) / 4;
            const double c = 1.0 - mean / 127.0;
            const double l = c * c * c;
            const double quality = l < 0.5 ? l * 1.5 : (l + 1.0) / 2.0;
            return std::clamp(int(quality * 100.0 + 0.5), 1, 100);
        }
        if (length > size - at - 8) break;
        at += 8 + length + (length & 1);
    }
    return 0;
}

std::uint64_t webpExtent(const unsigned char* head, std::size_t headBytes, std::uint64_t fileBytes) {
    if (headBytes < 8 || std::memcmp(head, "RIFF", 4) != 0) return fileBytes;
    const std::uint64_t riff = 8 + (std::uint64_t(head[4]) | std::uint64_t(head[5]) << 8 |
                                    std::uint64_t(head[6]) << 16 | std::uint64_t(head[7]) << 24);
    return std::min(fileBytes, riff);
}

Image readWebp(std::FILE* file, const RowProgress& onRow) {
    const std::vector<std::uint8_t> data = readWhole(file);
    WebPBitstreamFeatures features;
    const VP8StatusCode headerStatus = WebPGetFeatures(data.data(), data.size(), &features);
    if (headerStatus != VP8_STATUS_OK) throw ImageError(std::string("corrupt WebP: ") + statusText(headerStatus));
    if (features.has_animation)
        throw ImageError("unsupported WebP: animated (still images only; extract a frame first)");
    // 1: lossy (VP8, its alpha apart), 2: lossless (VP8L).
    const bool lossy = features.format == 1;

    Image img;
    img.hints.format = FileFormat::Webp;
    if (lossy) img.hints.webpLossyQuality = std::max(1, webpLossyQuality(data.data(), data.size()));
    img.width = std::uint32_t(features.width);
    img.height = std::uint32_t(features.height);
    img.channels = features.has_alpha ? 4 : 3;
    img.bits = 8;
    // The file stays in memory while it is decoded.
    checkImageFits(img.width, img.height, img.channels, img.bits, data.size());
    img.allocate();

    DecoderOwner d;
    const int stride = int(img.rowSamples());
    d.idec = WebPINewRGB(features.has_alpha ? MODE_RGBA : MODE_RGB, img.samples8.data(), img.samples8.size(), stride);
    if (!d.idec) throw std::bad_alloc();
    // Slices small enough that a large file reports, and can be stopped, many times.
    constexpr std::size_t slice = 1 << 16;
    int reported = 0;
    VP8StatusCode status = VP8_STATUS_SUSPENDED;
    for (std::size_t at = 0; at < data.size() && status == VP8_STATUS_SUSPENDED;) {
        const std::size_t n = std::min(slice, data.size() - at);
        // Update, not Append: the decoder reads our buffer instead of keeping a copy of the file.
        status = WebPIUpdate(d.idec, data.data(), at + n);
        at += n;
        int lastY = 0;
        if (WebPIDecGetRGB(d.idec, &lastY, nullptr, nullptr, nullptr) && lastY > reported) {
            reported = lastY;
            if (onRow) onRow(std::uint32_t(lastY), img.height);
        }
    }
    if (status == VP8_STATUS_SUSPENDED) throw ImageError("corrupt or truncated WebP: the file ends too early");
    if (status != VP8_STATUS_OK) throw ImageError(std::string("corrupt or truncated WebP: ") + statusText(status));
    if (onRow && reported < int(img.height)) onRow(img.height, img.height);

    // Metadata of an extended file; a simple file has none.
    const WebPData whole{data.data(), data.size()};
    DemuxOwner m;
    m.demux = WebPDemux(&whole);
    if (m.demux && (WebPDemuxGetI(m.demux, WEBP_FF_FORMAT_FLAGS) & (ICCP_FLAG | EXIF_FLAG | XMP_FLAG))) {
        img.iccProfile = chunk(m.demux, "ICCP");
        img.exif = chunk(m.demux, "EXIF");
        // Some writers put the JPEG APP1 signature before the TIFF header.
        if (img.exif.size() >= sizeof exifHeader && std::memcmp(img.exif.data(), exifHeader, sizeof exifHeader) == 0)
            img.exif.erase(img.exif.begin(), img.exif.begin() + sizeof exifHeader);
        const std::vector<std::uint8_t> xmp = chunk(m.demux, "XMP ");
        img.xmpPacket.assign(xmp.begin(), xmp.end());
    }
    return img;
}

void writeWebp(std::FILE* file, const Image& image, const WriteOptions& options) {
    WebPConfig config;
    if (!WebPConfigInit(&config)) throw ImageError("cannot write WebP: libwebp version mismatch");
    // A lossy input stays lossy at about its quality: lossless would be several times its size
    // and keep nothing more of the picture.
    const int inputQuality = options.lossless ? 0 : image.hints.webpLossyQuality;
    if (options.jpegQualityGiven || inputQuality > 0) {
        config.quality = float(options.jpegQualityGiven ? options.jpegQuality : inputQuality);
    } else {
        // Lossless, and the colour under fully transparent pixels kept too: samples come back equal.
        config.lossless = 1;
        config.exact = 1;
    }
    if (!WebPValidateConfig(&config)) throw ImageError("cannot write WebP: invalid encoder settings");

    // WebP has no grey: grey (with or without alpha) goes out as RGB(A) with equal samples.
    const bool alpha = image.channels == 2 || image.channels == 4;
    const int outChannels = alpha ? 4 : 3;
    std::vector<std::uint8_t> expanded;
    const std::uint8_t* pixels = image.samples8.data();
    if (image.channels <= 2) {
        expanded.resize(std::size_t(image.width) * image.height * std::size_t(outChannels));
        const std::size_t count = std::size_t(image.width) * image.height;
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint8_t* src = pixels + i * std::size_t(image.channels);
            std::uint8_t* dst = expanded.data() + i * std::size_t(outChannels);
            dst[0] = dst[1] = dst[2] = src[0];
            if (alpha) dst[3] = src[1];
        }
        pixels = expanded.data();
    }

    EncodeOwner e;
    if (!WebPPictureInit(&e.picture)) throw ImageError("cannot write WebP: libwebp version mismatch");
    e.picture.width = int(image.width);
    e.picture.height = int(image.height);
    e.picture.use_argb = 1;
    const int stride = int(image.width) * outChannels;
    e.pictureMade = true;
    if (!(alpha ? WebPPictureImportRGBA(&e.picture, pixels, stride) : WebPPictureImportRGB(&e.picture, pixels, stride)))
        throw std::bad_alloc();
    EncodeState state;
    state.onRow = &options.onRow;
    state.rows = image.height;
    e.picture.writer = WebPMemoryWrite;
    e.picture.custom_ptr = &e.writer;
    e.picture.progress_hook = encodeProgress;
    e.picture.user_data = &state;
    const int encoded = WebPEncode(&config, &e.picture);
    if (state.thrown) std::rethrow_exception(state.thrown);
    if (!encoded) {
        if (e.picture.error_code == VP8_ENC_ERROR_OUT_OF_MEMORY) throw std::bad_alloc();
        throw ImageError("cannot write WebP: encoder error " + std::to_string(int(e.picture.error_code)));
    }

    if (image.iccProfile.empty() && image.exif.empty() && image.xmpPacket.empty()) {
        writeBytes(file, e.writer.mem, e.writer.size);
        return;
    }
    MuxOwner m;
    const WebPData bitstream{e.writer.mem, e.writer.size};
    m.mux = WebPMuxCreate(&bitstream, 0);
    if (!m.mux) throw ImageError("cannot write WebP: cannot add metadata");
    const auto add = [&](const char* fourcc, const std::uint8_t* bytes, std::size_t size) {
        const WebPData data{bytes, size};
        if (size && WebPMuxSetChunk(m.mux, fourcc, &data, 1) != WEBP_MUX_OK)
            throw ImageError(std::string("cannot write WebP: cannot add the ") + fourcc + " chunk");
    };
    add("ICCP", image.iccProfile.data(), image.iccProfile.size());
    add("EXIF", image.exif.data(), image.exif.size());
    add("XMP ", reinterpret_cast<const std::uint8_t*>(image.xmpPacket.data()), image.xmpPacket.size());
    if (WebPMuxAssemble(m.mux, &m.assembled) != WEBP_MUX_OK) throw ImageError("cannot write WebP: cannot add metadata");
    writeBytes(file, m.assembled.bytes, m.assembled.size);
}

}  // namespace cli
