#!/usr/bin/env bash
# Builds the image libraries of the command-line host for WebAssembly, from Debian's source
# packages of the versions installed natively, so that the page decodes and encodes exactly
# as `lumadrift apply` does: zlib, libpng, libjpeg-turbo, libwebp (with mux/demux), libdeflate,
# libtiff, expat and Exiv2, static, into build/web-libs/prefix.
# Usage: scripts/web-libs.sh   (BUILD_DIR overrides build/; does nothing when the prefix is
# complete). The log of every step is in build/web-libs/log/.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${BUILD_DIR:-$ROOT/build}"
WL="$BUILD/web-libs"
SRC="$WL/src"
PREFIX="$WL/prefix"
LOGS="$WL/log"
STAMP="$PREFIX/.complete-v1"
[ -f "$STAMP" ] && exit 0
mkdir -p "$SRC" "$PREFIX" "$LOGS"

# emcc's JS optimiser needs Debian's acorn.
export NODE_PATH=/usr/share/nodejs
# Configure checks run their test programs under node; its fetch() would not read a file path.
export NODE_OPTIONS="--no-experimental-fetch${NODE_OPTIONS:+ $NODE_OPTIONS}"
export EM_CACHE="${EM_CACHE:-/usr/share/emscripten/cache}"
TOOLCHAIN=/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake
# Same floating point rules as the native build; no threads (the page's module has none).
CFLAGS_COMMON="-O2 -ffp-contract=off"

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

# Unpacks source package $1 at the version of installed binary package $2 into $SRC/$1;
# when that version is not served, the newest one that is, said in the log.
fetch() {
  local src="$1" bin="$2" ver dir
  if [ -d "$SRC/$src" ]; then cat "$SRC/$src.version" >>"$WL/versions.txt"; return 0; fi
  ver=$(dpkg-query -W -f='${Version}\n' "$bin" | head -1)
  mkdir -p "$SRC/tmp-$src"
  if ! (cd "$SRC/tmp-$src" && apt-get source -qq "$src=$ver") >"$LOGS/fetch-$src.log" 2>&1; then
    ver=$(apt-cache showsrc "$src" | sed -n 's/^Version: //p' | head -1)
    echo "web-libs: $src at the installed version is not served; using $ver" | tee -a "$LOGS/fetch-$src.log"
    (cd "$SRC/tmp-$src" && apt-get source -qq "$src=$ver") >>"$LOGS/fetch-$src.log" 2>&1
  fi
  dir=$(find "$SRC/tmp-$src" -mindepth 1 -maxdepth 1 -type d | head -1)
  mv "$dir" "$SRC/$src"
  rm -rf "$SRC/tmp-$src"
  echo "$src $ver" >"$SRC/$src.version"
  cat "$SRC/$src.version" >>"$WL/versions.txt"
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
  echo "web-libs: $1"
  if ! "build_$1"; then
    echo "web-libs: $1 failed; its log:" >&2
    tail -40 "$LOGS/$1.log" >&2
    exit 1
  fi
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
  # Debian's security patches test "#if XML_DTD == 1"; the CMake-made header defines it empty.
  sed -i 's/^#cmakedefine XML_DTD$/#cmakedefine XML_DTD 1/; s/^#cmakedefine XML_NS$/#cmakedefine XML_NS 1/' \
    "$SRC/expat/expat/expat_config.h.cmake"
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

ensure_deb_src
rm -f "$WL/versions.txt"
fetch zlib zlib1g
fetch libpng1.6 libpng16-16
fetch libjpeg-turbo libjpeg62-turbo
fetch libwebp libwebp7
fetch libdeflate libdeflate0
fetch tiff libtiff6
fetch expat libexpat1
fetch exiv2 libexiv2-27
# The unpacked folders are named after the source and its upstream version.
for lib in zlib libpng1.6 libjpeg-turbo libwebp libdeflate tiff expat exiv2; do
  [ -d "$SRC/$lib" ] || { echo "web-libs: source of $lib missing" >&2; exit 1; }
done
for lib in zlib libpng libjpeg libwebp libdeflate tiff expat exiv2; do
  [ -f "$PREFIX/.done-$lib" ] || { step "$lib"; touch "$PREFIX/.done-$lib"; }
done
cp "$WL/versions.txt" "$PREFIX/versions.txt"
touch "$STAMP"
echo "web-libs: done ($PREFIX)"
