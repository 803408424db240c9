// Handle memory of our host: a handle is the address of a master pointer to a block, as
// the API defines. On Windows both are global memory objects, so a module without a
// handle suite can free them the way it does (GlobalHandle, GlobalUnlock, GlobalFree);
// on POSIX they are plain heap blocks that only the host frees.
#pragma once

#include <cstddef>

#include "host/HostApi.h"

namespace hostside::memory {

// A zeroed block of `size` bytes behind a new master pointer; nullptr when out of memory.
ps::Handle allocate(std::size_t size);
// Frees the block and the master pointer.
void release(ps::Handle h);
// Replaces the block by one of `size` bytes keeping the common prefix; false when out of memory.
bool resize(ps::Handle h, std::size_t oldSize, std::size_t size);

}  // namespace hostside::memory
