// POSIX side of the platform seam: messages go to stderr, the module path comes from the
// dynamic loader, and host handles stay the host's to free.
#include <dlfcn.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>
#ifdef __EMSCRIPTEN_PTHREADS__
#include <emscripten/threading.h>
#endif

#include <cstdint>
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

void adviseLargePages(void* data, std::size_t bytes) {
#ifdef MADV_HUGEPAGE
    // madvise wants whole pages: the page-aligned interior of the buffer.
    const long pageSize = sysconf(_SC_PAGESIZE);
    const std::size_t page = pageSize > 0 ? std::size_t(pageSize) : 4096;
    const auto begin = (reinterpret_cast<std::uintptr_t>(data) + page - 1) & ~std::uintptr_t(page - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~std::uintptr_t(page - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}

// A WebAssembly build without shared memory (the page's) has no second thread: every pass then
// runs on the calling thread, and a thread asked for is refused rather than left waiting.
// A threaded one (a cross-origin isolated page) starts one worker of the browser per core it
// reports, less the calling thread, before any pass: asking for no more than that many keeps
// every thread from waiting for a worker to be made while the caller blocks.
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
#define LUMADRIFT_ONE_THREAD 1
#endif

unsigned availableProcessors() {
#if defined(LUMADRIFT_ONE_THREAD)
    return 1;
#elif defined(__EMSCRIPTEN_PTHREADS__)
    const int cores = emscripten_num_logical_cores();
    return cores > 0 ? unsigned(cores) : 1;
#else
#ifdef __linux__
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0) return unsigned(n);
    }
#endif
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? unsigned(n) : 1;
#endif
}

namespace {

void* runThread(void* thread) {
    static_cast<const Thread*>(thread)->runEntry();
    return nullptr;
}

}  // namespace

bool Thread::start(Entry entry, void* argument) {
    if (running_) return false;
    entry_ = entry;
    argument_ = argument;
#ifdef LUMADRIFT_ONE_THREAD
    return false;
#endif
    pthread_t thread{};
    if (pthread_create(&thread, nullptr, runThread, this) != 0) return false;
    handle_ = std::uintptr_t(thread);
    running_ = true;
    return true;
}

void Thread::join() {
    if (!running_) return;
    pthread_join(pthread_t(handle_), nullptr);
    running_ = false;
}

void setMessageHook(MessageHook hook) { messageHook = hook; }

}  // namespace platform
