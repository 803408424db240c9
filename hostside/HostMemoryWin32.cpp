#include "hostside/HostMemory.h"

#include <windows.h>

#include <cstring>

namespace hostside::memory {

namespace {
// The block is a locked moveable object, the master pointer a fixed one: GlobalHandle
// finds either from its address, which is how a module without a handle suite frees them.
void freeObjectAt(void* p) {
    if (!p) return;
    HGLOBAL object = GlobalHandle(p);
    if (!object) return;
    GlobalUnlock(object);
    GlobalFree(object);
}

void* newBlock(std::size_t size) {
    HGLOBAL object = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size ? size : 1);
    if (!object) return nullptr;
    void* p = GlobalLock(object);
    if (!p) GlobalFree(object);
    return p;
}
}  // namespace

ps::Handle allocate(std::size_t size) {
    void* block = newBlock(size);
    if (!block) return nullptr;
    auto* master = static_cast<void**>(GlobalAlloc(GMEM_FIXED, sizeof(void*)));
    if (!master) {
        freeObjectAt(block);
        return nullptr;
    }
    *master = block;
    return master;
}

void release(ps::Handle h) {
    if (!h) return;
    freeObjectAt(*static_cast<void**>(h));
    freeObjectAt(h);
}

bool resize(ps::Handle h, std::size_t oldSize, std::size_t size) {
    auto* master = static_cast<void**>(h);
    void* block = newBlock(size);
    if (!block) return false;
    std::memcpy(block, *master, oldSize < size ? oldSize : size);
    freeObjectAt(*master);
    *master = block;
    return true;
}

}  // namespace hostside::memory
