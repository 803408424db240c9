// Windows side of the platform seam: the only file of the core that includes windows.h.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "host/Platform.h"

void* moduleInstance = nullptr;

// The load-time entry: the instance handle is stored for every notification, so it is
// valid whichever notification comes first.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD /*reason*/, LPVOID /*reserved*/) {
    moduleInstance = instance;
    return TRUE;
}

namespace {

platform::MessageHook messageHook = nullptr;

// Frees the global memory object that holds the given block, if it is one.
void freeGlobalBlock(const void* block) {
    HGLOBAL object = GlobalHandle(block);
    if (!object) return;
    GlobalUnlock(object);
    GlobalFree(object);
}

}  // namespace

namespace platform {

void showMessage(const char* text) {
    if (messageHook) {
        messageHook(text ? text : "");
        return;
    }
    MessageBoxA(nullptr, text ? text : "", "Lumadrift", MB_OK | MB_ICONEXCLAMATION);
}

std::string moduleFileName() {
    char path[MAX_PATH + 1] = {};
    DWORD n = GetModuleFileNameA(static_cast<HMODULE>(moduleInstance), path, MAX_PATH);
    if (n > MAX_PATH) n = MAX_PATH;
    return std::string(path, n);
}

char folderSeparator() { return '\\'; }

// Without a handle suite the host's handle is taken as a pointer to its master pointer,
// both in Windows global memory: the block first, then the object holding the handle.
void freeHostHandle(ps::Handle handle) {
    if (!handle) return;
    void* block = *static_cast<void**>(handle);
    if (block) freeGlobalBlock(block);
    freeGlobalBlock(handle);
}

void adviseLargePages(void*, std::size_t) {}

unsigned availableProcessors() {
    DWORD_PTR process = 0, system = 0;
    unsigned n = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system))
        for (; process != 0; process &= process - 1) ++n;
    return n > 0 ? n : 1;
}

namespace {

DWORD WINAPI runThread(LPVOID thread) {
    static_cast<const Thread*>(thread)->runEntry();
    return 0;
}

}  // namespace

bool Thread::start(Entry entry, void* argument) {
    if (running_) return false;
    entry_ = entry;
    argument_ = argument;
    HANDLE thread = CreateThread(nullptr, 0, runThread, this, 0, nullptr);
    if (!thread) return false;
    handle_ = reinterpret_cast<std::uintptr_t>(thread);
    running_ = true;
    return true;
}

void Thread::join() {
    if (!running_) return;
    const HANDLE thread = reinterpret_cast<HANDLE>(handle_);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    running_ = false;
}

void setMessageHook(MessageHook hook) { messageHook = hook; }

}  // namespace platform
