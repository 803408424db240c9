// The command line of `lumadrift`.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace cli {

class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class Command { Help, Version, Settings, Apply };

struct Options {
    Command command = Command::Help;
    std::vector<std::string> inputs;       // apply: the input files
    std::optional<std::string> output;     // apply: the single output file
    std::optional<std::string> outDir;     // apply: batch into this folder
    std::optional<std::string> outFormat;  // batch: extension of the outputs (png, tif, ...)
    int jobs = 1;
    std::optional<std::string> preset;
    std::vector<std::string> sets;
    std::optional<std::string> record;
    std::optional<std::string> module;
    int jpegQuality = 95;
    bool qualityGiven = false;
    bool overwrite = false;  // replace an existing output that is not the input
    bool inPlace = false;    // write over the input itself
    bool quiet = false;
};

// Throws UsageError with a message for the user.
Options parseOptions(const std::vector<std::string>& args);

std::string helpText();

}  // namespace cli
