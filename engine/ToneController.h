// The controller of this filter: the dynamic-range filter, its dialog, a text settings store,
// and progress weighted across the dynamic-range and sharpening passes of a run.
#pragma once

#include "engine/Controller.h"

class ToneController : public Controller {
public:
    std::int32_t progressOffset = 0;
    std::int32_t progressTotal = 0;

    std::unique_ptr<ImageFilter> createFilter() override;
    std::unique_ptr<FilterView> createView() override;
    ~ToneController() override;
    std::unique_ptr<SettingsStore> createSettings() override;
    int onProgress(ImageFilter* sender, int kind, std::int32_t done, std::int32_t total) override;
};
