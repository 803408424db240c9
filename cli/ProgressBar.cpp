#include "cli/ProgressBar.h"

#include <cstdio>

namespace cli {

namespace {
constexpr int barWidth = 30;
}

ProgressBar::ProgressBar(bool enabled, std::string label) : enabled_(enabled), label_(std::move(label)) {
    if (label_.size() > 40) label_ = "..." + label_.substr(label_.size() - 37);
}

ProgressBar::~ProgressBar() { finish(); }

void ProgressBar::update(std::int32_t done, std::int32_t total) {
    if (!enabled_ || total <= 0) return;
    if (done < 0) done = 0;
    if (done > total) done = total;
    const int percent = int(std::int64_t(done) * 100 / total);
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
    lastPercent_ = -1;
}

}  // namespace cli
