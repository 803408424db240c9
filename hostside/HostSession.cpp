#include "hostside/HostSession.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "hostside/HostMemory.h"

namespace hostside {

volatile std::sig_atomic_t HostSession::abortRequested_ = 0;

namespace {
// The session whose ENTRYPOINT call is running; the module's callbacks carry no user
// data, so this is how they find it. One session is active at a time per process.
HostSession* active = nullptr;

constexpr ps::DescType typeLong = ps::typeInteger;
constexpr ps::DescType typeDouble = ps::typeFloat;

bool emptyRect(const ps::Rect& r) { return r.bottom <= r.top || r.right <= r.left; }
}  // namespace

DescriptorEntry textEntry(ps::DescriptorKeyID key, std::string value) {
    return DescriptorEntry{key, ps::typeChar, std::move(value)};
}

std::string codeText(ps::uint32 code) {
    std::string s(4, ' ');
    for (int i = 0; i < 4; ++i) s[i] = char((code >> (24 - 8 * i)) & 0xFF);
    return s;
}

struct HostSession::ReadToken {
    Descriptor entries;
    std::size_t next = 0;
    std::optional<std::size_t> current;  // entry whose key getKeyProc gave last
    ps::DescriptorKeyID* keyArray = nullptr;
    ps::OSErr remembered = ps::noErr;
};

struct HostSession::WriteToken {
    Descriptor entries;
};

// The C callbacks handed to the module. Each finds the running session through `active`.
struct Callbacks {
    // Tokens live until they are closed or the start call ends.
    static inline std::vector<std::unique_ptr<HostSession::ReadToken>> readTokens;
    static inline std::vector<std::unique_ptr<HostSession::WriteToken>> writeTokens;

    static HostSession::ReadToken* findRead(ps::PIReadDescriptor t) {
        for (auto& p : readTokens)
            if (p.get() == t) return p.get();
        return nullptr;
    }
    static HostSession::WriteToken* findWrite(ps::PIWriteDescriptor t) {
        for (auto& p : writeTokens)
            if (p.get() == t) return p.get();
        return nullptr;
    }

    // ---- record callbacks ----
    static ps::Boolean PS_CALL abortProc() {
        if (!active) return 0;
        HostSession& s = *active;
        ++s.abortPolls_;
        if (HostSession::abortRequested()) return 1;
        return (s.abortAfterPolls_ > 0 && s.abortPolls_ >= s.abortAfterPolls_) ? 1 : 0;
    }
    static void PS_CALL progressProc(ps::int32 done, ps::int32 total) {
        if (!active) return;
        active->progress_.push_back({done, total});
        if (active->progressListener_) active->progressListener_(done, total);
    }
    static ps::OSErr PS_CALL advanceState() {
        if (!active) return ps::paramErr;
        try {
            active->serveRectangles();
        } catch (const std::bad_alloc&) {
            return ps::memFullErr;
        }
        return ps::noErr;
    }

