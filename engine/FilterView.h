// What the controller requires of its view (the dialog). A build without a dialog has no
// view at all.
#pragma once

#include <cstdint>

#include "host/ImageBuffer.h"
#include "settings/SettingsStore.h"

class Controller;

enum ViewEvent : int { ViewEventOpened = 1, ViewEventApply = 3 };

class FilterView {
public:
    Controller* controller = nullptr;

    virtual ~FilterView() = default;
    // Both images stay the controller's and live until run returns; the source is never
    // changed, the result only by the next pass (ViewEventApply), after which it comes again.
    // The view may draw from them in between instead of keeping a copy.
    virtual void setSourceImage(const ImageBuffer& image) = 0;
    virtual void setResultImage(const ImageBuffer& image) = 0;
    // Shows the dialog modally; answers its end code, 1 for OK.
    virtual int run(std::intptr_t ownerWindow, SettingsStore& settings) = 0;
    virtual const char* name() const = 0;
    // phase 0: show with range 0..range; 1: set position; 2: hide.
    virtual void showProgress(int /*phase*/, std::int32_t /*position*/, std::int32_t /*range*/) {}
};
