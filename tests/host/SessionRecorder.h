// The host tests' observer of a session: what the module did with the callbacks and the
// handles, kept for the tests to look at. Each start call begins a new record; the live
// handles are kept across calls, as a leak would be.
#pragma once

#include <set>
#include <vector>

#include "hostside/HostSession.h"
#include "hostside/SessionObserver.h"

namespace hosttest {

struct ProgressCall {
    ps::int32 done;
    ps::int32 total;
};

// What the module did with the read suite.
struct ReadLog {
    int opens = 0;                                  // readers opened
    bool openedNull = false;                        // one was opened on a null descriptor
    std::vector<ps::DescriptorKeyID> keysOffered;   // the key array at the last open, without its 0
    std::vector<ps::DescriptorKeyID> keysAfter;     // the same array when that reader was closed
    std::vector<ps::DescriptorKeyID> keysReturned;  // what getKeyProc answered, in order
    std::vector<ps::DescriptorKeyID> stringsRead;   // keys whose getStringProc succeeded
    int closes = 0;
    ps::OSErr closeResult = ps::noErr;
};

class SessionRecorder : public hostside::SessionObserver {
public:
    std::vector<ProgressCall> progress;
    int abortPolls = 0;
    // Rectangles served (at the module's advanceState, or to continue it), and the last ones.
    int servings = 0;
    ps::Rect lastInRect{}, lastOutRect{};
    ReadLog read;
    bool replayDisposed = false;
    std::set<ps::Handle> liveHandles;

    void startBegins() override;
    void abortPolled() override { ++abortPolls; }
    void progressReported(ps::int32 done, ps::int32 total) override { progress.push_back({done, total}); }
    void rectanglesServed(const ps::Rect& in, const ps::Rect& out) override;
    void handleCreated(ps::Handle h) override { liveHandles.insert(h); }
    void handleReleased(ps::Handle h) override { liveHandles.erase(h); }
    void replayDescriptorDisposed() override { replayDisposed = true; }
    void readerOpened(const ps::DescriptorKeyID* keys, bool nullDescriptor) override;
    void keyReturned(ps::DescriptorKeyID key) override { read.keysReturned.push_back(key); }
    void stringRead(ps::DescriptorKeyID key) override { read.stringsRead.push_back(key); }
    void readerClosed(const ps::DescriptorKeyID* keys, ps::OSErr result) override;
};

// The recorder lives before and after its session (a base constructed first).
struct RecorderOf {
    SessionRecorder seen;
};

// A session with a recorder attached: `s.seen` says what happened.
class RecordedSession : public RecorderOf, public hostside::HostSession {
public:
    explicit RecordedSession(ps::PluginEntry entry);
};

}  // namespace hosttest