    // ---- handle suite ----
    static ps::Handle PS_CALL newProc(ps::int32 size) {
        if (!active || size < 0) return nullptr;
        try {
            return active->newHandle(std::size_t(size));
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
    }
    static void PS_CALL disposeProc(ps::Handle h) {
        if (active) active->disposeHandle(h);
    }
    static ps::int32 PS_CALL getSizeProc(ps::Handle h) {
        return active ? ps::int32(active->handleSize(h)) : 0;
    }
    static ps::OSErr PS_CALL setSizeProc(ps::Handle h, ps::int32 size) {
        if (!active || size < 0) return ps::paramErr;
        auto it = active->handles_.find(h);
        if (it == active->handles_.end()) return ps::nilHandleErr;
        if (!memory::resize(h, it->second, std::size_t(size))) return ps::memFullErr;
        it->second = std::size_t(size);
        return ps::noErr;
    }
    static ps::Ptr PS_CALL lockProc(ps::Handle h, ps::Boolean) {
        return static_cast<ps::Ptr>(HostSession::handleData(h));
    }
    static void PS_CALL unlockProc(ps::Handle) {}
    static void PS_CALL recoverSpaceProc(ps::int32) {}

    // ---- read suite ----
    static ps::PIReadDescriptor PS_CALL openRead(ps::PIDescriptorHandle d, ps::DescriptorKeyID* keys) {
        if (!active) return nullptr;
        ReadLog& log = active->readLog_;
        ++log.opens;
        log.keysOffered.clear();
        for (ps::DescriptorKeyID* k = keys; k && *k; ++k) log.keysOffered.push_back(*k);
        if (!d) {
            log.openedNull = true;
            return nullptr;
        }
        auto entries = active->decodeDescriptor(d);
        if (!entries) return nullptr;
        auto token = std::make_unique<HostSession::ReadToken>();
        token->entries = std::move(*entries);
        token->keyArray = keys;
        readTokens.push_back(std::move(token));
        return readTokens.back().get();
    }
    static ps::OSErr PS_CALL closeRead(ps::PIReadDescriptor t) {
        HostSession::ReadToken* token = findRead(t);
        if (!active || !token) return ps::paramErr;
        ReadLog& log = active->readLog_;
        log.keysAfter.clear();
        for (ps::DescriptorKeyID* k = token->keyArray; k && *k; ++k) log.keysAfter.push_back(*k);
        ++log.closes;
        log.closeResult = token->remembered;
        std::erase_if(readTokens, [&](auto& p) { return p.get() == token; });
        return log.closeResult;
    }
    // Every stored key in stored order, not just the requested ones; a key the module
    // asked for is marked 'null' in its array, as real hosts do.
    static ps::Boolean PS_CALL getKey(ps::PIReadDescriptor t, ps::DescriptorKeyID* key, ps::DescType* type,
                                      ps::int32* flags) {
        HostSession::ReadToken* token = findRead(t);
        if (!active || !token || token->next >= token->entries.size()) return 0;
        const DescriptorEntry& e = token->entries[token->next];
        token->current = token->next++;
        if (key) *key = e.key;
        if (type) *type = e.type;
        if (flags) *flags = 0;
        for (ps::DescriptorKeyID* k = token->keyArray; k && *k; ++k)
            if (*k == e.key) *k = ps::typeNull;
        active->readLog_.keysReturned.push_back(e.key);
        return 1;
    }
    static const DescriptorEntry* currentEntry(HostSession::ReadToken* token) {
        if (!token || !token->current) return nullptr;
        return &token->entries[*token->current];
    }
    // A value that is not 'TEXT' cannot be read as a string: paramErr, remembered so that
    // closing the reader answers it too.
    static ps::OSErr PS_CALL getString(ps::PIReadDescriptor t, ps::Str255* dest) {
        HostSession::ReadToken* token = findRead(t);
        const DescriptorEntry* e = currentEntry(token);
        if (!active || !e || !dest || e->type != ps::typeChar) {
            if (token) token->remembered = ps::paramErr;
            return ps::paramErr;
        }
        std::size_t n = std::min<std::size_t>(e->value.size(), 255);
        (*dest)[0] = static_cast<unsigned char>(n);
        std::memcpy(&(*dest)[1], e->value.data(), n);
        active->readLog_.stringsRead.push_back(e->key);
        return ps::noErr;
    }
    static ps::OSErr PS_CALL getInteger(ps::PIReadDescriptor t, ps::int32* out) {
        HostSession::ReadToken* token = findRead(t);
        const DescriptorEntry* e = currentEntry(token);
        if (!e || !out || e->type != typeLong) {
            if (token) token->remembered = ps::paramErr;
            return ps::paramErr;
        }
        *out = ps::int32(std::strtol(e->value.c_str(), nullptr, 10));
        return ps::noErr;
    }
    static ps::OSErr PS_CALL getFloat(ps::PIReadDescriptor t, double* out) {
        HostSession::ReadToken* token = findRead(t);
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
        writeTokens.push_back(std::make_unique<HostSession::WriteToken>());
        return writeTokens.back().get();
    }
    static ps::OSErr PS_CALL closeWrite(ps::PIWriteDescriptor t, ps::PIDescriptorHandle* out) {
        HostSession::WriteToken* token = findWrite(t);
        if (!active || !token) return ps::paramErr;
        ps::OSErr err = ps::noErr;
        ps::Handle h = nullptr;
        try {
            h = active->encodeDescriptor(token->entries);
        } catch (const std::bad_alloc&) {
            err = ps::memFullErr;
        }
        if (out) *out = h;
        std::erase_if(writeTokens, [&](auto& p) { return p.get() == token; });
        return err;
    }
    static ps::OSErr put(ps::PIWriteDescriptor t, ps::DescriptorKeyID key, ps::DescType type, std::string v) {
        HostSession::WriteToken* token = findWrite(t);
        if (!token) return ps::paramErr;
        token->entries.push_back({key, type, std::move(v)});
        return ps::noErr;
    }
    static ps::OSErr PS_CALL putString(ps::PIWriteDescriptor t, ps::DescriptorKeyID key, const unsigned char* s) {
        if (!s) return ps::paramErr;
        return put(t, key, ps::typeChar, std::string(reinterpret_cast<const char*>(s + 1), s[0]));
    }
    static ps::OSErr PS_CALL putInteger(ps::PIWriteDescriptor t, ps::DescriptorKeyID key, ps::int32 v) {
        return put(t, key, typeLong, std::to_string(v));
    }
    static ps::OSErr PS_CALL putFloat(ps::PIWriteDescriptor t, ps::DescriptorKeyID key, const double* v) {
        if (!v) return ps::paramErr;
        char text[64];
        std::snprintf(text, sizeof text, "%0.8f", *v);
        return put(t, key, typeDouble, text);
    }
};

HostSession::HostSession(ps::PluginEntry entry) : entry_(entry), record_(new ps::FilterRecord{}) {
    using C = Callbacks;
    auto g = reinterpret_cast<ps::GenericProc>(&C::unsupported);

    handleProcs_ = {ps::kCurrentHandleProcsVersion, ps::kCurrentHandleProcsCount, &C::newProc, &C::disposeProc,
                    &C::getSizeProc, &C::setSizeProc, &C::lockProc, &C::unlockProc, &C::recoverSpaceProc,
                    &C::disposeProc};
    readProcs_ = {ps::kCurrentReadDescriptorProcsVersion, ps::kCurrentReadDescriptorProcsCount, &C::openRead,
                  &C::closeRead, &C::getKey, &C::getInteger, &C::getFloat, g, g, g, g, g, g, g, g, g,
                  &C::getString, g, g, g};
    writeProcs_ = {ps::kCurrentWriteDescriptorProcsVersion, ps::kCurrentWriteDescriptorProcsCount, &C::openWrite,
                   &C::closeWrite, &C::putInteger, &C::putFloat, g, g, g, g, g, g, g, g, g, &C::putString, g, g};

    ps::FilterRecord& r = *record_;
    r.abortProc = &C::abortProc;
    r.progressProc = &C::progressProc;
    r.advanceState = &C::advanceState;
    r.platformData = &platform_;
    r.hostSig = ps::fourCC("LmHs");
    r.imageHRes = r.imageVRes = 72 * ps::fixedOne;
    r.dummyPlaneValue = -1;
    r.inputRate = r.maskRate = ps::fixedOne;
    r.monitor.gamma = ps::fixedOne * 22 / 10;
    r.maxSpace = 1 << 30;
    setImage(0, 0, 3, 8);
}

HostSession::~HostSession() {
    if (active == this) active = nullptr;
    for (auto& [h, size] : handles_) memory::release(h);
}

// ---- image -------------------------------------------------------------------------

void HostSession::setImage(ps::int32 width, ps::int32 height, ps::int16 planes, int bitsPerSample) {
    if (width < 0 || height < 0 || width > 32767 || height > 32767)
        throw std::length_error("image side outside 0..32767 pixels");
    if (planes < 1 || (bitsPerSample != 8 && bitsPerSample != 16))
        throw std::invalid_argument("unsupported planes or depth");
    width_ = width;
    height_ = height;
    planes_ = planes;
    bits_ = bitsPerSample;
    input_.assign(imageBytes(), 0);
    output_.assign(imageBytes(), 0);

    ps::FilterRecord& r = *record_;
    r.imageSize = {ps::int16(height), ps::int16(width)};
    r.wholeSize = r.imageSize;
    r.planes = planes;
    r.filterRect = {0, 0, ps::int16(height), ps::int16(width)};
    r.imageMode = bitsPerSample == 16 ? 11 : 3;  // RGB48 / RGB
    r.depth = bitsPerSample;
    r.filterCase = planes > 3 ? 4 : 1;  // editable transparency / flat, no selection
    r.inNonLayerPlanes = r.outNonLayerPlanes = planes;
    r.inPlaneBytes = r.outPlaneBytes = bitsPerSample / 8;
    r.inColumnBytes = r.outColumnBytes = planes * (bitsPerSample / 8);
}

std::size_t HostSession::rowBytes() const {
    return std::size_t(width_) * std::size_t(planes_) * std::size_t(bits_ / 8);
}

namespace {
std::size_t sampleOffset(std::int32_t w, std::int32_t x, std::int32_t y, int planes, int plane, int bits) {
    return ((std::size_t(y) * std::size_t(w) + std::size_t(x)) * std::size_t(planes) + std::size_t(plane)) *
           std::size_t(bits / 8);
}
std::uint32_t readSample(const std::vector<std::uint8_t>& b, std::size_t at, int bits) {
    if (bits == 8) return b.at(at);
    std::uint16_t v;
    if (at + 2 > b.size()) throw std::out_of_range("sample outside the image");
    std::memcpy(&v, b.data() + at, 2);
    return v;
}
void writeSample(std::vector<std::uint8_t>& b, std::size_t at, int bits, std::uint32_t value) {
    if (bits == 8) {
        b.at(at) = std::uint8_t(value);
        return;
    }
    std::uint16_t v = std::uint16_t(value);
    if (at + 2 > b.size()) throw std::out_of_range("sample outside the image");
    std::memcpy(b.data() + at, &v, 2);
}
}  // namespace

std::uint32_t HostSession::inputSample(ps::int32 x, ps::int32 y, int plane) const {
    return readSample(input_, sampleOffset(width_, x, y, planes_, plane, bits_), bits_);
}
std::uint32_t HostSession::outputSample(ps::int32 x, ps::int32 y, int plane) const {
    return readSample(output_, sampleOffset(width_, x, y, planes_, plane, bits_), bits_);
}
void HostSession::setInputSample(ps::int32 x, ps::int32 y, int plane, std::uint32_t value) {
    writeSample(input_, sampleOffset(width_, x, y, planes_, plane, bits_), bits_, value);
}
void HostSession::setOutputSample(ps::int32 x, ps::int32 y, int plane, std::uint32_t value) {
    writeSample(output_, sampleOffset(width_, x, y, planes_, plane, bits_), bits_, value);
}

// ---- rectangles --------------------------------------------------------------------

namespace {
ps::Rect clipped(ps::Rect r, ps::int32 w, ps::int32 h) {
    r.top = ps::int16(std::clamp<ps::int32>(r.top, 0, h));
    r.bottom = ps::int16(std::clamp<ps::int32>(r.bottom, r.top, h));
    r.left = ps::int16(std::clamp<ps::int32>(r.left, 0, w));
    r.right = ps::int16(std::clamp<ps::int32>(r.right, r.left, w));
    return r;
}
}  // namespace

// Commits the output of the previous advance, then serves the rectangles now requested:
// the whole document directly from the host's buffers, anything smaller through staging
// copies of exactly the requested rows, columns and planes, packed without padding.
void HostSession::serveRectangles() {
    ++advanceCalls_;
    commitOutput();
    ps::FilterRecord& r = *record_;
    lastInRect_ = r.inRect;
    lastOutRect_ = r.outRect;
    const std::size_t bps = std::size_t(bits_ / 8);

    // Answers the buffer and its row length by value: the record's fields sit at 4-byte
    // offsets in its packed layout, so no reference may be bound to them.
    struct Served {
        void* data = nullptr;
        ps::int32 rowBytes = 0;
    };
    auto serve = [&](ps::Rect want, ps::int16 lo, ps::int16 hi, std::vector<std::uint8_t>& doc,
                     std::vector<std::uint8_t>& stage, bool isOutput) -> Served {
        ps::Rect rc = clipped(want, width_, height_);
        lo = std::max<ps::int16>(lo, 0);
        hi = std::min<ps::int16>(hi, ps::int16(planes_ - 1));
        if (emptyRect(rc) || hi < lo) return {};
        if (rc.top == 0 && rc.left == 0 && rc.bottom == height_ && rc.right == width_ && lo == 0 &&
            hi == planes_ - 1) {
            return {doc.data(), ps::int32(rowBytes())};
        }
        const std::size_t n = std::size_t(hi - lo + 1), w = std::size_t(rc.right - rc.left);
        const std::size_t rowOut = w * n * bps;
        stage.assign(rowOut * std::size_t(rc.bottom - rc.top), 0);
        for (ps::int32 y = rc.top; y < rc.bottom; ++y)
            for (ps::int32 x = rc.left; x < rc.right; ++x)
                std::memcpy(&stage[std::size_t(y - rc.top) * rowOut + std::size_t(x - rc.left) * n * bps],
                            &doc[sampleOffset(width_, x, y, planes_, lo, bits_)], n * bps);
        if (isOutput) {
            outStaged_ = true;
            stagedOut_ = rc;
            stagedLo_ = lo;
            stagedHi_ = hi;
        }
        return {stage.data(), ps::int32(rowOut)};
    };
    const Served in = serve(r.inRect, r.inLoPlane, r.inHiPlane, input_, inStage_, false);
    r.inData = in.data;
    r.inRowBytes = in.rowBytes;
    const Served out = serve(r.outRect, r.outLoPlane, r.outHiPlane, output_, outStage_, true);
    r.outData = out.data;
    r.outRowBytes = out.rowBytes;
    // No selection mask is offered.
    r.maskData = nullptr;
    r.maskRowBytes = 0;
}

void HostSession::commitOutput() {
    if (!outStaged_) return;
    outStaged_ = false;
    const ps::Rect rc = stagedOut_;
    const std::size_t bps = std::size_t(bits_ / 8), n = std::size_t(stagedHi_ - stagedLo_ + 1);
    const std::size_t rowOut = std::size_t(rc.right - rc.left) * n * bps;
    for (ps::int32 y = rc.top; y < rc.bottom; ++y)
        for (ps::int32 x = rc.left; x < rc.right; ++x)
            std::memcpy(&output_[sampleOffset(width_, x, y, planes_, stagedLo_, bits_)],
                        &outStage_[std::size_t(y - rc.top) * rowOut + std::size_t(x - rc.left) * n * bps], n * bps);
}

// ---- handles and the descriptor codec ----------------------------------------------

ps::Handle HostSession::newHandle(std::size_t size) {
    ps::Handle h = memory::allocate(size);
    if (!h) throw std::bad_alloc();
    // An address still listed can only come back when the module freed that handle itself
    // (its fallback without a handle suite): forget the old one.
    if (handles_.count(h)) {
        if (h == replayHandle_) {
            replayDisposed_ = true;
            replayHandle_ = nullptr;
        }
        handles_.erase(h);
    }
    handles_[h] = size;
    return h;
}

void HostSession::disposeHandle(ps::Handle h) {
    auto it = handles_.find(h);
    if (it == handles_.end()) return;  // not ours, or disposed twice: ignore like a tolerant host
    if (h == replayHandle_) {
        replayDisposed_ = true;
        replayHandle_ = nullptr;
    }
    handles_.erase(it);
    memory::release(h);
}

std::size_t HostSession::handleSize(ps::Handle h) const {
    auto it = handles_.find(h);
    return it == handles_.end() ? 0 : it->second;
}

// Handle contents: count, then per entry key, type, length and the characters (native
// byte order; only this host reads it).
ps::Handle HostSession::encodeDescriptor(const Descriptor& d) {
    std::vector<std::uint8_t> bytes;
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
    ps::Handle h = newHandle(bytes.size());
    std::memcpy(handleData(h), bytes.data(), bytes.size());
    return h;
}

std::optional<Descriptor> HostSession::decodeDescriptor(ps::Handle h) const {
    auto it = handles_.find(h);
    if (it == handles_.end()) return std::nullopt;
    const auto* p = static_cast<const std::uint8_t*>(handleData(h));
    const std::size_t size = it->second;
    std::size_t at = 0;
    auto get32 = [&](std::uint32_t& v) {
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
        if (!get32(e.key) || !get32(e.type) || !get32(len) || size - at < len) return std::nullopt;
        e.value.assign(reinterpret_cast<const char*>(p + at), len);
        at += len;
        d.push_back(std::move(e));
    }
    return d;
}

// ---- driving -----------------------------------------------------------------------

ps::int16 HostSession::call(ps::int16 selector) {
    if (active && active != this) throw std::logic_error("another host session is running");
    active = this;
    ps::int16 result = ps::noErr;
    entry_(selector, record_.get(), &dataSlot_, &result);
    active = nullptr;
    return result;
}

ps::int16 HostSession::prepare() { return call(ps::filterSelectorPrepare); }

void HostSession::resetRunLog() {
    progress_.clear();
    abortPolls_ = 0;
    advanceCalls_ = 0;
    lastInRect_ = lastOutRect_ = {};
    readLog_ = {};
    recorded_.reset();
    replayDisposed_ = false;
}

ps::int16 HostSession::start() {
    resetRunLog();
    if (outputFromInput_) output_ = input_;
    ps::FilterRecord& r = *record_;
    r.handleProcs = handleSuite_ ? &handleProcs_ : nullptr;
    replayHandle_ = nullptr;
    if (descriptorSuites_) {
        if (replay_) replayHandle_ = encodeDescriptor(*replay_);
        descParams_ = {ps::kCurrentDescriptorParametersVersion, playInfo_, recordInfoSent_, replayHandle_,
                       &writeProcs_, &readProcs_};
        r.descriptorParameters = &descParams_;
    } else {
        r.descriptorParameters = nullptr;
    }

    const ps::int16 result = call(ps::filterSelectorStart);
    commitOutput();

    // Handles are told apart by what happened to them, not by address alone: a freed
    // handle's address may well come back for the descriptor the module records.
    if (descriptorSuites_) {
        ps::Handle now = descParams_.descriptor;
        if (replayHandle_ && now != replayHandle_) {
            // Let go of without the handle suite's disposeProc.
            ps::Handle dropped = replayHandle_;
            replayHandle_ = nullptr;
            replayDisposed_ = true;
#ifdef _WIN32
            // Without a suite the module frees global memory itself: only forget it.
            if (!handleSuite_) handles_.erase(dropped);
            else disposeHandle(dropped);
#else
            disposeHandle(dropped);  // the host keeps ownership on POSIX
#endif
        }
        if (now && now != replayHandle_) {
            recorded_ = decodeDescriptor(now);
            disposeHandle(now);
        }
        if (replayHandle_) {  // untouched: still the host's to free
            ps::Handle own = replayHandle_;
            replayHandle_ = nullptr;
            disposeHandle(own);
        }
        descParams_.descriptor = nullptr;
        replayHandle_ = nullptr;
    }
    Callbacks::readTokens.clear();
    Callbacks::writeTokens.clear();
    return result;
}

ps::int16 HostSession::run() {
    ps::int16 result = prepare();
    if (result != ps::noErr) return result;
    result = start();
    // A module that leaves a rectangle requested is served it and continued, up to a bound.
    for (int i = 0; result == ps::noErr && i < 100000; ++i) {
        const ps::FilterRecord& r = *record_;
        if (emptyRect(r.inRect) && emptyRect(r.outRect)) break;
        serveRectangles();
        result = call(ps::filterSelectorContinue);
        commitOutput();
    }
    const ps::int16 finish = call(ps::filterSelectorFinish);
    return result != ps::noErr ? result : finish;
}

ps::int16 HostSession::recordInfo() const { return descParams_.recordInfo; }

}  // namespace hostside
