// One file through the filter: read, hand to the module through the filter record as a
// host replaying a recorded action does, map the result back, write it atomically.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "cli/Codecs.h"
#include "cli/ProgressBar.h"
#include "hostsettings/SettingsAssembly.h"

namespace hostside {
class Module;
}

namespace cli {

struct ApplyJob {
    std::string input;                     // "-": standard input
    std::string output;                    // "-": standard output
    std::optional<std::string> outFormat;  // the extension that names the format of "-"
    std::string modulePath;
    hostsettings::DescriptorValues settings;
    std::optional<std::string> recordPath;
    WriteOptions writeOptions;
    bool overwrite = false;  // an existing output that is not the input may be replaced
    bool inPlace = false;    // the output may be the input itself
    bool quiet = false;
    // Told the progress of each phase beside the terminal's bar (the web page's bar); may be empty.
    std::function<void(Phase phase, std::int64_t done, std::int64_t total)> onProgress;
    std::optional<int> page;  // 1-based: this page of a file of several alone, else every page
    bool autoOrient = false;  // each page turned upright by its stated orientation before the filter
    // A note when the result has every colour sample of the input, naming the settings that
    // would change it (the command line's words; the web page shows its own settings).
    bool noteIfUnchanged = false;
};

// Exit status of the run: 0 done, 1 failed, 130 interrupted. Errors are reported on stderr
// naming the file and the reason.
int applyOne(const ApplyJob& job);

// The filter of applyOne on an image in memory, for a preview that reads and writes no file:
// the samples become those the output file would hold (the job's depth and flatten, grey
// written as grey). job.input names the image in messages; the job's files are not looked at.
// 0 done, else applyOne's exit status with the reason on stderr.
int filterInMemory(const ApplyJob& job, hostside::Module& module, Image& img);

// Exit status used when Ctrl-C stopped a run.
constexpr int interruptedStatus = 130;

// Why `output` may not be written for `input` under the overwrite rules (an existing file
// needs `overwrite`, the input itself `inPlace`); empty when it may. Links are followed.
std::string overwriteRefusal(const std::string& input, const std::string& output, bool overwrite, bool inPlace);

}  // namespace cli
