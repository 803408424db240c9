// A one-line progress bar on stderr, fed by the module's progressProc. Drawn only when
// enabled (stderr is a terminal and not --quiet); redrawn only when the shown percentage
// changes.
#pragma once

#include <cstdint>
#include <string>

namespace cli {

class ProgressBar {
public:
    ProgressBar(bool enabled, std::string label);
    ~ProgressBar();
    void update(std::int32_t done, std::int32_t total);
    // Clears the line (before an error message or at the end).
    void finish();

private:
    bool enabled_;
    bool drawn_ = false;
    int lastPercent_ = -1;
    std::string label_;
};

}  // namespace cli
