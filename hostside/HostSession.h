// The host side of the filter API: one filter record with its buffers, callbacks and
// suites, driving a loaded module exactly as a real host replays a recorded action.
// Shared by the command-line host, the test hosts and the benchmark. This file and
// HostSession.cpp hold the session and its run sequence; the callbacks it hands the module
// are in HostCallbacks.cpp, the rectangle staging in RectangleStaging.*, its handles and
// their descriptor codec in HandleTable.* and DescriptorCodec.*. What the module did with
// the callbacks is told to a SessionObserver, not kept here.
//
// The module's callbacks are plain C function pointers without user data, so the session
// that is running is reachable through one process-wide pointer: one session may be
// active at a time in a process (the command-line host runs one file per process, the
// tests run sequentially).
#pragma once

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/HostApi.h"
#include "hostside/DescriptorCodec.h"
#include "hostside/HandleTable.h"
#include "hostside/HostImage.h"
#include "hostside/RectangleStaging.h"
#include "hostside/SessionObserver.h"

namespace hostside {

class HostSession {
public:
    explicit HostSession(ps::PluginEntry entry);
    ~HostSession();
    HostSession(const HostSession&) = delete;
    HostSession& operator=(const HostSession&) = delete;

    // ---- image -----------------------------------------------------------------------
    // Sets the document: width x height pixels, `planes` samples each (3 RGB, 4 with
    // transparency), 8 or 16 bits (16-bit samples in the host's range 0..32768). Sets
    // filterRect, imageSize, wholeSize, planes, imageMode and depth; both buffers zeroed.
    void setImage(ps::int32 width, ps::int32 height, ps::int16 planes, int bitsPerSample);
    ps::int32 width() const { return image_.width; }
    ps::int32 height() const { return image_.height; }
    ps::int16 planes() const { return image_.planes; }
    int bitsPerSample() const { return image_.bits; }
    // Bytes of one row: width x planes x bytes per sample, no padding.
    std::size_t rowBytes() const { return image_.rowBytes(); }
    std::size_t imageBytes() const { return image_.bytes(); }
    // The document's pixels (interleaved, red first) and the buffer the module writes.
    std::uint8_t* inputData() { return image_.input.data(); }
    std::uint8_t* outputData() { return image_.output.data(); }
    const std::uint8_t* inputData() const { return image_.input.data(); }
    const std::uint8_t* outputData() const { return image_.output.data(); }
    // One sample of either buffer, of the image's depth.
    std::uint32_t inputSample(ps::int32 x, ps::int32 y, int plane) const {
        return image_.sample(image_.input, x, y, plane);
    }
    std::uint32_t outputSample(ps::int32 x, ps::int32 y, int plane) const {
        return image_.sample(image_.output, x, y, plane);
    }
    void setInputSample(ps::int32 x, ps::int32 y, int plane, std::uint32_t value) {
        image_.setSample(image_.input, x, y, plane, value);
    }
    void setOutputSample(ps::int32 x, ps::int32 y, int plane, std::uint32_t value) {
        image_.setSample(image_.output, x, y, plane, value);
    }
    // Like a real host, start() hands the module an output buffer that already holds the
    // image (the 16-bit write-back keeps the low bits it finds). Off: the output is left
    // as the caller set it.
    void setOutputFromInput(bool on) { outputFromInput_ = on; }

    // ---- host offers -----------------------------------------------------------------
    void setOwnerWindow(std::intptr_t hwnd) { platform_.hwnd = hwnd; }
    // With the handle suite (version 1, 8 procs, default) or without one: handles are then
    // made the way the module's fallback frees them (Windows: global memory blocks; POSIX:
    // the host keeps ownership and frees them itself).
    void setHandleSuite(bool offered) { handleSuite_ = offered; }
    // Without descriptor suites the record's descriptorParameters is null.
    void setDescriptorSuites(bool offered) { descriptorSuites_ = offered; }
    void setPlayInfo(ps::int16 playInfo) { playInfo_ = playInfo; }
    void setRecordInfo(ps::int16 recordInfo) { recordInfoSent_ = recordInfo; }
    // The descriptor replayed by the next start call; nullopt: a null descriptor handle.
    void setReplayDescriptor(std::optional<Descriptor> descriptor) { replay_ = std::move(descriptor); }

    // ---- abort and progress ----------------------------------------------------------
    // abortProc answers 1 from poll number n on (1-based); 0 or negative: never by policy.
    void setAbortAfterPolls(int n) { abortAfterPolls_ = n; }
    // Async-signal-safe: makes every later abort poll of any session answer 1 (Ctrl-C).
    static void requestAbort() { abortRequested_ = 1; }
    static void clearAbortRequest() { abortRequested_ = 0; }
    static bool abortRequested() { return abortRequested_ != 0; }
    // Called from progressProc (e.g. a progress bar); may be empty.
    void setProgressListener(std::function<void(ps::int32 done, ps::int32 total)> listener) {
        progressListener_ = std::move(listener);
    }
    // Told what the module does with the callbacks and handles (tests); null: nobody. Not
    // owned: it must outlive the session's calls.
    void setObserver(SessionObserver* observer) {
        observer_ = observer;
        handles_.setObserver(observer);
    }

    // ---- driving the module ----------------------------------------------------------
    // One ENTRYPOINT call with this session's record; answers the 16-bit result.
    ps::int16 call(ps::int16 selector);
    // Prepare selector.
    ps::int16 prepare();
    // Start selector: fills the output from the input (unless turned off), sets up the
    // descriptor parameters, calls the module, then decodes what it recorded and releases
    // the handles the host owns.
    ps::int16 start();
    // What a host does for one run: prepare; when that succeeds, start, continue while the
    // module leaves a rectangle requested, finish. Answers the first nonzero result.
    ps::int16 run();

    // ---- what happened ---------------------------------------------------------------
    ps::FilterRecord& record() { return *record_; }
    const ps::FilterRecord& record() const { return *record_; }
    // The descriptor the module handed back at the end of the last start call (nullopt:
    // none was recorded), and the recordInfo it left: what a host stores with the action.
    const std::optional<Descriptor>& recordedDescriptor() const { return recorded_; }
    ps::int16 recordInfo() const;

private:
    friend struct Callbacks;

    // The record asks for rectangles: serve them (at advanceState, and to continue).
    void serveRectangles();

    ps::PluginEntry entry_;
    std::unique_ptr<ps::FilterRecord> record_;
    ps::PlatformData platform_{};
    ps::HandleProcs handleProcs_{};
    ps::ReadDescriptorProcs readProcs_{};
    ps::WriteDescriptorProcs writeProcs_{};
    ps::PIDescriptorParameters descParams_{};
    std::intptr_t dataSlot_ = 0;

    HostImage image_;
    RectangleStaging staging_;
    bool outputFromInput_ = true;

    bool handleSuite_ = true;
    bool descriptorSuites_ = true;
    ps::int16 playInfo_ = ps::plugInDialogDontDisplay;
    ps::int16 recordInfoSent_ = ps::plugInDialogOptional;
    std::optional<Descriptor> replay_;
    std::optional<Descriptor> recorded_;

    int abortAfterPolls_ = 0;
    int abortPolls_ = 0;  // of this start call, for the policy above
    std::function<void(ps::int32, ps::int32)> progressListener_;
    SessionObserver* observer_ = nullptr;

    HandleTable handles_;  // what this host lent; freed at the latest with the session

    static volatile std::sig_atomic_t abortRequested_;
};

}  // namespace hostside
