// Progress on stderr, drawn only when enabled (stderr is a terminal and not --quiet).
// ProgressBar: one bar for one file across its three phases (read, filter, write), which
// never goes back, with the phase named and an estimate of the time left. BatchLine: one
// line for a batch, files done of total, the file started last and an estimate of the time
// left.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace cli {

enum class Phase { Read, Filter, Write };

class ProgressBar {
public:
    ProgressBar(bool enabled, std::string label);
    ~ProgressBar();
    // `done` of `total` within `phase`; a total of 0 or less leaves the bar where it is.
    void update(Phase phase, std::int64_t done, std::int64_t total);
    // Clears the line (before an error message or at the end).
    void finish();

private:
    bool enabled_;
    bool drawn_ = false;
    int lastPercent_ = -1;
    int lastPhase_ = -1;
    int shownPermille_ = 0;
    std::string label_;
    std::chrono::steady_clock::time_point start_;
};

class BatchLine {
public:
    BatchLine(bool enabled, std::size_t total);
    ~BatchLine();
    void started(const std::string& file);
    void finishedOne();
    // Clears the line, before a line of its own is printed.
    void clear();
    void draw();

private:
    bool enabled_;
    bool drawn_ = false;
    std::size_t total_, done_ = 0;
    std::string current_;
    std::chrono::steady_clock::time_point start_;
};

}  // namespace cli
