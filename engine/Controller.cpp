#include "engine/Controller.h"

#include <algorithm>
#include <cstring>

#include "engine/ModuleFolder.h"
#include "host/PluginContext.h"
#include "host/WorkerPool.h"

namespace {

// running is 1 exactly while a processing run is under way, also when the run ends early.
class RunningScope {
public:
    RunningScope(Controller& controller, std::int32_t hostProgress) : controller_(controller) {
        controller_.running = 1;
        controller_.hostProgress = hostProgress;
    }
    RunningScope(const RunningScope&) = delete;
    RunningScope& operator=(const RunningScope&) = delete;
    ~RunningScope() { controller_.running = 0; }

private:
    Controller& controller_;
};

constexpr int relayReport = 1;
constexpr int relayPoll = 2;

}  // namespace

Controller::Controller() { setModuleFolder(); }

Controller::~Controller() {
    filter.reset();
    view.reset();
    clearModuleFolder();
}

// Parts given beforehand are kept, and report here as well as created ones do.
void Controller::attach(PluginContext* ctx) {
    context = ctx;
    if (!filter) filter = createFilter();
    if (filter) filter->controller = this;
    if (!view) view = createView();
    if (view) view->controller = this;
}

int Controller::runDialog(std::intptr_t ownerWindow) {
    if (!context) return 0;
    if (filter) filter->analyze(context->workImage);
    if (!view || !context->settings) return 0;
    return view->run(ownerWindow, *context->settings);
}

void Controller::runWithoutDialog(ImageBuffer& image) {
    if (!filter) return;
    filter->analyze(image);
    if (!context || !context->settings) return;
    RunningScope run(*this, 1);
    filter->process(image, *context->settings);
}

int Controller::onViewEvent(FilterView*, int event, std::int32_t, std::int32_t) {
    if (!context) return 0;
    switch (event) {
        case ViewEventOpened:
            if (view) view->setSourceImage(context->workImage);
            break;
        case ViewEventApply: {
            ImageBuffer& target = context->dialogImage;
            const ImageBuffer& source = context->workImage;
            if (!target.data || !source.data) break;
            // Every pass starts from the unprocessed image.
            context->copySamples(target, source);
            if (filter && context->settings) {
                RunningScope run(*this, 0);
                filter->process(target, *context->settings);
            }
            if (view) view->setResultImage(target);
            break;
        }
        default:
            break;
    }
    return 0;
}

int Controller::onProgress(ImageFilter*, int kind, std::int32_t done, std::int32_t total) {
    if (!running || !context) return 0;
    if (hostProgress) {
        switch (kind) {
            case ProgressStart:
            case ProgressEnd:
            case ProgressStep: {
                // Hosts divide by the total and size their bar by it: a run whose weighting
                // leaves no total (no weighted pass) only polls, and a pass that counts past
                // its share stops at the end of the bar.
                if (total <= 0) return context->relayProgress(relayPoll, 0, 0);
                const std::int32_t shown = kind == ProgressStep ? std::clamp(done, std::int32_t(0), total) : 0;
                return context->relayProgress(relayReport, shown, total);
            }
            case ProgressPoll:
                return context->relayProgress(relayPoll, 0, 0);
            default:
                return 0;
        }
    }
    int phase = 0;
    switch (kind) {
        case ProgressStart:
            phase = 0;
            break;
        case ProgressStep:
            phase = 1;
            break;
        case ProgressEnd:
            phase = 2;
            break;
        case ProgressPoll:
            return context->relayProgress(relayPoll, 0, 0);
        default:
            return 0;
    }
    if (view) view->showProgress(phase, done, total);
    return context->relayProgress(relayPoll, 0, 0);
}
