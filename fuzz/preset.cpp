// Preset reading of the command-line host on fuzzed files and --set arguments. Property: the
// only failure is a SettingsError with its reason; a preset the host assembled, saved as its
// own text and read again, gives the same descriptor (a preset made by the host reads the
// same when it comes back).
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "FuzzInput.h"
#include "hostsettings/SettingsAssembly.h"

namespace {

std::string writeFile(const std::string& name, const std::string& bytes) {
    static const fuzz::ScratchFile preset("preset"), again("again");
    const std::string path = name == "preset" ? preset.path : again.path;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input in(data, size);
    // A few --set arguments first (length-prefixed), then the preset file's bytes.
    std::vector<std::string> sets;
    for (int n = in.byte() % 4; n > 0; --n) sets.push_back(in.bytes(in.byte() % 48));
    const std::string preset = in.rest();
    const std::string path = writeFile("preset", preset);

    std::optional<hostsettings::RunSettings> run;
    try {
        run = hostsettings::RunSettings::assemble(path, sets);
    } catch (const hostsettings::SettingsError& e) {
        if (std::string(e.what()).empty()) fuzz::violated("a settings error without its reason");
        return 0;
    }
    const std::string text = run->text();
    const hostsettings::DescriptorValues values = run->descriptor();
    for (const auto& [code, value] : values) {
        (void)code;
        if (value.size() > 254) fuzz::violated("a descriptor value longer than a string of the host API");
    }
    // Values end at line breaks, and one holding a tab is reported and left out: none can
    // reach the module, which would refuse it on replay.
    for (const auto& [code, value] : values) {
        (void)code;
        if (value.find_first_of("\r\n\t") != std::string::npos) fuzz::violated("a value the module cannot replay");
    }
    const std::string again = writeFile("again", text);
    try {
        const hostsettings::RunSettings reread = hostsettings::RunSettings::assemble(again, {});
        if (reread.descriptor() != values) fuzz::violated("the host's own settings text reads back differently");
    } catch (const hostsettings::SettingsError& e) {
        fuzz::violated(std::string("the host's own settings text is refused: ") + e.what());
    }
    return 0;
}
