// A small host side of the scripting suites for in-process tests: descriptors are lists of
// (key, text) entries, handles are their addresses, and every call is recorded.
#pragma once

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/HostApi.h"

namespace fake {

// Stands in for the host by filling the procedure tables with static functions that work on
// in-memory lists. In a replay, openRead records the offered keys and returns a cursor, getKey
// shows the entry under it, getString takes that entry and moves on, and closeRead reports a
// remembered error. In a recording, openWrite creates an empty list, putString appends to it and
// closeWrite hands it out as the handle. The static functions reach the host through current(), so
// only one host may exist at a time. Descriptors and cursors live as long as the host.
struct Entry {
    ps::DescriptorKeyID key = 0;
    std::string value;
    bool readable = true;  // false: getString fails with paramErr, as hosts do for non-text
};

// Entries keep the order in which they were listed or written, and a repeated key is kept twice.
struct Descriptor {
    std::vector<Entry> entries;
};

class DescriptorHost {
public:
    ps::ReadDescriptorProcs read{};
    ps::WriteDescriptorProcs write{};
    ps::HandleProcs handles{};
    ps::PIDescriptorParameters params{};

    std::vector<ps::DescriptorKeyID> keysOffered;  // the key array as the module passed it
    std::vector<ps::Handle> disposed;
    ps::OSErr closeReadAnswer = ps::noErr;  // answered by closeRead when no error was remembered
    bool refuseWrite = false;
    int readsOpened = 0, writesOpened = 0;

    DescriptorHost() {
        current() = this;
        read.readDescriptorProcsVersion = 0;
        read.numReadDescriptorProcs = 18;
        read.openReadDescriptorProc = &openRead;
        read.closeReadDescriptorProc = &closeRead;
        read.getKeyProc = &getKey;
        // Numbers cannot be read here, and a failed call does not move the cursor: getKey would
        // show the same entry again until getString takes it.
        read.getIntegerProc = [](ps::PIReadDescriptor, ps::int32*) -> ps::OSErr { return ps::paramErr; };
        read.getFloatProc = [](ps::PIReadDescriptor, double*) -> ps::OSErr { return ps::paramErr; };
        // The remaining read slots get a function that does nothing, so all 18 are non-null. It
        // takes no arguments and returns nothing, so it is a placeholder and gives no usable
        // answer.
        ps::GenericProc unused = &unusedProc;
        for (ps::GenericProc* slot :
             {&read.getUnitFloatProc, &read.getBooleanProc, &read.getTextProc, &read.getAliasProc,
              &read.getEnumeratedProc, &read.getClassProc, &read.getSimpleReferenceProc, &read.getObjectProc,
              &read.getCountProc, &read.getPinnedIntegerProc, &read.getPinnedFloatProc, &read.getPinnedUnitFloatProc})
            *slot = unused;
        read.getStringProc = &getString;

        write.writeDescriptorProcsVersion = 0;
        write.numWriteDescriptorProcs = 16;
        write.openWriteDescriptorProc = &openWrite;
        write.closeWriteDescriptorProc = &closeWrite;
        // The write slots not set here stay null from the {} initialisation.
        write.putStringProc = &putString;

        handles.handleProcsVersion = 1;
        handles.numHandleProcs = 8;
        handles.newProc = [](ps::int32) -> ps::Handle { return nullptr; };
        handles.disposeProc = &dispose;
        handles.getSizeProc = [](ps::Handle) -> ps::int32 { return 0; };
        handles.setSizeProc = [](ps::Handle, ps::int32) -> ps::OSErr { return ps::noErr; };

        params.descriptorParametersVersion = 0;
        params.playInfo = ps::plugInDialogDisplay;
        params.recordInfo = ps::plugInDialogOptional;
        params.readDescriptorProcs = &read;
        params.writeDescriptorProcs = &write;
    }
    ~DescriptorHost() { current() = nullptr; }
    // A copy would carry params that still point at the first host's tables, and current() would
    // not know it.
    DescriptorHost(const DescriptorHost&) = delete;
    DescriptorHost& operator=(const DescriptorHost&) = delete;

