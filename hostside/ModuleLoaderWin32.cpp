/*
 * Loads a filter DLL, resolves its entry point and can redirect functions the DLL imports.
 * Redirection walks the import table of the loaded image in memory and overwrites one address
 * slot, so it affects calls made through that module's own table and needs the module loaded
 * first. Message boxes caught this way go into a list shared by the whole process.
 */
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "hostside/ModuleLoader.h"

namespace hostside {

std::vector<ModuleMessage>& interceptedMessages();

namespace {
// One flag for the process: the latest interceptMessageBoxes call decides for every patched
// module.
bool echoMessages = false;

// Signature and calling convention must match MessageBoxA, since the module calls this through its
// patched slot.
int WINAPI recordMessageBox(HWND, LPCSTR text, LPCSTR caption, UINT flags) {
    ModuleMessage m{caption ? caption : "", text ? text : "", std::uint32_t(flags)};
    if (echoMessages) std::fprintf(stderr, "%s: %s\n", m.caption.c_str(), m.text.c_str());
    interceptedMessages().push_back(std::move(m));
    return IDOK;
}

// The import address slot of dll!function in the module, or null.
void** importSlot(HMODULE module, const char* dll, const char* function) {
    auto* base = reinterpret_cast<std::uint8_t*>(module);
    auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
    if (dos->e_magic != IMAGE_DOS_SIGNATURE) return nullptr;
    auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (!dir.VirtualAddress) return nullptr;
    for (auto* imp = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress); imp->Name; ++imp) {
        if (_stricmp(reinterpret_cast<const char*>(base + imp->Name), dll) != 0) continue;
        auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(
            base + (imp->OriginalFirstThunk ? imp->OriginalFirstThunk : imp->FirstThunk));
        // The loader has overwritten this array with addresses, while names still identifies the
        // functions. Both advance together, so a match at names[2] gives slots[2].
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + imp->FirstThunk);
        for (; names->u1.AddressOfData; ++names, ++slots) {
            // An import by ordinal carries no name to compare.
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            auto* byName = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<const char*>(byName->Name), function) == 0)
                return reinterpret_cast<void**>(&slots->u1.Function);
        }
    }
    return nullptr;
}
}  // namespace

std::unique_ptr<Module> Module::load(const std::string& path, std::string* error) {
    HMODULE handle = LoadLibraryA(path.c_str());
    if (!handle) {
        if (error) *error = "cannot load " + path + " (error " + std::to_string(GetLastError()) + ")";
        return nullptr;
    }
    FARPROC symbol = GetProcAddress(handle, "ENTRYPOINT");
    if (!symbol) {
        if (error) *error = "no ENTRYPOINT in " + path;
        // No Module owns the handle yet, so its destructor cannot unload it.
        FreeLibrary(handle);
        return nullptr;
    }
    std::unique_ptr<Module> m(new Module);
    m->handle_ = handle;
    m->entry_ = reinterpret_cast<ps::PluginEntry>(reinterpret_cast<void*>(symbol));
    m->path_ = path;
    return m;
}

Module::~Module() {
    if (handle_) FreeLibrary(static_cast<HMODULE>(handle_));
}

void* Module::replaceImport(const char* dll, const char* function, void* replacement) {
    void** slot = importSlot(static_cast<HMODULE>(handle_), dll, function);
    if (!slot) return nullptr;
    DWORD old = 0;
    // The slot's page may be read-only after loading, and writing to it would then fault.
    if (!VirtualProtect(slot, sizeof(void*), PAGE_READWRITE, &old)) return nullptr;
    void* previous = *slot;
    *slot = replacement;
    VirtualProtect(slot, sizeof(void*), old, &old);
    return previous;
}

bool Module::interceptMessageBoxes(bool echoToStderr) {
    // Set before patching, so the first intercepted box already follows it.
    echoMessages = echoToStderr;
    return replaceImport("USER32.dll", "MessageBoxA", reinterpret_cast<void*>(&recordMessageBox)) != nullptr;
}

}  // namespace hostside
