/*
 * Keeps what a module did during a run: a start call wipes all but the live handles, then later
 * callbacks add to it.
 */
#include "SessionRecorder.h"

namespace hosttest {

namespace {
// Stops at the 0 key; a null array gives an empty list.
std::vector<ps::DescriptorKeyID> keyList(const ps::DescriptorKeyID* keys) {
    std::vector<ps::DescriptorKeyID> out;
    for (const ps::DescriptorKeyID* k = keys; k && *k; ++k) out.push_back(*k);
    return out;
}
}  // namespace

void SessionRecorder::startBegins() {
    progress.clear();
    abortPolls = 0;
    servings = 0;
    lastInRect = lastOutRect = {};
    read = {};
    replayDisposed = false;
}

void SessionRecorder::rectanglesServed(const ps::Rect& in, const ps::Rect& out) {
    ++servings;
    lastInRect = in;
    lastOutRect = out;
}

void SessionRecorder::readerOpened(const ps::DescriptorKeyID* keys, bool nullDescriptor) {
    ++read.opens;
    read.keysOffered = keyList(keys);
    // Stays true until the next start, even if a later reader opens on a real descriptor.
    read.openedNull = read.openedNull || nullDescriptor;
}

void SessionRecorder::readerClosed(const ps::DescriptorKeyID* keys, ps::OSErr result) {
    ++read.closes;
    read.keysAfter = keyList(keys);
    read.closeResult = result;
}

// Attached after HostSession is constructed, so nothing its constructor does is recorded.
RecordedSession::RecordedSession(ps::PluginEntry entry) : hostside::HostSession(entry) { setObserver(&seen); }

}  // namespace hosttest
