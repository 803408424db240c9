#include "cli/Metadata.h"

#include <exiv2/exiv2.hpp>

#include "cli/Codecs.h"
#include "cli/ReaderLimits.h"

#include <algorithm>
#include <cstring>
#include <set>

namespace cli {

namespace {

// Tags that describe how a TIFF stores its pixels, and blocks carried on their own (XMP, IPTC,
// ICC, Photoshop resources): they belong to the file they came from, not into the EXIF of
// another.
bool isStorageTag(const Exiv2::Exifdatum& d) {
    if (d.groupName() != "Image") return false;
    static const std::set<std::uint16_t> tags = {
        0x00fe, 0x00ff, 0x0100, 0x0101, 0x0102, 0x0103, 0x0106, 0x0107, 0x0108, 0x0109, 0x010a, 0x0111, 0x0115, 0x0116,
        0x0117, 0x0118, 0x0119, 0x011c, 0x0122, 0x0123, 0x0124, 0x0125, 0x0140, 0x0142, 0x0143, 0x0144, 0x0145, 0x0147,
        0x014a, 0x0152, 0x0153, 0x0154, 0x0155, 0x0156, 0x013d, 0x0200, 0x0201, 0x0202, 0x0203, 0x0205, 0x0206, 0x0207,
        0x0208, 0x0209, 0x0211, 0x0212, 0x0213, 0x0214, 0x02bc, 0x83bb, 0x8649, 0x8773, 0x935c};
    return tags.count(d.tag()) != 0;
}

// A maker's note is a block of the maker's own layout, often with offsets into the file it
// came from. Exiv2 takes it apart and writes it back intact into JPEG and PNG EXIF blocks,
// whose bytes the writers keep, but not among a TIFF's own directories, where its tags came
// out lost or changed: there it is left out, and the note says so.
bool isMakerNote(const Exiv2::Exifdatum& d) {
    return d.groupName() == "MakerNote" || Exiv2::ExifTags::isMakerGroup(d.groupName()) ||
           d.key() == "Exif.Photo.MakerNote";
}

std::unique_ptr<Exiv2::Image> openQuietly(const std::string& path) {
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    auto image = Exiv2::ImageFactory::open(path);
    if (image.get()) image->readMetadata();
    return std::unique_ptr<Exiv2::Image>(image.release());
}

}  // namespace

// Exiv2 checks every size a file declares against the file before it allocates; a block
// that fits the file but not the bound of one metadata block is refused here.
void checkBound(const char* what, std::uint64_t bytes) {
    if (bytes > maxMetadataBlockBytes) throw ImageError(blockTooLarge(what, bytes));
}

bool hasMakerNote(const std::vector<std::uint8_t>& block) {
    if (block.empty()) return false;
    Exiv2::ExifData exif;
    try {
        Exiv2::ExifParser::decode(exif, block.data(), std::uint32_t(block.size()));
    } catch (const std::exception&) {
        return false;
    }
    return exif.findKey(Exiv2::ExifKey("Exif.Photo.MakerNote")) != exif.end() ||
           std::any_of(exif.begin(), exif.end(), isMakerNote);
}

// A camera's JPEG states its resolution in EXIF only (no JFIF segment). EXIF's resolution
// counts where the file states none of its own, or only an aspect ratio (JFIF's unit 0), and
// over a PNG's pHYs when that is EXIF's per-inch figure converted to metres and rounded:
// then inches are what the photographer set.
void resolutionFromExif(Image& img) {
    if (img.exif.empty()) return;
    Exiv2::ExifData exif;
    try {
        Exiv2::ExifParser::decode(exif, img.exif.data(), std::uint32_t(img.exif.size()));
    } catch (const std::exception&) {
        return;
    }
    const auto x = exif.findKey(Exiv2::ExifKey("Exif.Image.XResolution"));
    const auto y = exif.findKey(Exiv2::ExifKey("Exif.Image.YResolution"));
    if (x == exif.end() || y == exif.end() || x->count() == 0 || y->count() == 0) return;
    const auto unitTag = exif.findKey(Exiv2::ExifKey("Exif.Image.ResolutionUnit"));
    const long unit = unitTag != exif.end() && unitTag->count() ? unitTag->toLong() : 2;  // EXIF's default: inches
    const Exiv2::Rational xr = x->toRational(), yr = y->toRational();
    if (unit < 1 || unit > 3 || xr.first <= 0 || xr.second <= 0 || yr.first <= 0 || yr.second <= 0) return;
    const Resolution stated{int(unit), double(xr.first) / xr.second, double(yr.first) / yr.second};
    const auto perMetre = [&](double v) {
        return std::uint32_t(v * (unit == 2 ? 10000.0 / 254.0 : unit == 3 ? 100.0 : 1.0) + 0.5);
    };
    const bool sameAsPhys = img.pngPhysPerMetre[2] == 1 && unit != 1 && img.pngPhysPerMetre[0] == perMetre(stated.x) &&
                            img.pngPhysPerMetre[1] == perMetre(stated.y);
    if (!img.resolution.known() || img.resolution.unit == 1 || sameAsPhys) img.resolution = stated;
    img.resolutionInExif =
        img.resolution.unit == stated.unit && img.resolution.x == stated.x && img.resolution.y == stated.y;
}

void gatherMetadata(const std::string& inputPath, Image& img) {
    // PPM and PAM hold no metadata, and Exiv2 knows neither: there is nothing it could read,
    // so nothing to note as unread either.
    if (isNetpbm(img.hints.format)) return;
    try {
        auto image = openQuietly(inputPath);
        if (!image) return;
        checkBound("the XMP packet", image->xmpPacket().size());
        // EXIF: a JPEG's or PNG's own block stays byte for byte; a TIFF's tags (its first
        // directory is the EXIF one) become a block without the storage tags.
        if (img.exif.empty() && !image->exifData().empty()) {
            Exiv2::ExifData exif = image->exifData();
            for (auto it = exif.begin(); it != exif.end();) it = isStorageTag(*it) ? exif.erase(it) : std::next(it);
            if (!exif.empty()) {
                Exiv2::Blob blob;
                Exiv2::ExifParser::encode(
                    blob, image->byteOrder() == Exiv2::bigEndian ? Exiv2::bigEndian : Exiv2::littleEndian, exif);
                checkBound("the EXIF block", blob.size());
                img.exif.assign(blob.begin(), blob.end());
            }
        }
        if (!image->xmpPacket().empty()) {
            img.xmpPacket = image->xmpPacket();
        } else if (!image->xmpData().empty()) {
            std::string packet;
            if (Exiv2::XmpParser::encode(packet, image->xmpData(), Exiv2::XmpParser::useCompactFormat) == 0)
                img.xmpPacket = packet;
        }
        if (!image->iptcData().empty()) {
            Exiv2::DataBuf iim = Exiv2::IptcParser::encode(image->iptcData());
            checkBound("the IPTC block", std::uint64_t(iim.size_));
            img.iptc.assign(iim.pData_, iim.pData_ + iim.size_);
        }
    } catch (const ImageError&) {
        throw;
    } catch (const std::exception& e) {
        // Damaged metadata is not worth refusing a photo for: what the codec read stays,
        // and the note says what could not be read.
        img.metadataUnread = e.what();
    }
    resolutionFromExif(img);
    img.exifHasMakerNote = hasMakerNote(img.exif);
    // Exiv2 gives up on compressed PNG text that expands beyond 128 KB; the PNG reader has
    // the packet itself.
    if (img.xmpPacket.empty())
        for (const TextChunk& t : img.text)
            if (t.key == "XML:com.adobe.xmp") img.xmpPacket = t.text;
}

void addTiffMetadata(const std::string& path, const Image& img) {
    if (img.exif.empty() && img.xmpPacket.empty() && img.iptc.empty()) return;
    try {
        auto image = openQuietly(path);
        if (!image) throw ImageError("cannot add metadata to the TIFF");
        if (!img.exif.empty()) {
            Exiv2::ExifData exif;
            Exiv2::ExifParser::decode(exif, img.exif.data(), std::uint32_t(img.exif.size()));
            Exiv2::ExifData& target = image->exifData();
            for (const auto& d : exif) {
                if (isStorageTag(d) || d.groupName() == "Thumbnail" || isMakerNote(d)) continue;
                target[d.key()] = d.value();
            }
        }
        if (!img.xmpPacket.empty()) {
            image->setXmpPacket(img.xmpPacket);
            image->writeXmpFromPacket(true);
        }
        if (!img.iptc.empty()) {
            Exiv2::IptcData iptc;
            if (Exiv2::IptcParser::decode(iptc, img.iptc.data(), std::uint32_t(img.iptc.size())) == 0)
                image->setIptcData(iptc);
        }
        image->writeMetadata();
    } catch (const Exiv2::AnyError& e) {
        throw ImageError(std::string("cannot add metadata to the TIFF: ") + e.what());
    }
}

}  // namespace cli
