// What a host session tells whoever watches it run: the callbacks the module made and what
// became of the handles it was lent. The session itself keeps none of this; tests attach a
// recorder. Every notification has an empty default, so an observer takes only what it
// needs. Notifications come from inside the module's callbacks: an observer must not throw
// (notify() swallows a throw, and the callback answers as if nobody watched).
#pragma once

#include "host/HostApi.h"

namespace hostside {

class SessionObserver {
public:
    virtual ~SessionObserver() = default;

    // A start call begins (a new run).
    virtual void startBegins() {}

    // ---- record callbacks ----
    virtual void abortPolled() {}
    virtual void progressReported(ps::int32 /*done*/, ps::int32 /*total*/) {}
    // The host serves the rectangles the record asks for: at the module's advanceState,
    // and when the run sequence continues a module that left a rectangle requested.
    virtual void rectanglesServed(const ps::Rect& /*in*/, const ps::Rect& /*out*/) {}

    // ---- handles ----
    // One of the host's handles was made (by the module through the suite, or by the host
    // for a descriptor) or left the host's table (disposed, or freed by the module itself).
    virtual void handleCreated(ps::Handle) {}
    virtual void handleReleased(ps::Handle) {}
    // The replayed descriptor's handle was let go during the start call.
    virtual void replayDescriptorDisposed() {}

    // ---- read suite ----
    // The module opened a reader; `keys` is its array as given (ends with 0; may be null).
    virtual void readerOpened(const ps::DescriptorKeyID* /*keys*/, bool /*nullDescriptor*/) {}
    virtual void keyReturned(ps::DescriptorKeyID) {}
    virtual void stringRead(ps::DescriptorKeyID) {}
    // The module closed its reader; `keys` is its array as it left it, `result` what the
    // close answers.
    virtual void readerClosed(const ps::DescriptorKeyID* /*keys*/, ps::OSErr /*result*/) {}
};

// Tells `observer` (may be null) what `tell` says; a throw from the observer goes no
// further, since it would cross the module's frames.
template <class Tell>
void notify(SessionObserver* observer, Tell&& tell) noexcept {
    if (!observer) return;
    try {
        tell(*observer);
    } catch (...) {
    }
}

}  // namespace hostside
