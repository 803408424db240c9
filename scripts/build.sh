#!/usr/bin/env bash
# Configures (first time) and builds the trees of the one source tree, side by side:
#   build/native  Linux, g++          build/win32  i686 Windows    build/win64  x86_64 Windows
#   build/sanitize  Linux, g++ with AddressSanitizer and UndefinedBehaviorSanitizer (every test)
#   build/fuzz      Linux, clang: the libFuzzer targets of fuzz/ only
#   build/gimp3     Debian 13, g++ inside the GIMP 3 root (scripts/gimp3-root.sh): the module
#                   and the GIMP 3 plug-in; left out quietly when the root is not made
#   build/web       WebAssembly, emscripten: the page of web/ in build/web/site; its threaded
#                   module is built first in build/web-threads (the image libraries of both by
#                   scripts/web-libs.sh, kept under ~/.cache)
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
      local prefixes
      prefixes=$("$ROOT/scripts/web-libs.sh" one threads) || return 1
      libs=$(sed -n 1p <<<"$prefixes")
      # emcc's JS optimiser needs Debian's acorn; node 20's fetch() would not read a file path.
      export NODE_PATH=/usr/share/nodejs NODE_OPTIONS="--no-experimental-fetch"
      local web=(-G Ninja -DCMAKE_BUILD_TYPE=Release
                 -DCMAKE_TOOLCHAIN_FILE=/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake)
      # The threaded module first, into the page's folder of this tree.
      configure "$BUILD/web-threads" "$(sed -n 2p <<<"$prefixes")" -S "$ROOT" -B "$BUILD/web-threads" "${web[@]}" \
        -DLUMADRIFT_WEB_THREADS=ON "-DLUMADRIFT_WEB_SITE=$dir/site" || return 1
      ninja -C "$BUILD/web-threads" lumadrift_web || return 1
      args=(-S "$ROOT" -B "$dir" "${web[@]}" "-DLUMADRIFT_NATIVE_CLI=$BUILD/native/lumadrift") ;;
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
  fi
  configure "$dir" "$libs" "${args[@]}" || return 1
  ninja -C "$dir" "${targets[@]}"
}

# Configures tree $1 (cmake arguments from $3 on) when it is new or its image libraries'
# prefix $2 (may be empty) is not the one it was configured with.
configure() {
  local dir="$1" libs="$2" var=LUMADRIFT_MINGW_LIBS
  shift 2
  case "$dir" in */web|*/web-threads) var=LUMADRIFT_WEB_LIBS ;; esac
  [ -n "$libs" ] && set -- "$@" "-D$var=$libs"
  if [ ! -f "$dir/build.ninja" ] ||
     { [ -n "$libs" ] && ! grep -qxF "$var:PATH=$libs" "$dir/CMakeCache.txt"; }; then
    cmake "$@" || return 1
  fi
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
