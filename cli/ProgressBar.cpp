#include "cli/ProgressBar.h"

#include <algorithm>
#include <cstdio>

namespace cli {

namespace {

// Label, bar, percentage, phase and time left within 80 columns.
constexpr int barWidth = 20;
constexpr std::size_t labelWidth = 16;
constexpr const char* phaseNames[] = {"reading", "filtering", "writing"};

// Share of the bar for each phase, in thousandths: about what each takes on a large PNG,
// where reading and writing (inflate and deflate) cost as much as a light filter.
constexpr int phaseStart[] = {0, 300, 700};
// Indexed by Phase; each start plus its span gives the next start, and the last reaches 1000.
constexpr int phaseSpan[] = {300, 400, 300};

// Keeps the end, where a path has its file name: 43 characters become "..." plus the last 37.
std::string shortened(const std::string& s, std::size_t max) {
    return s.size() > max ? "..." + s.substr(s.size() - (max - 3)) : s;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// ", about 12 s left", from the time taken so far for the share done; empty in the first
// second, when a guess would still be wild, and once all is done.
std::string timeLeft(double elapsed, double doneShare) {
    if (elapsed < 1.0 || doneShare <= 0 || doneShare >= 1) return {};
    const long seconds = long(elapsed / doneShare * (1 - doneShare) + 0.5);
    char buf[48];
    if (seconds < 1) return ", under a second left";
    if (seconds >= 60)
        std::snprintf(buf, sizeof buf, ", about %ld min %02ld s left", seconds / 60, seconds % 60);
    else
        std::snprintf(buf, sizeof buf, ", about %ld s left", seconds);
    return buf;
}

}  // namespace

ProgressBar::ProgressBar(bool enabled, std::string label)
    : enabled_(enabled), label_(shortened(label, labelWidth)), start_(std::chrono::steady_clock::now()) {}

ProgressBar::~ProgressBar() { finish(); }

void ProgressBar::update(Phase phase, std::int64_t done, std::int64_t total) {
    if (!enabled_ || total <= 0) return;
    done = std::clamp<std::int64_t>(done, 0, total);
    const int p = int(phase);
    const int permille = phaseStart[p] + int(done * phaseSpan[p] / total);
    // The module's own counts may restart per pass; the bar only moves forward.
    shownPermille_ = std::max(shownPermille_, permille);
    const int percent = shownPermille_ / 10;
    if (percent == lastPercent_ && p == lastPhase_) return;
    lastPercent_ = percent;
    lastPhase_ = p;
    char bar[barWidth + 1];
    const int filled = percent * barWidth / 100;
    for (int i = 0; i < barWidth; ++i) bar[i] = i < filled ? '#' : '.';
    bar[barWidth] = 0;
    std::fprintf(stderr, "\r\033[K%s [%s] %3d%% %s%s", label_.c_str(), bar, percent, phaseNames[p],
                 timeLeft(secondsSince(start_), shownPermille_ / 1000.0).c_str());
    std::fflush(stderr);
    drawn_ = true;
}

void ProgressBar::finish() {
    if (!drawn_) return;
    std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
    drawn_ = false;
    lastPercent_ = -1;
    lastPhase_ = -1;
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
    const std::string left = total_ ? timeLeft(secondsSince(start_), double(done_) / double(total_)) : "";
    std::fprintf(stderr, "\r\033[K[%zu/%zu done] %s%s", done_, total_, shortened(current_, 40).c_str(), left.c_str());
    std::fflush(stderr);
    drawn_ = true;
}

}  // namespace cli