    // Each descriptor is allocated on its own, so its address, which is the handle, stays valid
    // while the vector grows.
    ps::Handle makeDescriptor(std::vector<Entry> entries) {
        descriptors_.push_back(std::make_unique<Descriptor>(Descriptor{std::move(entries)}));
        return descriptors_.back().get();
    }
    // Replay this descriptor with the given playInfo.
    void replay(std::vector<Entry> entries, ps::int16 playInfo) {
        params.descriptor = makeDescriptor(std::move(entries));
        params.playInfo = playInfo;
    }
    static const Descriptor* descriptorOf(ps::Handle h) { return static_cast<const Descriptor*>(h); }

private:
    // The cursor of one opened descriptor; error is set by a failed getString and never reset, so
    // later successes do not hide it.
    struct Reader {
        const Descriptor* d;
        std::size_t next = 0;
        ps::OSErr error = ps::noErr;
    };
    std::vector<std::unique_ptr<Descriptor>> descriptors_;
    std::vector<std::unique_ptr<Reader>> readers_;

    static DescriptorHost*& current() {
        static DescriptorHost* host = nullptr;
        return host;
    }
    static void PS_CALL unusedProc() {}

    static ps::PIReadDescriptor PS_CALL openRead(ps::PIDescriptorHandle d, ps::DescriptorKeyID* keys) {
        DescriptorHost& h = *current();
        ++h.readsOpened;
        h.keysOffered.clear();
        // The keys are copied before the marking below overwrites them. With A and B offered and B
        // in the descriptor, keysOffered holds A, B, 0 while the caller's array becomes A,
        // typeNull, 0.
        for (ps::DescriptorKeyID* k = keys; *k; ++k) h.keysOffered.push_back(*k);
        h.keysOffered.push_back(0);
        // Without a descriptor there is nothing to replay, but the attempt is already counted and
        // its keys recorded.
        if (!d) return nullptr;
        // Real hosts mark every key they find in the caller's array.
        for (const Entry& e : descriptorOf(d)->entries)
            for (ps::DescriptorKeyID* k = keys; *k; ++k)
                if (*k == e.key) *k = ps::typeNull;
        h.readers_.push_back(std::make_unique<Reader>(Reader{descriptorOf(d)}));
        return h.readers_.back().get();
    }
    static ps::OSErr PS_CALL closeRead(ps::PIReadDescriptor t) {
        const Reader& r = *static_cast<Reader*>(t);
        return r.error != ps::noErr ? r.error : current()->closeReadAnswer;
    }
    // Only looks at the entry, so calling it twice gives the same key; 0 means the end of the
    // list.
    static ps::Boolean PS_CALL getKey(ps::PIReadDescriptor t, ps::DescriptorKeyID* key, ps::DescType* type,
                                      ps::int32* flags) {
        Reader& r = *static_cast<Reader*>(t);
        if (r.next >= r.d->entries.size()) return 0;
        const Entry& e = r.d->entries[r.next];
        *key = e.key;
        *type = e.readable ? ps::typeChar : ps::typeInteger;
        *flags = 0;
        return 1;
    }
    static ps::OSErr PS_CALL getString(ps::PIReadDescriptor t, ps::Str255* dest) {
        Reader& r = *static_cast<Reader*>(t);
        // Moves on before the readable check, so a caller can continue past an entry that fails.
        // Call it only after getKey answered 1, as the index is not checked here.
        const Entry& e = r.d->entries[r.next++];
        if (!e.readable) return r.error = ps::paramErr;
        // The first byte of a Str255 holds the length, so 255 characters is the limit: a value of
        // 300 is cut to 255, and no terminator is written.
        const std::size_t n = e.value.size() > 255 ? 255 : e.value.size();
        (*dest)[0] = static_cast<unsigned char>(n);
        std::memcpy(*dest + 1, e.value.data(), n);
        return ps::noErr;
    }
    static ps::PIWriteDescriptor PS_CALL openWrite() {
        DescriptorHost& h = *current();
        // Refused attempts count as well.
        ++h.writesOpened;
        if (h.refuseWrite) return nullptr;
        h.descriptors_.push_back(std::make_unique<Descriptor>());
        return h.descriptors_.back().get();
    }
    // The text arrives with its length in the first byte and no need for a terminator: 2, 'a', 'b'
    // is stored as "ab".
    static ps::OSErr PS_CALL putString(ps::PIWriteDescriptor t, ps::DescriptorKeyID key, const unsigned char* s) {
        static_cast<Descriptor*>(t)->entries.push_back(
            Entry{key, std::string(reinterpret_cast<const char*>(s + 1), s[0]), true});
        return ps::noErr;
    }
    static ps::OSErr PS_CALL closeWrite(ps::PIWriteDescriptor t, ps::PIDescriptorHandle* out) {
        *out = t;
        return ps::noErr;
    }
    // Nothing is freed, so a test can still inspect a descriptor after its disposal, and a handle
    // disposed twice is listed twice.
    static void PS_CALL dispose(ps::Handle h) { current()->disposed.push_back(h); }
};

}  // namespace fake
