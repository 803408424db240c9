/*
 * Plays the host's side of the callback interface, so that a module can poll for abort, report
 * progress, use handles and read or write scripting descriptors. A session is made active with
 * enter before the module is called and released with leave; in between, the callbacks act on its
 * handle table, counters and observer. Reading decodes a descriptor handle into a token that
 * getKey steps through, with the value getters answering for the key given last. Writing gathers
 * entries in a token, and closing it encodes them into a new handle. Tokens are shared statics,
 * cleared by dropTokens.
 */
#include "hostside/HostCallbacks.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <vector>

#include "hostside/HostSession.h"

namespace hostside {

namespace {
// The session whose ENTRYPOINT call is running; the module's callbacks carry no user
// data, so this is how they find it. One session is active at a time per process.
HostSession* active = nullptr;

constexpr ps::DescType typeLong = ps::typeInteger;
constexpr ps::DescType typeDouble = ps::typeFloat;

// One open reader. The entries are a decoded copy, so reading does not depend on the descriptor
// handle staying alive.
struct ReadToken {
    Descriptor entries;
    std::size_t next = 0;
    std::optional<std::size_t> current;  // entry whose key getKeyProc gave last
    // The module's own array, not a copy: it must outlive the reader, because getKey writes into
    // it.
    ps::DescriptorKeyID* keyArray = nullptr;
    // The last failed value read; a later successful read does not clear it.
    ps::OSErr remembered = ps::noErr;
};

struct WriteToken {
    Descriptor entries;
};
}  // namespace

// The C callbacks handed to the module. Each finds the running session through `active`.
// A friend of HostSession: the callbacks are the session's own work, done on the module's
// call.
struct Callbacks {
    // Tokens live until they are closed or the start call ends.
    static inline std::vector<std::unique_ptr<ReadToken>> readTokens;
    // Held through unique_ptr so that a token's address, which is what the module holds, survives
    // growth of the vector.
    static inline std::vector<std::unique_ptr<WriteToken>> writeTokens;

    // Compares addresses without dereferencing the module's pointer, so a closed or unknown token
    // is simply not found.
    static ReadToken* findRead(ps::PIReadDescriptor t) {
        for (auto& p : readTokens)
            if (p.get() == t) return p.get();
        return nullptr;
    }
    static WriteToken* findWrite(ps::PIWriteDescriptor t) {
        for (auto& p : writeTokens)
            if (p.get() == t) return p.get();
        return nullptr;
    }

    // ---- record callbacks ----
    static ps::Boolean PS_CALL abortProc() {
        if (!active) return 0;
        HostSession& s = *active;
        // Counted before the limit is tested: with a limit of 3, polls one and two answer 0 and
        // the third and later ones answer 1. A limit of 0 turns this off.
        ++s.abortPolls_;
        notify(s.observer_, [](SessionObserver& o) { o.abortPolled(); });
        if (HostSession::abortRequested()) return 1;
        return (s.abortAfterPolls_ > 0 && s.abortPolls_ >= s.abortAfterPolls_) ? 1 : 0;
    }
    static void PS_CALL progressProc(ps::int32 done, ps::int32 total) {
        if (!active) return;
        notify(active->observer_, [&](SessionObserver& o) { o.progressReported(done, total); });
        if (active->progressListener_) active->progressListener_(done, total);
    }
    static ps::OSErr PS_CALL advanceState() {
        if (!active) return ps::paramErr;
        // Running out of memory is turned into an error code here, so that exception does not
        // travel through the module's C call.
        try {
            active->serveRectangles();
        } catch (const std::bad_alloc&) {
            return ps::memFullErr;
        }
        return ps::noErr;
    }

