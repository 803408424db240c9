// The module linked into the host's own program (the WebAssembly build, which has no dynamic
// loading): "loading" answers the ENTRYPOINT of this program, whatever the path. The host
// still reaches the filter only through that entry point and the filter record.
#include "hostside/ModuleLoader.h"

extern "C" void ENTRYPOINT(ps::int16 selector, void* record, std::intptr_t* data, ps::int16* result);

namespace hostside {

std::unique_ptr<Module> Module::load(const std::string& path, std::string*) {
    std::unique_ptr<Module> m(new Module);
    m->entry_ = &ENTRYPOINT;
    m->path_ = path;
    return m;
}

Module::~Module() = default;

// The linked module prints its messages on stderr itself.
bool Module::interceptMessageBoxes(bool) { return false; }

}  // namespace hostside
