/*
 * Each handle is two heap allocations, a master pointer and its block, so resizing can move the
 * block while the handle stays valid.
 */
#include "hostside/HostMemory.h"

#include <cstdlib>
#include <cstring>

namespace hostside::memory {

ps::Handle allocate(std::size_t size) {
    // calloc(0) may answer null, which would read as out of memory.
    void* block = std::calloc(size ? size : 1, 1);
    if (!block) return nullptr;
    auto* master = static_cast<void**>(std::malloc(sizeof(void*)));
    if (!master) {
        std::free(block);
        return nullptr;
    }
    *master = block;
    return master;
}

void release(ps::Handle h) {
    if (!h) return;
    auto* master = static_cast<void**>(h);
    std::free(*master);
    std::free(master);
}

bool resize(ps::Handle h, std::size_t oldSize, std::size_t size) {
    auto* master = static_cast<void**>(h);
    void* block = std::calloc(size ? size : 1, 1);
    // The old block is still in place here, so a failed resize loses nothing.
    if (!block) return false;
    std::memcpy(block, *master, oldSize < size ? oldSize : size);
    std::free(*master);
    *master = block;
    return true;
}

}  // namespace hostside::memory
