#!/usr/bin/env bash
# Builds the image libraries of the command-line host for WebAssembly, from Debian's source
# packages of the versions installed natively, so that the page decodes and encodes exactly
# as `lumadrift apply` does: zlib, libpng, libjpeg-turbo, libwebp (with mux/demux), libdeflate,
# libtiff, expat and Exiv2, static.
#
# Usage: scripts/web-libs.sh one|threads ...   prints the prefix of each variant, one a line.
#   one      the one-thread page module
#   threads  the module of a cross-origin isolated page: compiled with -pthread (shared memory
#            and atomics), which every object of a threaded wasm program must be
#
# A prefix is kept outside any build tree, under $LUMADRIFT_WEB_CACHE (default
# ~/.cache/lumadrift-web/<variant>), with what it was built from in its VERSIONS file: this
# script's own text, the emscripten version and the source versions. It is reused while that
# file matches what this run would build, so a clean clone on the same machine rebuilds
# nothing, and any change of the recipe, the toolchain or a package rebuilds. The unpacked
# sources stay in <cache>/src; each variant's log is <cache>/<variant>.log, the libraries'
# own logs <cache>/log-<variant>/.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
CACHE="${LUMADRIFT_WEB_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/lumadrift-web}"
SRC="$CACHE/src"
[ $# -ne 0 ] || { echo "usage: $0 one|threads ..." >&2; exit 2; }
for variant in "$@"; do
  case "$variant" in one|threads) ;; *) echo "web-libs: unknown variant '$variant'" >&2; exit 2 ;; esac
done
mkdir -p "$CACHE"

# emcc's JS optimiser needs Debian's acorn.
export NODE_PATH=/usr/share/nodejs
# Configure checks run their test programs under node; its fetch() would not read a file path.
export NODE_OPTIONS="--no-experimental-fetch${NODE_OPTIONS:+ $NODE_OPTIONS}"
export EM_CACHE="${EM_CACHE:-/usr/share/emscripten/cache}"

# Source package, and the installed binary package whose version names the wanted source.
SOURCES=(zlib:zlib1g libpng1.6:libpng16-16 libjpeg-turbo:libjpeg62-turbo libwebp:libwebp7
         libdeflate:libdeflate0 tiff:libtiff6 expat:libexpat1 exiv2:libexiv2-27)

