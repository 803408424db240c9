// The one recording controller of the filter tests: keeps every start, step and end report
// with its sender's name, and answers stop where a test asks for it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/Controller.h"
#include "engine/FilterView.h"

namespace support {

struct Report {
    std::string sender;
    int kind;
    std::int32_t done;
    std::int32_t total = 0;
    bool operator==(const Report&) const = default;
};

class RecordingController : public Controller {
public:
    std::vector<Report> reports;  // polls are counted, not kept
    // Stop at the n-th step (1-based; 0: never), counted over stepSender's steps (every
    // sender's when empty); at every step; at the n-th poll.
    int stopAtStep = 0;
    std::string stepSender;
    bool stopEveryStep = false;
    int stopAtPoll = 0;
    int polls = 0;

    std::unique_ptr<ImageFilter> createFilter() override { return nullptr; }
    std::unique_ptr<FilterView> createView() override { return nullptr; }
    std::unique_ptr<SettingsStore> createSettings() override { return nullptr; }
    int onProgress(ImageFilter* sender, int kind, std::int32_t done, std::int32_t total) override {
        if (kind == ProgressPoll) return ++polls == stopAtPoll;
        const std::string name = sender ? sender->name() : "";
        reports.push_back({name, kind, done, total});
        if (kind != ProgressStep) return 0;
        if (stopEveryStep) return 1;
        return stepSender.empty() || name == stepSender ? stepsOf(stepSender) == stopAtStep : 0;
    }
    std::vector<Report> from(const std::string& name) const {
        std::vector<Report> out;
        for (const Report& r : reports)
            if (r.sender == name) out.push_back(r);
        return out;
    }
    // Steps kept, of one sender or (empty) of all.
    int stepsOf(const std::string& name = "") const {
        int n = 0;
        for (const Report& r : reports) n += r.kind == ProgressStep && (name.empty() || r.sender == name);
        return n;
    }
};

}  // namespace support
