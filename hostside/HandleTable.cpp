/*
 * Tracks which handles are live and how large each one is, with the memory itself coming from the
 * memory functions. Entries that leave during the table's life go through erase, which keeps the
 * followed handle and the observer in step.
 */
#include "hostside/HandleTable.h"

#include <new>

#include "hostside/HostMemory.h"
#include "hostside/SessionObserver.h"

namespace hostside {

HandleTable::~HandleTable() {
    // Frees the leftovers directly, without telling the observer.
    for (auto& [h, size] : sizes_) memory::release(h);
}

void HandleTable::erase(std::map<ps::Handle, std::size_t>::iterator it) {
    // Copied first, because erasing the entry invalidates the iterator and the observer still
    // needs the handle.
    const ps::Handle h = it->first;
    if (h == followed_) {
        followed_ = nullptr;
        followedGone_ = true;
    }
    sizes_.erase(it);
    notify(observer_, [h](SessionObserver& o) { o.handleReleased(h); });
}

ps::Handle HandleTable::create(std::size_t size) {
    ps::Handle h = memory::allocate(size);
    if (!h) throw std::bad_alloc();
    // An address still listed can only come back when the module freed that handle itself
    // (its fallback without a handle suite): forget the old one.
    if (auto it = sizes_.find(h); it != sizes_.end()) erase(it);
    // If the map cannot grow, the new block is released instead of leaking.
    try {
        sizes_[h] = size;
    } catch (...) {
        memory::release(h);
        throw;
    }
    notify(observer_, [h](SessionObserver& o) { o.handleCreated(h); });
    return h;
}

void HandleTable::dispose(ps::Handle h) {
    auto it = sizes_.find(h);
    if (it == sizes_.end()) return;
    erase(it);
    memory::release(h);
}

void HandleTable::forget(ps::Handle h) {
    if (auto it = sizes_.find(h); it != sizes_.end()) erase(it);
}

ps::OSErr HandleTable::resize(ps::Handle h, std::size_t size) {
    auto it = sizes_.find(h);
    if (it == sizes_.end()) return ps::nilHandleErr;
    // The recorded size changes only after the memory did.
    if (!memory::resize(h, it->second, size)) return ps::memFullErr;
    it->second = size;
    return ps::noErr;
}

std::size_t HandleTable::size(ps::Handle h) const {
    auto it = sizes_.find(h);
    return it == sizes_.end() ? 0 : it->second;
}

}  // namespace hostside
