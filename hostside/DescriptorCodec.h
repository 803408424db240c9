// Scripting descriptors as this host keeps them, and their codec to and from the handle a
// module is given (or gives back) in the descriptor parameters.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/HostApi.h"

namespace hostside {

class HandleTable;

// One value of a scripting descriptor. Values of every type are carried as text: 'TEXT'
// values as their characters, other types as the text a caller chose for them (their
// string read fails like it does in real hosts).
struct DescriptorEntry {
    ps::DescriptorKeyID key = 0;
    ps::DescType type = ps::typeChar;
    std::string value;

    bool operator==(const DescriptorEntry&) const = default;
};
using Descriptor = std::vector<DescriptorEntry>;

// A 'TEXT' entry.
DescriptorEntry textEntry(ps::DescriptorKeyID key, std::string value);

// A new handle of `handles` holding `d`; throws std::bad_alloc when out of memory.
ps::Handle encodeDescriptor(HandleTable& handles, const Descriptor& d);
// The descriptor a handle of `handles` holds; nullopt when the handle is not one of them
// or its bytes are not a whole descriptor.
std::optional<Descriptor> decodeDescriptor(const HandleTable& handles, ps::Handle h);

}  // namespace hostside
