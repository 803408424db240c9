#include <dlfcn.h>

#include "hostside/ModuleLoader.h"

namespace hostside {

std::unique_ptr<Module> Module::load(const std::string& path, std::string* error) {
    // RTLD_LOCAL: the module's symbols stay its own, as a Windows DLL's would.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        if (error) *error = dlerror();
        return nullptr;
    }
    void* symbol = dlsym(handle, "ENTRYPOINT");
    if (!symbol) {
        if (error) *error = "no ENTRYPOINT in " + path;
        dlclose(handle);
        return nullptr;
    }
    std::unique_ptr<Module> m(new Module);
    m->handle_ = handle;
    m->entry_ = reinterpret_cast<ps::PluginEntry>(symbol);
    m->path_ = path;
    return m;
}

Module::~Module() {
    if (handle_) dlclose(handle_);
}

// The POSIX module prints its messages on stderr itself.
bool Module::interceptMessageBoxes(bool) { return false; }

void* Module::replaceImport(const char*, const char*, void*) { return nullptr; }

}  // namespace hostside
