// The handles a session lent: one block of host memory per handle, with its size. What is
// still listed when the table goes is freed then.
#pragma once

#include <cstddef>
#include <map>

#include "host/HostApi.h"

namespace hostside {

class SessionObserver;

class HandleTable {
public:
    HandleTable() = default;
    ~HandleTable();
    HandleTable(const HandleTable&) = delete;
    HandleTable& operator=(const HandleTable&) = delete;

    // Told of every handle that joins or leaves the table; null: nobody.
    void setObserver(SessionObserver* observer) { observer_ = observer; }

    // A new zeroed handle of `size` bytes; throws std::bad_alloc when out of memory.
    ps::Handle create(std::size_t size);
    // Frees a handle of ours; anything else, or a second dispose, is ignored as a tolerant
    // host does.
    void dispose(ps::Handle h);
    // Drops a handle the module freed itself (its fallback without a handle suite on
    // Windows) without freeing it again.
    void forget(ps::Handle h);
    // noErr, nilHandleErr for a handle not ours, memFullErr (the handle is left as it was).
    ps::OSErr resize(ps::Handle h, std::size_t size);
    // 0 for a handle not ours.
    std::size_t size(ps::Handle h) const;
    bool owns(ps::Handle h) const { return sizes_.count(h) != 0; }
    static void* data(ps::Handle h) { return h ? *static_cast<void**>(h) : nullptr; }

    // Follows one handle (the replayed descriptor) until it leaves the table, however it
    // leaves: disposed, forgotten, or its address handed out again because the module
    // freed it itself. followed() is then null and followedGone() true.
    void follow(ps::Handle h) {
        followed_ = h;
        followedGone_ = false;
    }
    ps::Handle followed() const { return followed_; }
    bool followedGone() const { return followedGone_; }

private:
    void erase(std::map<ps::Handle, std::size_t>::iterator it);

    std::map<ps::Handle, std::size_t> sizes_;
    SessionObserver* observer_ = nullptr;
    ps::Handle followed_ = nullptr;
    bool followedGone_ = false;
};

}  // namespace hostside
