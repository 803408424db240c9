#include "hostside/HostSession.h"

#include <stdexcept>

#include "hostside/HostCallbacks.h"

namespace hostside {

volatile std::sig_atomic_t HostSession::abortRequested_ = 0;

HostSession::HostSession(ps::PluginEntry entry) : entry_(entry), record_(new ps::FilterRecord{}) {
    callbacks::install(*this);
    ps::FilterRecord& r = *record_;
    r.platformData = &platform_;
    r.hostSig = ps::fourCC("LmHs");
    r.imageHRes = r.imageVRes = 72 * ps::fixedOne;
    r.dummyPlaneValue = -1;
    r.inputRate = r.maskRate = ps::fixedOne;
    r.monitor.gamma = ps::fixedOne * 22 / 10;
    r.maxSpace = 1 << 30;
    setImage(0, 0, 3, 8);
}

HostSession::~HostSession() { callbacks::leave(*this); }

// ---- image -------------------------------------------------------------------------

void HostSession::setImage(ps::int32 width, ps::int32 height, ps::int16 planes, int bitsPerSample) {
    if (width < 0 || height < 0 || width > 32767 || height > 32767)
        throw std::length_error("image side outside 0..32767 pixels");
    if (planes < 1 || (bitsPerSample != 8 && bitsPerSample != 16))
        throw std::invalid_argument("unsupported planes or depth");
    image_.width = width;
    image_.height = height;
    image_.planes = planes;
    image_.bits = bitsPerSample;
    image_.input.assign(image_.bytes(), 0);
    image_.output.assign(image_.bytes(), 0);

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

// Commits the output of the previous advance, then serves what the record asks for now.
void HostSession::serveRectangles() {
    const ps::Rect in = record_->inRect, out = record_->outRect;
    notify(observer_, [&](SessionObserver& o) { o.rectanglesServed(in, out); });
    staging_.serve(*record_, image_);
}

// ---- driving -----------------------------------------------------------------------

ps::int16 HostSession::call(ps::int16 selector) {
    callbacks::enter(*this);
    ps::int16 result = ps::noErr;
    entry_(selector, record_.get(), &dataSlot_, &result);
    callbacks::leave(*this);
    return result;
}

ps::int16 HostSession::prepare() { return call(ps::filterSelectorPrepare); }

ps::int16 HostSession::start() {
    notify(observer_, [](SessionObserver& o) { o.startBegins(); });
    abortPolls_ = 0;
    recorded_.reset();
    if (outputFromInput_) image_.output = image_.input;
    ps::FilterRecord& r = *record_;
    r.handleProcs = handleSuite_ ? &handleProcs_ : nullptr;
    ps::Handle replayHandle = nullptr;
    if (descriptorSuites_) {
        if (replay_) replayHandle = encodeDescriptor(handles_, *replay_);
        descParams_ = {ps::kCurrentDescriptorParametersVersion,
                       playInfo_,
                       recordInfoSent_,
                       replayHandle,
                       &writeProcs_,
                       &readProcs_};
        r.descriptorParameters = &descParams_;
    } else {
        r.descriptorParameters = nullptr;
    }
    handles_.follow(replayHandle);

    const ps::int16 result = call(ps::filterSelectorStart);
    staging_.commit(image_);

    // Handles are told apart by what happened to them, not by address alone: a freed
    // handle's address may well come back for the descriptor the module records.
    if (descriptorSuites_) {
        const ps::Handle now = descParams_.descriptor;
        if (const ps::Handle dropped = handles_.followed(); dropped && now != dropped) {
            // Let go of without the handle suite's disposeProc.
#ifdef _WIN32
            // Without a suite the module frees global memory itself: only forget it.
            if (!handleSuite_)
                handles_.forget(dropped);
            else
                handles_.dispose(dropped);
#else
            handles_.dispose(dropped);  // the host keeps ownership on POSIX
#endif
        }
        if (now && now != handles_.followed()) {
            recorded_ = decodeDescriptor(handles_, now);
            handles_.dispose(now);
        }
        if (const ps::Handle own = handles_.followed()) {  // untouched: still the host's to free
            handles_.follow(nullptr);
            handles_.dispose(own);
        }
        descParams_.descriptor = nullptr;
    }
    if (handles_.followedGone()) notify(observer_, [](SessionObserver& o) { o.replayDescriptorDisposed(); });
    callbacks::dropTokens();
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
        staging_.commit(image_);
    }
    const ps::int16 finish = call(ps::filterSelectorFinish);
    return result != ps::noErr ? result : finish;
}

ps::int16 HostSession::recordInfo() const { return descParams_.recordInfo; }

}  // namespace hostside
