// The controller sits between the start sequence, the filter and the dialog: it creates and
// owns the filter and the view, runs one or the other, and is the single point through which
// filters report progress.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/FilterView.h"
#include "engine/ImageFilter.h"

class PluginContext;

class Controller {
public:
    PluginContext* context = nullptr;     // not owned
    std::unique_ptr<ImageFilter> filter;  // from createFilter
    std::unique_ptr<FilterView> view;     // from createView; null on a build without a dialog
    std::int32_t running = 0;             // progress is relayed only while 1
    std::int32_t hostProgress = 0;        // 1: to the host; 0: to the view

    Controller();  // sets moduleFolder
    Controller(const Controller&) = delete;
    Controller& operator=(const Controller&) = delete;

    virtual std::unique_ptr<ImageFilter> createFilter() = 0;
    virtual std::unique_ptr<FilterView> createView() = 0;
    virtual ~Controller();
    virtual std::unique_ptr<SettingsStore> createSettings() = 0;
    virtual int runDialog(std::intptr_t ownerWindow);
    virtual int onViewEvent(FilterView* sender, int event, std::int32_t a, std::int32_t b);
    virtual int onProgress(ImageFilter* sender, int kind, std::int32_t done, std::int32_t total);

    void attach(PluginContext* ctx);
    void runWithoutDialog(ImageBuffer& image);
};
