#!/usr/bin/env bash
# Configures (first time) and builds the trees of the one source tree, side by side:
#   build/native  Linux, g++          build/win32  i686 Windows    build/win64  x86_64 Windows
#   build/sanitize  Linux, g++ with AddressSanitizer and UndefinedBehaviorSanitizer (every test)
#   build/fuzz      Linux, clang: the libFuzzer targets of fuzz/ only
#   build/gimp3     Debian 13, g++ inside the GIMP 3 root (scripts/gimp3-root.sh): the module
#                   and the GIMP 3 plug-in; left out quietly when the root is not made
#   build/web       WebAssembly, emscripten: the page of web/ in build/web/site (its image
#                   libraries first, by scripts/web-libs.sh, once)
# Usage: scripts/build.sh [native] [win32] [win64] [sanitize] [fuzz] [gimp3] [web]
#        (default: the first three, and gimp3 when the root is there)
# The Windows trees link the image libraries of scripts/mingw-libs.sh (kept under ~/.cache).
# BUILD_DIR overrides build/. Each tree's output goes to build/build-<tree>.log and is shown
# when that tree fails.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${BUILD_DIR:-$ROOT/build}"
trees=("$@")
if [ ${#trees[@]} -eq 0 ]; then
  trees=(native win32 win64)
  "$ROOT/scripts/gimp3-root.sh" present && trees+=(gimp3)
fi
mkdir -p "$BUILD"

build_tree() {
  local tree="$1" dir="$BUILD/$1" targets=() arch="" libs=""
  local args=(-S "$ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release)
  case "$tree" in
    win32) arch=i686 ;;
    win64) arch=x86_64 ;;
    # Optimised, with line numbers for the sanitizers' reports.
    sanitize) args=(-S "$ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMADRIFT_SANITIZE=ON) ;;
    fuzz)
      args=(-S "$ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMADRIFT_FUZZ=ON
            -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)
      targets=(fuzzers) ;;
    web)
      "$ROOT/scripts/web-libs.sh" || return 1
      # emcc's JS optimiser needs Debian's acorn; node 20's fetch() would not read a file path.
      export NODE_PATH=/usr/share/nodejs NODE_OPTIONS="--no-experimental-fetch"
      args=(-S "$ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release
            -DCMAKE_TOOLCHAIN_FILE=/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake
            "-DLUMADRIFT_WEB_LIBS=$BUILD/web-libs/prefix" "-DLUMADRIFT_NATIVE_CLI=$BUILD/native/lumadrift") ;;
  esac
  if [ "$tree" = gimp3 ]; then
    # Inside the root, the source and build folders at their own paths.
    local inside=("$ROOT/scripts/gimp3-root.sh" run --bind "$ROOT" --bind "$BUILD" --)
    args=(-S "$ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLUMADRIFT_GIMP_ONLY=ON)
    mkdir -p "$dir"
    if [ ! -f "$dir/build.ninja" ]; then
      "${inside[@]}" cmake "${args[@]}" || return 1
    fi
    "${inside[@]}" ninja -C "$dir"
    return
  fi
  if [ -n "$arch" ]; then
    args+=("-DCMAKE_TOOLCHAIN_FILE=$ROOT/cmake/toolchain-$arch-w64-mingw32.cmake")
    # The image libraries of lumadrift.exe: built once per machine (a few minutes), then reused.
    libs=$("$ROOT/scripts/mingw-libs.sh" "$arch") || return 1
    args+=("-DLUMADRIFT_MINGW_LIBS=$libs")
  fi
  if [ ! -f "$dir/build.ninja" ] ||
     { [ -n "$libs" ] && ! grep -qxF "LUMADRIFT_MINGW_LIBS:PATH=$libs" "$dir/CMakeCache.txt"; }; then
    cmake "${args[@]}" || return 1
  fi
  ninja -C "$dir" "${targets[@]}"
}

pids=()
trap 'kill "${pids[@]}" 2>/dev/null; exit 130' INT TERM HUP
for tree in "${trees[@]}"; do
  case "$tree" in native|win32|win64|sanitize|fuzz|gimp3|web) ;; *) echo "build.sh: unknown tree '$tree'" >&2; exit 2 ;; esac
  build_tree "$tree" >"$BUILD/build-$tree.log" 2>&1 &
  pids+=($!)
done

failed=()
for i in "${!trees[@]}"; do
  wait "${pids[$i]}" || failed+=("${trees[$i]}")
done
for tree in "${failed[@]}"; do
  echo "=== build/$tree failed; its output:" >&2
  grep -v '^\[[0-9]*/[0-9]*\] ' "$BUILD/build-$tree.log" | tail -60 >&2
done
if [ ${#failed[@]} -ne 0 ]; then
  echo "build: FAILED: ${failed[*]}" >&2
  exit 1
fi
echo "build: ${trees[*]} up to date"