    // ---- handle suite ----
    static ps::Handle PS_CALL newProc(ps::int32 size) {
        // A negative size would become a huge unsigned one, so it is refused before the
        // conversion.
        if (!active || size < 0) return nullptr;
        try {
            return active->handles_.create(std::size_t(size));
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
    }
    static void PS_CALL disposeProc(ps::Handle h) {
        if (active) active->handles_.dispose(h);
    }
    static ps::int32 PS_CALL getSizeProc(ps::Handle h) { return active ? ps::int32(active->handles_.size(h)) : 0; }
    static ps::OSErr PS_CALL setSizeProc(ps::Handle h, ps::int32 size) {
        if (!active || size < 0) return ps::paramErr;
        return active->handles_.resize(h, std::size_t(size));
    }
    // Locking just answers the block's address; no lock count is kept, which is why unlocking has
    // nothing to do.
    static ps::Ptr PS_CALL lockProc(ps::Handle h, ps::Boolean) { return static_cast<ps::Ptr>(HandleTable::data(h)); }
    static void PS_CALL unlockProc(ps::Handle) {}
    static void PS_CALL recoverSpaceProc(ps::int32) {}

    // ---- read suite ----
    static ps::PIReadDescriptor PS_CALL openRead(ps::PIDescriptorHandle d, ps::DescriptorKeyID* keys) {
        if (!active) return nullptr;
        // The observer hears of the attempt even when there is no descriptor, in which case no
        // reader is opened.
        notify(active->observer_, [&](SessionObserver& o) { o.readerOpened(keys, d == nullptr); });
        if (!d) return nullptr;
        try {
            // Fails for a handle that is not in the session's table or whose bytes are cut short.
            auto entries = decodeDescriptor(active->handles_, d);
            if (!entries) return nullptr;
            auto token = std::make_unique<ReadToken>();
            token->entries = std::move(*entries);
            token->keyArray = keys;
            readTokens.push_back(std::move(token));
            return readTokens.back().get();
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
    }
    static ps::OSErr PS_CALL closeRead(ps::PIReadDescriptor t) {
        ReadToken* token = findRead(t);
        if (!active || !token) return ps::paramErr;
        // Taken out before the token is destroyed below; the observer also has to be told first,
        // since it is given the token's key array.
        const ps::OSErr result = token->remembered;
        notify(active->observer_, [&](SessionObserver& o) { o.readerClosed(token->keyArray, result); });
        std::erase_if(readTokens, [&](auto& p) { return p.get() == token; });
        return result;
    }
    // Every stored key in stored order, not just the requested ones; a key the module
    // asked for is marked 'null' in its array, as real hosts do.
    static ps::Boolean PS_CALL getKey(ps::PIReadDescriptor t, ps::DescriptorKeyID* key, ps::DescType* type,
                                      ps::int32* flags) {
        ReadToken* token = findRead(t);
        // Answering 0 ends the module's reading loop, both after the last entry and for an unknown
        // token.
        if (!active || !token || token->next >= token->entries.size()) return 0;
        const DescriptorEntry& e = token->entries[token->next];
        // The value getters use the index just returned while next moves on: after the first call
        // current is 0 and next is 1.
        token->current = token->next++;
        if (key) *key = e.key;
        if (type) *type = e.type;
        if (flags) *flags = 0;
        // The list ends at a zero code, and a reader opened without a list skips the marking.
        for (ps::DescriptorKeyID* k = token->keyArray; k && *k; ++k)
            if (*k == e.key) *k = ps::typeNull;
        notify(active->observer_, [&](SessionObserver& o) { o.keyReturned(e.key); });
        return 1;
    }
    // Null until getKey has returned a first key, so a value read before that fails.
    static const DescriptorEntry* currentEntry(ReadToken* token) {
        if (!token || !token->current) return nullptr;
        return &token->entries[*token->current];
    }
    // A value that is not 'TEXT' cannot be read as a string: paramErr, remembered so that
    // closing the reader answers it too.
    static ps::OSErr PS_CALL getString(ps::PIReadDescriptor t, ps::Str255* dest) {
        ReadToken* token = findRead(t);
        const DescriptorEntry* e = currentEntry(token);
        if (!active || !e || !dest || e->type != ps::typeChar) {
            if (token) token->remembered = ps::paramErr;
            return ps::paramErr;
        }
        // A Pascal string has one length byte, so longer values are cut: 300 characters arrive as
        // the first 255.
        std::size_t n = std::min<std::size_t>(e->value.size(), 255);
        (*dest)[0] = static_cast<unsigned char>(n);
        std::memcpy(&(*dest)[1], e->value.data(), n);
        notify(active->observer_, [&](SessionObserver& o) { o.stringRead(e->key); });
        return ps::noErr;
    }
    static ps::OSErr PS_CALL getInteger(ps::PIReadDescriptor t, ps::int32* out) {
        ReadToken* token = findRead(t);
        const DescriptorEntry* e = currentEntry(token);
        // The stored type must match exactly; a number kept as text is not converted, and the
        // failure is remembered as in getString.
        if (!e || !out || e->type != typeLong) {
            if (token) token->remembered = ps::paramErr;
            return ps::paramErr;
        }
        *out = ps::int32(std::strtol(e->value.c_str(), nullptr, 10));
        return ps::noErr;
    }
    static ps::OSErr PS_CALL getFloat(ps::PIReadDescriptor t, double* out) {
        ReadToken* token = findRead(t);
        const DescriptorEntry* e = currentEntry(token);
        if (!e || !out || e->type != typeDouble) {
            if (token) token->remembered = ps::paramErr;
            return ps::paramErr;
        }
        *out = std::strtod(e->value.c_str(), nullptr);
        return ps::noErr;
    }
    // Slots this host offers but does not implement: present so that the suites are
    // complete; they take no arguments in cdecl terms, so a call cannot damage the stack.
    static void PS_CALL unsupported() {}

    // ---- write suite ----
    static ps::PIWriteDescriptor PS_CALL openWrite() {
        if (!active) return nullptr;
        try {
            writeTokens.push_back(std::make_unique<WriteToken>());
            return writeTokens.back().get();
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
    }
    static ps::OSErr PS_CALL closeWrite(ps::PIWriteDescriptor t, ps::PIDescriptorHandle* out) {
        WriteToken* token = findWrite(t);
        if (!active || !token) return ps::paramErr;
        ps::OSErr err = ps::noErr;
        ps::Handle h = nullptr;
        // When encoding runs out of memory the caller receives a null handle and memFullErr, and
        // the token is closed all the same.
        try {
            h = encodeDescriptor(active->handles_, token->entries);
        } catch (const std::bad_alloc&) {
            err = ps::memFullErr;
        }
        // The new handle is listed in the session's table, which frees it at the end if nobody
        // disposed of it earlier.
        if (out) *out = h;
        std::erase_if(writeTokens, [&](auto& p) { return p.get() == token; });
        return err;
    }
    static ps::OSErr put(ps::PIWriteDescriptor t, ps::DescriptorKeyID key, ps::DescType type, const char* chars,
                         std::size_t n) {
        WriteToken* token = findWrite(t);
        if (!token) return ps::paramErr;
        try {
            // Copied by length, not up to a terminator. Writing the same key twice adds two
            // entries, kept in the order written.
            token->entries.push_back({key, type, std::string(chars, n)});
        } catch (const std::bad_alloc&) {
            return ps::memFullErr;
        }
        return ps::noErr;
    }
    static ps::OSErr PS_CALL putString(ps::PIWriteDescriptor t, ps::DescriptorKeyID key, const unsigned char* s) {
        if (!s) return ps::paramErr;
        // The first byte gives the length and the characters follow it; no terminating zero is
        // needed.
        return put(t, key, ps::typeChar, reinterpret_cast<const char*>(s + 1), s[0]);
    }
    static ps::OSErr PS_CALL putInteger(ps::PIWriteDescriptor t, ps::DescriptorKeyID key, ps::int32 v) {
        char text[16];
        // The longest value, -2147483648, takes 11 characters and fits with its terminator.
        const int n = std::snprintf(text, sizeof text, "%ld", long(v));
        return put(t, key, typeLong, text, std::size_t(n));
    }
    static ps::OSErr PS_CALL putFloat(ps::PIWriteDescriptor t, ps::DescriptorKeyID key, const double* v) {
        if (!v) return ps::paramErr;
        char text[64];
        const int n = std::snprintf(text, sizeof text, "%0.8f", *v);
        // snprintf answers the length it wanted, not what it stored. 0.5 gives "0.50000000", 10
        // characters, but 1e60 wants 70 and is held to the 63 in the buffer.
        return put(t, key, typeDouble, text, std::min(std::size_t(n), sizeof text - 1));
    }

    // Fills the suites by position, so the order here must follow the member order of the
    // structures. The slots given g are not implemented but stay non-null, because a module may
    // refuse a read suite with gaps, as descriptorProcsAvailable does.
    static void install(HostSession& s) {
        auto g = reinterpret_cast<ps::GenericProc>(&unsupported);
        s.handleProcs_ = {ps::kCurrentHandleProcsVersion,
                          ps::kCurrentHandleProcsCount,
                          &newProc,
                          &disposeProc,
                          &getSizeProc,
                          &setSizeProc,
                          &lockProc,
                          &unlockProc,
                          &recoverSpaceProc,
                          &disposeProc};
        s.readProcs_ = {ps::kCurrentReadDescriptorProcsVersion,
                        ps::kCurrentReadDescriptorProcsCount,
                        &openRead,
                        &closeRead,
                        &getKey,
                        &getInteger,
                        &getFloat,
                        g,
                        g,
                        g,
                        g,
                        g,
                        g,
                        g,
                        g,
                        g,
                        &getString,
                        g,
                        g,
                        g};
        s.writeProcs_ = {ps::kCurrentWriteDescriptorProcsVersion,
                         ps::kCurrentWriteDescriptorProcsCount,
                         &openWrite,
                         &closeWrite,
                         &putInteger,
                         &putFloat,
                         g,
                         g,
                         g,
                         g,
                         g,
                         g,
                         g,
                         g,
                         g,
                         &putString,
                         g,
                         g};
        ps::FilterRecord& r = *s.record_;
        r.abortProc = &abortProc;
        r.progressProc = &progressProc;
        r.advanceState = &advanceState;
    }
};

namespace callbacks {

void install(HostSession& s) { Callbacks::install(s); }

void enter(HostSession& s) {
    // Entering the same session again is allowed; a different one is refused, since callbacks
    // could not tell the two apart.
    if (active && active != &s) throw std::logic_error("another host session is running");
    active = &s;
}

void leave(HostSession& s) {
    // Leaving a session that is not the active one changes nothing.
    if (active == &s) active = nullptr;
}

// Frees readers and writers the module left open. Their pointers are no longer found afterwards,
// so using one answers an error or null result.
void dropTokens() {
    Callbacks::readTokens.clear();
    Callbacks::writeTokens.clear();
}

}  // namespace callbacks
}  // namespace hostside
