/*
 * Passes a filter's progress reports to its controller and finds its worker threads there; without
 * a controller, reports answer 0, meaning carry on.
 */
#include "engine/ImageFilter.h"

#include "engine/Controller.h"
#include "host/PluginContext.h"

int ImageFilter::analyze(const ImageBuffer&) { return 0; }

int ImageFilter::reportProgress(int kind, std::int32_t done, std::int32_t total) {
    return controller ? controller->onProgress(this, kind, done, total) : 0;
}

WorkerPool* ImageFilter::workers() const {
    return controller && controller->context ? &controller->context->workers : nullptr;
}
