/*
 * Measures an open file by seeking to its end, giving 0 when that fails, and words sizes for
 * messages.
 */
#include "cli/ReaderLimits.h"

namespace cli {

std::uint64_t streamSize(std::FILE* file) {
    std::uint64_t size = 0;
    if (std::fseek(file, 0, SEEK_END) == 0) {
        const long end = std::ftell(file);
        if (end > 0) size = std::uint64_t(end);
    }
    std::fseek(file, 0, SEEK_SET);
    return size;
}

std::string megabytes(std::uint64_t bytes) {
    // Rounds up: 1048576 bytes give 1 MB, 1048577 give 2 MB, 0 stays 0.
    return std::to_string((bytes + (std::uint64_t(1) << 20) - 1) >> 20) + " MB";
}

std::string blockTooLarge(const std::string& what, std::uint64_t bytes) {
    return what + " of " + megabytes(bytes) + " is larger than the " + megabytes(maxMetadataBlockBytes) +
           " this program reads for one metadata block";
}

}  // namespace cli
