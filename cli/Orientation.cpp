#include "cli/Orientation.h"

#include <cstring>
#include <string>
#include <utility>

namespace cli {

namespace {

// The EXIF block is TIFF-structured; its values are patched where they lie, so that every
// other byte (a maker's note with offsets into the block above all) stays as it was.
class ExifBlock {
public:
    explicit ExifBlock(const std::vector<std::uint8_t>& bytes) : b_(bytes) {
        if (b_.size() < 8) return;
        if (b_[0] == 'I' && b_[1] == 'I')
            little_ = true;
        else if (!(b_[0] == 'M' && b_[1] == 'M'))
            return;
        valid_ = get(2, 2) == 42;
    }
    std::uint32_t firstDirectory() const { return valid_ ? get(4, 4) : 0; }
    // The offset of the value of `tag` in the directory at `dir` when it is one SHORT or LONG
    // (which lies in the entry itself), its type in *type; 0 when there is none such.
    std::size_t findValue(std::uint32_t dir, std::uint16_t tag, std::uint16_t* type) const {
        if (!valid_ || dir < 8 || std::size_t(dir) + 2 > b_.size()) return 0;
        const std::uint32_t count = get(dir, 2);
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::size_t entry = std::size_t(dir) + 2 + 12 * std::size_t(i);
            if (entry + 12 > b_.size()) return 0;
            if (get(entry, 2) != tag) continue;
            *type = std::uint16_t(get(entry + 2, 2));
            if (get(entry + 4, 4) != 1 || (*type != 3 && *type != 4)) return 0;
            return entry + 8;
        }
        return 0;
    }
    std::uint32_t value(std::size_t at, std::uint16_t type) const { return get(at, type == 3 ? 2 : 4); }
    // Writes into `bytes`, the block this one reads.
    void setValue(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint16_t type, std::uint32_t v) const {
        const int n = type == 3 ? 2 : 4;
        for (int i = 0; i < n; ++i) bytes[at + std::size_t(little_ ? i : n - 1 - i)] = std::uint8_t(v >> (8 * i));
    }

private:
    std::uint32_t get(std::size_t at, int n) const {
        std::uint32_t v = 0;
        for (int i = 0; i < n; ++i) v |= std::uint32_t(b_[at + std::size_t(little_ ? i : n - 1 - i)]) << (8 * i);
        return v;
    }

    const std::vector<std::uint8_t>& b_;
    bool little_ = false, valid_ = false;
};

constexpr std::uint16_t orientationTag = 0x0112, exifDirectoryTag = 0x8769;
constexpr std::uint16_t pixelXTag = 0xa002, pixelYTag = 0xa003;

int exifOrientation(const Image& img) {
    const ExifBlock exif(img.exif);
    std::uint16_t type = 0;
    const std::size_t at = exif.findValue(exif.firstDirectory(), orientationTag, &type);
    return at ? int(exif.value(at, type)) : 0;
}

// Where the packet states tiff:Orientation, as an attribute or an element: the offset of its
// one digit; npos when it states none.
std::size_t xmpOrientationDigit(const std::string& packet) {
    for (const char* form : {"tiff:Orientation=\"", "tiff:Orientation='", "<tiff:Orientation>"}) {
        const std::size_t at = packet.find(form);
        if (at == std::string::npos) continue;
        const std::size_t digit = at + std::strlen(form);
        if (digit + 1 < packet.size() && packet[digit] >= '1' && packet[digit] <= '8' &&
            (packet[digit + 1] == '"' || packet[digit + 1] == '\'' || packet[digit + 1] == '<'))
            return digit;
    }
    return std::string::npos;
}

// The stored pixel shown at (x, y) of the upright picture of width `uw`, for a stored image of
// `w` x `h`: TIFF's orientation names where the stored first row and first column are shown.
struct Mapping {
    bool swap;          // the stored rows are shown as columns (5 to 8)
    bool flipX, flipY;  // counted from the far end, after the swap
};

constexpr Mapping mappings[9] = {
    {false, false, false},  // (none)
    {false, false, false},  // 1 top left: as stored
    {false, true, false},   // 2 top right: mirrored
    {false, true, true},    // 3 bottom right: half a turn
    {false, false, true},   // 4 bottom left: upside down
    {true, false, false},   // 5 left top: transposed
    {true, false, true},    // 6 right top: a quarter turn clockwise shows it
    {true, true, true},     // 7 right bottom: transverse
    {true, true, false},    // 8 left bottom: a quarter turn anticlockwise shows it
};

template <typename T>
void turn(std::vector<T>& samples, std::uint32_t w, std::uint32_t h, int channels, const Mapping& m) {
    const std::uint32_t uw = m.swap ? h : w, uh = m.swap ? w : h;
    std::vector<T> out(samples.size());
    const std::size_t ch = std::size_t(channels);
    T* dst = out.data();
    for (std::uint32_t y = 0; y < uh; ++y) {
        for (std::uint32_t x = 0; x < uw; ++x, dst += ch) {
            // Upright (x, y) in stored coordinates: swapped, then counted from the far end.
            std::uint32_t sx = m.swap ? y : x, sy = m.swap ? x : y;
            if (m.flipX) sx = w - 1 - sx;
            if (m.flipY) sy = h - 1 - sy;
            std::memcpy(dst, samples.data() + (std::size_t(sy) * w + sx) * ch, ch * sizeof(T));
        }
    }
    samples.swap(out);
}

}  // namespace

int statedOrientation(const Image& img) {
    int o = exifOrientation(img);
    if (o == 0) o = img.orientation;
    if (o == 0)
        if (const std::size_t d = xmpOrientationDigit(img.xmpPacket); d != std::string::npos)
            o = img.xmpPacket[d] - '0';
    return o >= 1 && o <= 8 ? o : 1;
}

void turnUpright(Image& img) {
    const int o = statedOrientation(img);
    const Mapping& m = mappings[o];
    if (o != 1) {
        if (img.bits == 16)
            turn(img.samples16, img.width, img.height, img.channels, m);
        else
            turn(img.samples8, img.width, img.height, img.channels, m);
    }
    if (m.swap) {
        std::swap(img.width, img.height);
        std::swap(img.resolution.x, img.resolution.y);
        std::swap(img.pngPhysPerMetre[0], img.pngPhysPerMetre[1]);
    }
    // Stated as shown now, wherever it was stated.
    const ExifBlock exif(img.exif);
    std::uint16_t type = 0;
    if (const std::size_t at = exif.findValue(exif.firstDirectory(), orientationTag, &type))
        exif.setValue(img.exif, at, type, 1);
    if (m.swap) {
        std::uint16_t pointerType = 0, xType = 0, yType = 0;
        if (const std::size_t p = exif.findValue(exif.firstDirectory(), exifDirectoryTag, &pointerType)) {
            const std::uint32_t dir = exif.value(p, pointerType);
            const std::size_t x = exif.findValue(dir, pixelXTag, &xType), y = exif.findValue(dir, pixelYTag, &yType);
            if (x && y) {
                const std::uint32_t xv = exif.value(x, xType), yv = exif.value(y, yType);
                // A SHORT cannot take a LONG's value; then both stay as they were.
                if ((xType == 4 || yv <= 0xffff) && (yType == 4 || xv <= 0xffff)) {
                    exif.setValue(img.exif, x, xType, yv);
                    exif.setValue(img.exif, y, yType, xv);
                }
            }
        }
    }
    if (img.orientation) img.orientation = 1;
    if (const std::size_t d = xmpOrientationDigit(img.xmpPacket); d != std::string::npos) img.xmpPacket[d] = '1';
}

}  // namespace cli
