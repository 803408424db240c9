// The one seam to the operating system. Everything else in host/, settings/ and engine/ is
// portable; a Windows and a POSIX implementation sit behind these calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/HostApi.h"

// The module's instance handle, stored by its load-time entry.
extern void* moduleInstance;

namespace platform {

// A modal message titled "Lumadrift" with an exclamation icon and OK (POSIX: stderr).
void showMessage(const char* text);
// Full path of the module file.
std::string moduleFileName();
// The directory separator that ends a folder path.
char folderSeparator();
// Frees a host handle when the host offers no handle suite (Windows global memory; on
// POSIX the host keeps ownership and nothing is done).
void freeHostHandle(ps::Handle handle);
// Asks that a large, not yet touched pixel buffer be backed by large pages, which makes its
// first touch and its release far cheaper (POSIX: madvise where the system has it;
// Windows: nothing, large pages need a privilege hosts do not have). Only a hint.
void adviseLargePages(void* data, std::size_t bytes);

// Processors this process may run on (the affinity mask), at least 1.
unsigned availableProcessors();

// A thread of this process, joined by its owner's destructor at the latest.
class Thread {
public:
    using Entry = void (*)(void* argument);
    Thread() = default;
    ~Thread() { join(); }
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;
    // Runs entry(argument) on a new thread; false when the system could not make one.
    bool start(Entry entry, void* argument);
    // Waits for the thread to end; nothing when none was started.
    void join();
    // What the new thread runs (the object outlives it: it is joined first).
    void runEntry() const { entry_(argument_); }

private:
    Entry entry_ = nullptr;
    void* argument_ = nullptr;
    std::uintptr_t handle_ = 0;
    bool running_ = false;
};

// Test seam: while a hook is set, showMessage hands the text to it instead of showing
// anything (unit tests run headless, also under Wine, where a box would block). Null
// restores the normal message.
using MessageHook = void (*)(const char* text);
void setMessageHook(MessageHook hook);

}  // namespace platform
