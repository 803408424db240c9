// One file through the filter: read, hand to the module through the filter record as a
// host replaying a recorded action does, map the result back, write it atomically.
#pragma once

#include <optional>
#include <string>

#include "cli/Codecs.h"
#include "cli/SettingsAssembly.h"

namespace cli {

struct ApplyJob {
    std::string input;
    std::string output;
    std::string modulePath;
    DescriptorValues settings;
    std::optional<std::string> recordPath;
    WriteOptions writeOptions;
    bool quiet = false;
};

// Exit status of the run: 0 done, 1 failed, 130 interrupted. Errors are reported on stderr
// naming the file and the reason.
int applyOne(const ApplyJob& job);

// Exit status used when Ctrl-C stopped a run.
constexpr int interruptedStatus = 130;

// Writes `write(path)` to a temporary file beside `destination` and renames it into place;
// on any failure (or an interrupt before the rename) the temporary file is removed and
// `destination` is left as it was. Throws ImageError with the reason.
template <typename Writer>
void writeAtomically(const std::string& destination, Writer write);

}  // namespace cli

#include "cli/AtomicWrite.inl"
