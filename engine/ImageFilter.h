// The interface every filter implements, and the progress protocol filters follow.
#pragma once

#include <cstdint>

#include "host/ImageBuffer.h"
#include "settings/SettingsStore.h"

class Controller;
class WorkerPool;

enum ProgressKind : int {
    ProgressStart = 1,  // once when a pass begins, done 0
    ProgressStep = 2,   // as the pass advances: percent, rising by 5
    ProgressEnd = 3,    // once when the pass ends, done 0
    ProgressPoll = 4,   // only asks whether to stop
};

class ImageFilter {
public:
    Controller* controller = nullptr;  // receives the reports; null: they go nowhere

    virtual ~ImageFilter() = default;
    // Inspects the image before processing; the base does nothing. Answers the last poll.
    virtual int analyze(const ImageBuffer& image);
    // Processes the image in place.
    virtual void process(ImageBuffer& image, SettingsStore& settings) = 0;
    virtual const char* name() const = 0;

    // Nonzero: the user asked to stop; the filter ends its loops.
    int reportProgress(int kind, std::int32_t done, std::int32_t total);
    // The threads of the host call this filter serves (null without a controller or a
    // context: the filter then runs on the calling thread alone).
    WorkerPool* workers() const;
};
