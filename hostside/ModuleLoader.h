// Loads a filter module and finds its ENTRYPOINT: LoadLibraryA/GetProcAddress on Windows,
// dlopen/dlsym elsewhere. On Windows it can also take over the module's message boxes so
// that a run never waits for a user: the box is recorded and answered with OK.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/HostApi.h"

namespace hostside {

// A message box the module asked for, as intercepted.
struct ModuleMessage {
    std::string caption;
    std::string text;
    std::uint32_t flags = 0;  // MB_* style bits, e.g. 0x30 for exclamation + OK
};

class Module {
public:
    // nullptr on failure, with the reason in *error.
    static std::unique_ptr<Module> load(const std::string& path, std::string* error);
    ~Module();
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    ps::PluginEntry entry() const { return entry_; }
    const std::string& path() const { return path_; }

    // Windows: patches the module's import of USER32!MessageBoxA so that every box is
    // recorded (and, with echo, printed on stderr) and answered IDOK without a display.
    // Answers false where the module shows no boxes (POSIX: it prints on stderr itself)
    // or the import was not found.
    bool interceptMessageBoxes(bool echoToStderr);
    // Windows: points the module's import of dll!function at replacement; answers what it
    // pointed at before, or null when the module has no such import (always, on POSIX).
    void* replaceImport(const char* dll, const char* function, void* replacement);
    // The boxes intercepted so far (from any module), and clearing them.
    static std::vector<ModuleMessage> takeMessages();

private:
    Module() = default;
    void* handle_ = nullptr;
    ps::PluginEntry entry_ = nullptr;
    std::string path_;
};

}  // namespace hostside
