// POSIX side of the platform seam: messages go to stderr, the module path comes from the
// dynamic loader, and host handles stay the host's to free.
#include <dlfcn.h>

#include <cstdio>

#include "host/Platform.h"

void* moduleInstance = nullptr;

namespace {

platform::MessageHook messageHook = nullptr;

// Any address inside this module identifies it to the loader.
void moduleAnchor() {}

// The load-time entry: keep the base address the loader mapped this module at.
__attribute__((constructor)) void storeModuleInstance() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&moduleAnchor), &info) != 0) moduleInstance = info.dli_fbase;
}

}  // namespace

namespace platform {

void showMessage(const char* text) {
    if (messageHook) {
        messageHook(text ? text : "");
        return;
    }
    std::fprintf(stderr, "Lumadrift: %s\n", text ? text : "");
}

std::string moduleFileName() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&moduleAnchor), &info) == 0 || !info.dli_fname) return {};
    return info.dli_fname;
}

char folderSeparator() { return '/'; }

// A POSIX host allocates its handles its own way; freeing them here could only corrupt
// its heap, so the host keeps ownership.
void freeHostHandle(ps::Handle) {}

void setMessageHook(MessageHook hook) { messageHook = hook; }

}  // namespace platform
