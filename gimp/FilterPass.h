// One pass of the module over a block of pixels, driven through ENTRYPOINT by the host side
// library exactly as `lumadrift apply` drives it: 8-bit samples as they are, 16-bit ones in
// the host's range with the command-line host's mapping, alpha kept, grey run as RGB.
// Knows nothing of GIMP, so the plug-in and its dialog share it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "hostsettings/SettingsAssembly.h"
#include "host/HostApi.h"

namespace lumagimp {

// Interleaved samples, rows without padding: 1 grey, 2 grey + alpha, 3 RGB, 4 RGBA.
struct Pixels {
    int width = 0, height = 0, channels = 3;
    int bits = 8;                    // 8, or 16 with samples 0..65535 (the PNG range)
    std::vector<std::uint8_t> s8;    // bits 8
    std::vector<std::uint16_t> s16;  // bits 16
    std::size_t sampleCount() const { return std::size_t(width) * std::size_t(height) * std::size_t(channels); }
};

// Grey (+ alpha) as RGB (+ alpha), each grey sample copied to the three colours.
Pixels expandGrey(const Pixels& grey);
// RGB (+ alpha) back to grey when every pixel is still grey (R = G = B); false otherwise.
bool collapseToGrey(Pixels& rgb);

struct PassOutcome {
    bool ok = false;
    std::string message;  // why not, for the user
};

using PassProgress = std::function<void(std::int32_t done, std::int32_t total)>;

// The module's result for `in` under `settings`, in `out` (same size; grey input comes back
// grey when the result is grey, as RGB otherwise). The module is loaded from `modulePath`.
PassOutcome runPass(const std::string& modulePath, const Pixels& in, const hostsettings::DescriptorValues& settings,
                    Pixels& out, const PassProgress& progress = {});

// The smallest side the filter takes, and what a user is told about a smaller area.
constexpr int minimumSide = 6;
std::string tooSmallMessage(int width, int height);

}  // namespace lumagimp
