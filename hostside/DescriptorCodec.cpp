/*
 * Turns a list of descriptor entries into one flat block of bytes in a host handle, and back. Both
 * directions must agree on field order and widths, since the block carries no version or type
 * marks of its own.
 */
#include "hostside/DescriptorCodec.h"

#include <cstdint>
#include <cstring>

#include "hostside/HandleTable.h"

namespace hostside {

DescriptorEntry textEntry(ps::DescriptorKeyID key, std::string value) {
    return DescriptorEntry{key, ps::typeChar, std::move(value)};
}

// Handle contents: count, then per entry key, type, length and the characters (native
// byte order; only this host reads it).
ps::Handle encodeDescriptor(HandleTable& handles, const Descriptor& d) {
    std::vector<std::uint8_t> bytes;
    // Appends four bytes in memory order. An entry with a three-character value takes 12 + 3
    // bytes, so a descriptor holding just that one is 19 bytes long.
    auto put32 = [&](std::uint32_t v) {
        std::uint8_t b[4];
        std::memcpy(b, &v, 4);
        bytes.insert(bytes.end(), b, b + 4);
    };
    put32(std::uint32_t(d.size()));
    for (const auto& e : d) {
        put32(e.key);
        put32(e.type);
        put32(std::uint32_t(e.value.size()));
        bytes.insert(bytes.end(), e.value.begin(), e.value.end());
    }
    ps::Handle h = handles.create(bytes.size());
    std::memcpy(HandleTable::data(h), bytes.data(), bytes.size());
    return h;
}

std::optional<Descriptor> decodeDescriptor(const HandleTable& handles, ps::Handle h) {
    // Ownership is checked before the handle is dereferenced.
    if (!handles.owns(h)) return std::nullopt;
    const auto* p = static_cast<const std::uint8_t*>(HandleTable::data(h));
    const std::size_t size = handles.size(h);
    std::size_t at = 0;
    auto get32 = [&](std::uint32_t& v) {
        // The cursor never passes the end, so this subtraction cannot wrap around.
        if (size - at < 4) return false;
        std::memcpy(&v, p + at, 4);
        at += 4;
        return true;
    };
    std::uint32_t count = 0;
    if (!get32(count)) return std::nullopt;
    Descriptor d;
    for (std::uint32_t i = 0; i < count; ++i) {
        DescriptorEntry e;
        std::uint32_t len = 0;
        // The length is checked against the bytes left before any character is copied.
        if (!get32(e.key) || !get32(e.type) || !get32(len) || size - at < len) return std::nullopt;
        e.value.assign(reinterpret_cast<const char*>(p + at), len);
        at += len;
        d.push_back(std::move(e));
    }
    return d;
}

}  // namespace hostside
