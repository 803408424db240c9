// The per-call record of the entry point: the host's filter record, the call's settings,
// the working image and the dialog's copy, and the result code. It relays progress and
// abort polls to the host and converts pixels between the host's layout and the working one.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "host/HostApi.h"
#include "host/ImageBuffer.h"
#include "host/WorkerPool.h"
#include "settings/SettingsStore.h"

class PluginContext {
public:
    ps::FilterRecord* filterRecord = nullptr;  // not owned
    std::unique_ptr<SettingsStore> settings;   // start call only
    ImageBuffer dialogImage;
    ImageBuffer workImage;
    ps::int16 result = ps::noErr;
    // Set while a stop from the host's abort answer ends the run (the run without a
    // dialog): relayProgress then records it in result.
    bool stopEndsRun = false;
    // The threads this call's passes share; started by the first pass that needs them and
    // joined when the context goes, before the call returns.
    WorkerPool workers;

    explicit PluginContext(ps::FilterRecord* record) : filterRecord(record) {}
    virtual ~PluginContext();

    // mode 1: progress then abort poll; mode 2: abort poll only; other: nothing.
    // Answers the low byte of the abort answer (nonzero: stop).
    std::uint8_t relayProgress(int mode, std::int32_t done, std::int32_t total);
    // Answers 0 when every row was converted, nonzero when the abort poll asked to stop.
    // May allocate the destination (owned by this context) and sets its height and width.
    int convertImage(ImageBuffer& dest, const ImageBuffer& src);
    // Gives the buffer zeroed memory for channels x width x height samples of its depth,
    // owned by this context. Throws std::bad_alloc when the memory cannot be had.
    void allocateImage(ImageBuffer& image);
    // Gives dest memory of src's size, owned by this context, and src's samples: the copy is
    // the first touch of that memory, made in bands of rows on the call's threads.
    void allocateCopy(ImageBuffer& dest, const ImageBuffer& src);
    // Copies src's samples into dest's, never more than either holds, in bands of rows on
    // the call's threads.
    void copySamples(ImageBuffer& dest, const ImageBuffer& src);
    // Releases pixel memory this context allocated for the buffer and clears its data.
    void freeImage(ImageBuffer& image);

private:
    // Every pixel buffer this context allocated; whatever is left goes with the context,
    // also when a call ends early.
    std::vector<std::unique_ptr<std::uint8_t[]>> owned_;
};
