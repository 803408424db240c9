// 16-bit samples between a file (0..65535) and the filter record (0..32768). The way back
// keeps every sample the run left unchanged as the file's own value, so untouched pixels
// survive bit for bit although the host range holds only 32769 levels.
#pragma once

#include <cstdint>

namespace hostside {

constexpr std::uint16_t fileToHost(std::uint16_t v) {
    return std::uint16_t((std::uint32_t(v) * 32768u + 32767u) / 65535u);
}

constexpr std::uint16_t hostToFile(std::uint16_t h) {
    if (h >= 32768) return 65535;  // also what a module writing beyond the range gets
    return std::uint16_t((std::uint32_t(h) * 65535u + 16384u) / 32768u);
}

// One sample of the output: `original` is the file's sample, `sent` what the host gave
// the module for it, `back` what the module left in the output buffer.
constexpr std::uint16_t writeBack(std::uint16_t original, std::uint16_t sent, std::uint16_t back) {
    return back == sent ? original : hostToFile(back);
}

static_assert(fileToHost(0) == 0 && fileToHost(65535) == 32768 && hostToFile(32768) == 65535);
static_assert(hostToFile(fileToHost(32768)) == 32768);

}  // namespace hostside