# What a prefix is built from, one fact a line; the prefix's VERSIONS must say the same.
manifest() {
  local entry
  echo "variant $1"
  echo "recipe $(sha256sum "$0" | cut -d' ' -f1)"
  echo "emscripten $(dpkg-query -W -f='${Version}' emscripten 2>/dev/null || echo none) $(emcc --version | head -1)"
  for entry in "${SOURCES[@]}"; do
    echo "${entry%%:*} $(dpkg-query -W -f='${Version}\n' "${entry#*:}" 2>/dev/null | head -1)"
  done
}

# apt-get source needs deb-src lines: the system's own sources with Types deb-src, so no
# address is written here.
ensure_deb_src() {
  local list=/etc/apt/sources.list.d/lumadrift-src.sources
  if ! apt-get indextargets 2>/dev/null | grep -q 'Identifier: Sources'; then
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources | $sudo tee "$list" >/dev/null
    $sudo apt-get update -qq
  fi
}

# Unpacks source package $1 at version $2 into $SRC/$1 (kept while that version is wanted);
# when that version is not served (the security suite lists versions it does not serve), the
# next older one that is, said on stderr and in VERSIONS. Prints the version unpacked.
fetch() {
  local src="$1" want="$2" dir="$SRC/$1" v
  if [ -f "$dir.version" ] && [ "$(cut -d' ' -f1 "$dir.version")" = "$want" ] && [ -d "$dir" ]; then
    cut -d' ' -f2 "$dir.version"
    return 0
  fi
  rm -rf "$dir" "$dir.version"
  local versions=("$want")
  mapfile -t -O 1 versions < <(apt-cache showsrc "$src" | sed -n 's/^Version: //p' | sort -V -r -u |
                               while read -r x; do dpkg --compare-versions "$x" lt "$want" && echo "$x"; done)
  for v in "${versions[@]}"; do
    rm -rf "$dir.tmp"
    mkdir -p "$dir.tmp"
    if (cd "$dir.tmp" && apt-get source -qq "$src=$v") >&2; then
      mv "$(find "$dir.tmp" -mindepth 1 -maxdepth 1 -type d | head -1)" "$dir"
      rm -rf "$dir.tmp"
      echo "$want $v" >"$dir.version"
      [ "$v" = "$want" ] || echo "web-libs: $src $want is not served; using $v" >&2
      echo "$v"
      return 0
    fi
  done
  rm -rf "$dir.tmp"
  echo "web-libs: no source of $src could be fetched" >&2
  return 1
}

# CMake's type-size checks read the test binary, which emcc does not leave in a form they
# understand (they answer 9): wasm32's sizes, given.
TYPE_SIZES=(-DHAVE_SIZE_T=TRUE -DSIZE_T=4 -DHAVE_UNSIGNED_LONG=TRUE -DUNSIGNED_LONG=4
            -DHAVE_SIZEOF_SIZE_T=TRUE -DSIZEOF_SIZE_T=4)
cmake_lib() {
  local name="$1" dir="$2"
  shift 2
  rm -rf "$WL/b-$name"
  emcmake cmake -S "$dir" -B "$WL/b-$name" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$PREFIX" -DCMAKE_PREFIX_PATH="$PREFIX" -DCMAKE_FIND_ROOT_PATH="$PREFIX" \
    -DCMAKE_C_FLAGS="$CFLAGS_COMMON" -DCMAKE_CXX_FLAGS="$CFLAGS_COMMON -fexceptions" \
    -DBUILD_SHARED_LIBS=OFF "${TYPE_SIZES[@]}" "$@" >"$LOGS/$name.log" 2>&1
  ninja -C "$WL/b-$name" install >>"$LOGS/$name.log" 2>&1
}

step() {
  echo "web-libs: $1" >&2
  "build_$1"
}

build_zlib() {
  # zlib's own configure script knows emcc; only the static library.
  rm -rf "$WL/b-zlib" && cp -r "$SRC/zlib" "$WL/b-zlib"
  (cd "$WL/b-zlib" && CFLAGS="$CFLAGS_COMMON" emconfigure ./configure --static --prefix="$PREFIX" &&
    emmake make -j4 libz.a && emmake make install) >"$LOGS/zlib.log" 2>&1
}
build_libpng() {
  cmake_lib libpng "$SRC/libpng1.6" -DPNG_SHARED=OFF -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
    -DZLIB_LIBRARY="$PREFIX/lib/libz.a" -DZLIB_INCLUDE_DIR="$PREFIX/include" -DPNG_HARDWARE_OPTIMIZATIONS=OFF
}
build_libjpeg() {
  # libjpeg-turbo's SIMD is x86/ARM assembly; its C code gives the same bytes.
  cmake_lib libjpeg "$SRC/libjpeg-turbo" -DENABLE_SHARED=OFF -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF \
    -DWITH_JPEG8=OFF
}
build_libwebp() {
  cmake_lib libwebp "$SRC/libwebp" -DWEBP_BUILD_ANIM_UTILS=OFF -DWEBP_BUILD_CWEBP=OFF -DWEBP_BUILD_DWEBP=OFF \
    -DWEBP_BUILD_GIF2WEBP=OFF -DWEBP_BUILD_IMG2WEBP=OFF -DWEBP_BUILD_VWEBP=OFF -DWEBP_BUILD_WEBPINFO=OFF \
    -DWEBP_BUILD_WEBPMUX=OFF -DWEBP_BUILD_EXTRAS=OFF -DWEBP_BUILD_WEBP_JS=OFF -DWEBP_BUILD_LIBWEBPMUX=ON \
    -DWEBP_ENABLE_SIMD=OFF -DWEBP_USE_THREAD=OFF -DWEBP_NEAR_LOSSLESS=ON
}
build_libdeflate() {
  # Debian's libdeflate 1.14 builds with its Makefile; only the static library and header.
  rm -rf "$WL/b-libdeflate" && cp -r "$SRC/libdeflate" "$WL/b-libdeflate"
  (cd "$WL/b-libdeflate" && emmake make -j4 CC=emcc AR=emar CFLAGS="$CFLAGS_COMMON" libdeflate.a &&
    cp libdeflate.a "$PREFIX/lib/" && cp libdeflate.h "$PREFIX/include/") >"$LOGS/libdeflate.log" 2>&1
}
build_tiff() {
  cmake_lib tiff "$SRC/tiff" -Dtiff-tools=OFF -Dtiff-tests=OFF -Dtiff-contrib=OFF -Dtiff-docs=OFF \
    -Dzstd=OFF -Dlzma=OFF -Djbig=OFF -Dlerc=OFF -Dwebp=OFF -Dcxx=OFF -Dlibdeflate=ON \
    -DDeflate_INCLUDE_DIR="$PREFIX/include" -DDeflate_LIBRARY="$PREFIX/lib/libdeflate.a" \
    -DZLIB_LIBRARY="$PREFIX/lib/libz.a" -DZLIB_INCLUDE_DIR="$PREFIX/include" \
    -DJPEG_LIBRARY="$PREFIX/lib/libjpeg.a" -DJPEG_INCLUDE_DIR="$PREFIX/include"
}
build_expat() {
  cmake_lib expat "$SRC/expat/expat" -DEXPAT_SHARED_LIBS=OFF -DEXPAT_BUILD_TOOLS=OFF -DEXPAT_BUILD_EXAMPLES=OFF \
    -DEXPAT_BUILD_TESTS=OFF -DEXPAT_BUILD_DOCS=OFF
}
# Its hardening flags pass the compiler check but need a stack guard emscripten has not got.
build_exiv2() {
  cmake_lib exiv2 "$SRC/exiv2" -DEXIV2_ENABLE_XMP=ON -DEXIV2_ENABLE_PNG=ON -DEXIV2_ENABLE_BMFF=ON \
    -DEXIV2_ENABLE_NLS=OFF -DEXIV2_ENABLE_CURL=OFF -DEXIV2_ENABLE_WEBREADY=OFF -DEXIV2_BUILD_SAMPLES=OFF \
    -DEXIV2_BUILD_EXIV2_COMMAND=OFF -DEXIV2_BUILD_UNIT_TESTS=OFF -DEXIV2_ENABLE_DYNAMIC_RUNTIME=OFF \
    -DEXIV2_ENABLE_PRINTUCS2=OFF -DEXIV2_ENABLE_LENSDATA=ON -DEXIV2_ENABLE_VIDEO=OFF \
    -DIconv_IS_BUILT_IN=ON -DHAS_FSTACK_PROTECTOR_STRONG=OFF -DHAS_FSTACK_CLASH_PROTECTION=OFF -DHAS_FCF_PROTECTION=OFF \
    -DZLIB_LIBRARY="$PREFIX/lib/libz.a" -DZLIB_INCLUDE_DIR="$PREFIX/include" \
    -DEXPAT_LIBRARY="$PREFIX/lib/libexpat.a" -DEXPAT_INCLUDE_DIR="$PREFIX/include"
}

pids=()
for variant in "$@"; do
  PREFIX="$CACHE/$variant"
  WL="$CACHE/build-$variant"
  LOGS="$CACHE/log-$variant"
  (
    # Other checkouts on this machine share the cache: one builder per variant, one fetcher.
    exec 8>"$CACHE/$variant.lock"
    flock 8
    want=$(manifest "$variant")
    if [ -f "$PREFIX/VERSIONS" ] && [ "$(sed '/^$/,$d' "$PREFIX/VERSIONS")" = "$want" ]; then
      exit 0
    fi
    started=$(date +%s)
    # Same floating-point rules as the native build.
    CFLAGS_COMMON="-O2 -ffp-contract=off"
    [ "$variant" = threads ] && CFLAGS_COMMON+=" -pthread"
    rm -rf "$PREFIX" "$WL" "$LOGS"
    mkdir -p "$PREFIX" "$WL" "$LOGS" "$SRC"
    used=""
    {
      exec 7>"$CACHE/src.lock"
      flock 7
      ensure_deb_src
      for entry in "${SOURCES[@]}"; do
        v=$(fetch "${entry%%:*}" "$(dpkg-query -W -f='${Version}\n' "${entry#*:}" | head -1)") || exit 1
        used+="${entry%%:*} $v"$'\n'
      done
      # Debian's security patches test "#if XML_DTD == 1"; the CMake-made header defines it
      # empty. (Once per unpacked source: the variants build side by side from it.)
      sed -i 's/^#cmakedefine XML_DTD$/#cmakedefine XML_DTD 1/; s/^#cmakedefine XML_NS$/#cmakedefine XML_NS 1/' \
        "$SRC/expat/expat/expat_config.h.cmake"
      exec 7>&-
    } 2>>"$CACHE/$variant.log"
    for lib in zlib libpng libjpeg libwebp libdeflate tiff expat exiv2; do
      if ! step "$lib" 2>>"$CACHE/$variant.log"; then
        echo "web-libs: building $lib ($variant) failed; its log, $LOGS/$lib.log:" >&2
        tail -40 "$LOGS/$lib.log" >&2
        exit 1
      fi
    done
    { echo "$want"; echo; echo "# sources unpacked"; printf '%s' "$used"
      echo "# built in $(( $(date +%s) - started )) s"; } >"$PREFIX/VERSIONS"
    rm -rf "$WL"
    echo "web-libs: $variant libraries built in $(( $(date +%s) - started )) s" >&2
  ) >/dev/null &
  pids+=($!)
done
# The variants build side by side; their prefixes in the order asked.
status=0
for i in "${!pids[@]}"; do wait "${pids[$i]}" || status=1; done
[ $status -eq 0 ] || exit 1
for variant in "$@"; do echo "$CACHE/$variant"; done
