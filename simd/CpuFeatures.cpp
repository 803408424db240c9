#include "simd/CpuFeatures.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

namespace simd {

namespace {

#if defined(__i386__) || defined(__x86_64__)
// AVX2 needs the instructions (cpuid leaf 7) and an operating system that saves the upper
// register halves (OSXSAVE with XCR0 bits 1 and 2), which cpuid alone does not say.
bool avx2Usable() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid_max(0, nullptr) < 7) return false;
    __cpuid(1, a, b, c, d);
    const bool osxsave = (c & (1u << 27)) != 0;
    const bool avx = (c & (1u << 28)) != 0;
    if (!osxsave || !avx) return false;
    unsigned xcr0Lo = 0, xcr0Hi = 0;
    __asm__ volatile("xgetbv" : "=a"(xcr0Lo), "=d"(xcr0Hi) : "c"(0));
    if ((xcr0Lo & 0x6u) != 0x6u) return false;
    __cpuid_count(7, 0, a, b, c, d);
    return (b & (1u << 5)) != 0;
}
#endif

Level detect() {
#if defined(__i386__) || defined(__x86_64__)
    return avx2Usable() ? Level::Avx2 : Level::Sse2;
#elif defined(__wasm_simd128__) && defined(__SSE2__)
    // WebAssembly with 128-bit SIMD: the SSE2 loops compile to wasm vector instructions
    // (emscripten's SSE2 header), with the same integer results. A browser without SIMD
    // refuses the whole module, so there is nothing to detect at run time.
    return Level::Sse2;
#else
    return Level::Scalar;
#endif
}

Level fromEnvironment(Level detected) {
    const char* value = std::getenv("LUMADRIFT_SIMD");
    if (!value) return detected;
    Level wanted = detected;
    if (std::strcmp(value, "scalar") == 0)
        wanted = Level::Scalar;
    else if (std::strcmp(value, "sse2") == 0)
        wanted = Level::Sse2;
    else if (std::strcmp(value, "avx2") == 0)
        wanted = Level::Avx2;
    return static_cast<int>(wanted) < static_cast<int>(detected) ? wanted : detected;
}

constexpr int kUnset = -1;
std::atomic<int> cachedDetected{kUnset};
std::atomic<int> cachedActive{kUnset};

}  // namespace

Level detectedLevel() {
    int level = cachedDetected.load(std::memory_order_relaxed);
    if (level == kUnset) {
        level = static_cast<int>(detect());
        cachedDetected.store(level, std::memory_order_relaxed);
    }
    return static_cast<Level>(level);
}

Level activeLevel() {
    int level = cachedActive.load(std::memory_order_relaxed);
    if (level == kUnset) {
        level = static_cast<int>(fromEnvironment(detectedLevel()));
        cachedActive.store(level, std::memory_order_relaxed);
    }
    return static_cast<Level>(level);
}

void forceLevel(Level level) {
    const Level detected = detectedLevel();
    if (static_cast<int>(level) > static_cast<int>(detected)) level = detected;
    cachedActive.store(static_cast<int>(level), std::memory_order_relaxed);
}

void clearForcedLevel() { cachedActive.store(kUnset, std::memory_order_relaxed); }

const char* levelName(Level level) {
    switch (level) {
        case Level::Avx2:
            return "avx2";
        case Level::Sse2:
            return "sse2";
        default:
            return "scalar";
    }
}

}  // namespace simd
