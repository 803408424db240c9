// The command line of `lumadrift`.
#pragma once

#include <array>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "hostsettings/SettingsAssembly.h"

namespace cli {

class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class Command { Help, Version, Settings, Apply };

struct Options {
    Command command = Command::Help;
    std::vector<std::string> inputs;          // apply: the input files
    std::optional<std::string> output;        // apply: the single output file
    std::optional<std::string> outDir;        // apply: batch into this folder
    std::optional<std::string> outFormat;     // batch: extension of the outputs (png, tif, ...)
    std::optional<std::string> nameTemplate;  // batch: output name, e.g. "{stem}-ld.{ext}"
    bool recursive = false;                   // batch: folders among the inputs, sub-folders mirrored
    int jobs = 0;                             // batch: files at once (0 until parsed: see -j)
    int threads = 0;                          // threads per file (0: the module's own choice)
    bool jobsGiven = false, threadsGiven = false;
    std::optional<int> depth;                   // 8 or 16: the output's sample depth
    std::optional<std::array<int, 3>> flatten;  // alpha composited over this colour (0..255)
    bool listSettings = false;                  // settings --list
    // --preset files and --set values in the order given; later ones win.
    hostsettings::SettingsSteps steps;
    std::optional<std::string> record;
    std::optional<std::string> module;
    int jpegQuality = 95;
    bool qualityGiven = false;
    bool overwrite = false;     // replace an existing output that is not the input
    bool inPlace = false;       // write over the input itself
    bool skipExisting = false;  // leave an existing output as it is and write only the missing ones
    bool autoOrient = false;    // turn the pixels as the stated orientation says, then state 1
    bool quiet = false;
    std::optional<int> page;         // --page N (1-based): that page of a file of several
    std::optional<int> compression;  // --compression N: zlib level of PNG and TIFF outputs
    bool lossless = false;           // --lossless: WebP output lossless whatever the input was
};

// Throws UsageError with a message for the user.
Options parseOptions(const std::vector<std::string>& args);

std::string helpText();

}  // namespace cli
