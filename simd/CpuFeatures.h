// Which vector instruction set the pixel loops use. Detected once at run time, so that every
// build (native, 32-bit and 64-bit Windows) runs on any SSE2 machine and uses AVX2 where the
// processor and the operating system support it. All paths give the same bytes.
#pragma once

namespace simd {

enum class Level : int {
    Scalar = 0,  // the straightforward loops
    Sse2 = 1,    // baseline of every build
    Avx2 = 2,
};

// The best level this machine supports.
Level detectedLevel();

// The level the loops use: the detected one, lowered by the environment variable
// LUMADRIFT_SIMD=scalar|sse2|avx2 (a level above the detected one is not taken), or by
// forceLevel.
Level activeLevel();

// Forces a level for this process (clamped to the detected one); tests compare the paths.
void forceLevel(Level level);
// Back to the detected level and the environment variable.
void clearForcedLevel();

const char* levelName(Level level);

// Whether this build has the AVX2 loops at all. The WebAssembly build leaves their files out
// (wasm has no 256-bit vectors), so every call into them sits behind this constant.
#ifdef LUMADRIFT_NO_AVX2
inline constexpr bool avx2Built = false;
#else
inline constexpr bool avx2Built = true;
#endif

}  // namespace simd
