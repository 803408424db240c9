/*
 * Shows progress by rewriting a single line on stderr. ProgressBar turns a count within a phase
 * into a share of the whole and redraws only when the percentage changes, while BatchLine redraws
 * whenever a file starts or finishes. Both note whether a line is drawn, so clearing twice prints
 * nothing, and their destructors clear what is left.
 */
#include "cli/ProgressBar.h"

#include <algorithm>
#include <cstdio>

namespace cli {

namespace {

constexpr int barWidth = 30;

// Share of the bar for each phase, in thousandths: about what each takes on a large PNG,
// where reading and writing (inflate and deflate) cost as much as a light filter.
constexpr int phaseStart[] = {0, 300, 700};
// Indexed by Phase; each start plus its span gives the next start, and the last reaches 1000.
constexpr int phaseSpan[] = {300, 400, 300};

// Keeps the end, where a path has its file name: 43 characters become "..." plus the last 37.
std::string shortened(const std::string& s, std::size_t max) {
    return s.size() > max ? "..." + s.substr(s.size() - (max - 3)) : s;
}

}  // namespace

ProgressBar::ProgressBar(bool enabled, std::string label) : enabled_(enabled), label_(shortened(label, 40)) {}

ProgressBar::~ProgressBar() { finish(); }

void ProgressBar::update(Phase phase, std::int64_t done, std::int64_t total) {
    if (!enabled_ || total <= 0) return;
    done = std::clamp<std::int64_t>(done, 0, total);
    const int p = int(phase);
    // Filter at 50 of 200 gives 300 + 50 * 400 / 200 = 400, so 40% and 12 of 30 marks.
    const int permille = phaseStart[p] + int(done * phaseSpan[p] / total);
    // The module's own counts may restart per pass; the bar only moves forward.
    shownPermille_ = std::max(shownPermille_, permille);
    const int percent = shownPermille_ / 10;
    if (percent == lastPercent_) return;
    lastPercent_ = percent;
    char bar[barWidth + 1];
    const int filled = percent * barWidth / 100;
    for (int i = 0; i < barWidth; ++i) bar[i] = i < filled ? '#' : '.';
    bar[barWidth] = 0;
    std::fprintf(stderr, "\r%s [%s] %3d%%", label_.c_str(), bar, percent);
    std::fflush(stderr);
    drawn_ = true;
}

void ProgressBar::finish() {
    if (!drawn_) return;
    std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
    drawn_ = false;
    // Lets the next update draw again even at the same percentage; shownPermille_ stays, so the
    // bar still can't go back.
    lastPercent_ = -1;
}

BatchLine::BatchLine(bool enabled, std::size_t total)
    : enabled_(enabled), total_(total), start_(std::chrono::steady_clock::now()) {}

BatchLine::~BatchLine() { clear(); }

void BatchLine::started(const std::string& file) {
    current_ = file;
    draw();
}

void BatchLine::finishedOne() {
    ++done_;
    draw();
}

void BatchLine::clear() {
    if (!drawn_) return;
    std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
    drawn_ = false;
}

void BatchLine::draw() {
    if (!enabled_) return;
    std::string left = "";
    if (done_ > 0 && done_ < total_) {
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
        // Mean time per finished file times the files left, rounded: 3 of 12 done in 30 s gives 90
        // s.
        const long seconds = long(elapsed / double(done_) * double(total_ - done_) + 0.5);
        char buf[48];
        if (seconds >= 60)
            std::snprintf(buf, sizeof buf, ", about %ld min %02ld s left", seconds / 60, seconds % 60);
        else
            std::snprintf(buf, sizeof buf, ", about %ld s left", seconds);
        left = buf;
    }
    std::fprintf(stderr, "\r\033[K[%zu/%zu done] %s%s", done_, total_, shortened(current_, 40).c_str(), left.c_str());
    std::fflush(stderr);
    drawn_ = true;
}

}  // namespace cli
