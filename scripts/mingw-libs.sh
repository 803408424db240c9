#!/usr/bin/env bash
# Builds the image libraries of the command-line host (zlib, libpng, libjpeg-turbo, libdeflate,
# libtiff, libwebp with mux and demux, expat, Exiv2) as static libraries for a mingw-w64 target,
# from Debian's source packages of the versions the native build links, so that lumadrift.exe
# compiles the same codec files against the same library code as the Linux lumadrift and writes
# the same bytes.
#
# Usage: scripts/mingw-libs.sh i686|x86_64 ...   prints the prefix of each target, one a line.
#
# A prefix is kept outside any build tree, under $LUMADRIFT_MINGW_CACHE (default
# ~/.cache/lumadrift-mingw/<target>-w64-mingw32), with the versions it was built from in its
# VERSIONS file: it is reused while that file matches what this run would build (source
# versions, compiler, recipe), so a clean clone on the same machine rebuilds nothing.
# Each build's output goes to <cache>/<target>-w64-mingw32.log and is shown when it fails (the
# libraries' own logs stay in <cache>/build-<target>-w64-mingw32 then). The unpacked sources
# (about 220 MB) stay in <cache>/src for the next build.
#
# Sources: `apt-get source` of the source package of each installed -dev package, at its
# installed version; when the archive does not serve that one (the security suite sometimes
# lists a source it does not have), the next older version it lists, named in the log and in
# VERSIONS. The deb-src entries are made from the archive apt already uses.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
CACHE="${LUMADRIFT_MINGW_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/lumadrift-mingw}"
JOBS="${MINGW_LIBS_JOBS:-$(nproc)}"
# Raise when a fix, an option or a flag below changes: the prefixes are rebuilt.
RECIPE=3

[ $# -ne 0 ] || { echo "usage: $0 i686|x86_64 ..." >&2; exit 2; }
for arch in "$@"; do
  case "$arch" in i686|x86_64) ;; *) echo "mingw-libs: unknown target '$arch'" >&2; exit 2 ;; esac
done
mkdir -p "$CACHE"

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"

# Source package, and the -dev package whose installed version names the wanted source version.
SOURCES=(libpng1.6:libpng-dev libjpeg-turbo:libjpeg62-turbo-dev libdeflate:libdeflate-dev
         tiff:libtiff-dev libwebp:libwebp-dev expat:libexpat1-dev exiv2:libexiv2-dev)

# The archives lumadrift.exe links, in link order; the prefix's image-libraries.cmake names them.
LIBRARIES="exiv2 exiv2-xmp expat webpmux webpdemux webp tiff jpeg deflate png16 z"

wanted_version() {
  dpkg-query -W -f='${source:Version}' "$1" 2>/dev/null || true
}

# What a prefix is built from, one fact a line; the prefix's VERSIONS must say the same.
manifest() {
  local arch="$1" entry
  echo "recipe $RECIPE"
  echo "compiler $("$arch-w64-mingw32-g++-posix" -dumpfullversion 2>/dev/null || echo none)"
  echo "zlib libz-mingw-w64-dev $(dpkg-query -W -f='${Version}' libz-mingw-w64-dev 2>/dev/null || echo none)"
  for entry in "${SOURCES[@]}"; do
    echo "${entry%%:*} $(wanted_version "${entry#*:}")"
  done
}

# deb-src entries for the archive of the existing deb822 lists (same URIs and suites), once.
ensure_deb_src() {
  local list=/etc/apt/sources.list.d/lumadrift-deb-src.sources
  # (Not "| grep -q": with pipefail, apt-cache's broken pipe would count as "none".)
  [ -n "$(apt-cache showsrc libpng1.6 2>/dev/null | sed -n 's/^Package: //p')" ] && return 0
  local tmp
  tmp=$(mktemp)
  local f
  for f in /etc/apt/sources.list.d/*.sources; do
    # Lists that already name sources are not copied again.
    [ -f "$f" ] && ! grep -q 'deb-src' "$f" || continue
    # deb822 stanzas: the same entries, of type deb-src.
    sed 's/^Types:.*$/Types: deb-src/' "$f" >>"$tmp"
    echo >>"$tmp"
  done
  if [ -f /etc/apt/sources.list ]; then
    sed -n 's/^deb \(.*\)$/deb-src \1/p' /etc/apt/sources.list >"$tmp.list"
    [ -s "$tmp.list" ] && $SUDO cp "$tmp.list" /etc/apt/sources.list.d/lumadrift-deb-src.list
    rm -f "$tmp.list"
  fi
  [ -s "$tmp" ] && $SUDO cp "$tmp" "$list" && $SUDO chmod 644 "$list"
  rm -f "$tmp"
  echo "mingw-libs: adding deb-src entries for the archive apt uses" >&2
  $SUDO apt-get update -qq >&2
}

# The local fixes to an unpacked source; each is a no-op once applied.
apply_fixes() {
  case "$1" in
    # Debian's security patches test "#if XML_DTD == 1", but the CMake-made header defines
    # XML_DTD empty: define it as 1, as Debian's own (autotools) build does.
    expat) sed -i 's/^#cmakedefine XML_DTD$/#cmakedefine XML_DTD 1/' "$2/expat/expat_config.h.cmake" ;;
    # Writing a TIFF's metadata, Exiv2 builds the whole new file in a memory buffer that grows
    # by at most 4 MB at a time. glibc moves a large block by remapping its pages; the Windows
    # heaps copy it, so a 144 MB file cost 3-4 s of copying there (0.15 s on Linux). Growing
    # by half the buffer once past 4 MB makes that linear; the bytes written are the same.
    exiv2) sed -i 's|if ( blockSize > maxBlockSize ) blockSize = maxBlockSize ;|if ( blockSize > maxBlockSize ) blockSize = EXV_MAX(maxBlockSize, sizeAlloced_ / 2) ;|' \
             "$2/src/basicio.cpp"
           grep -q 'EXV_MAX(maxBlockSize, sizeAlloced_ / 2)' "$2/src/basicio.cpp" ;;
  esac
}

# Unpacks the source of a package at a version into $SRC/<package> (kept while that version is
# wanted); falls back to older versions the archive lists. Prints the version unpacked.
fetch_source() {
  local pkg="$1" want="$2" v dir="$SRC/$1"
  # .version: the version wanted, then the one unpacked for it.
  if [ -f "$dir/.version" ] && [ "$(cut -d' ' -f1 "$dir/.version")" = "$want" ]; then
    cut -d' ' -f2 "$dir/.version"
    return 0
  fi
  local versions=("$want")
  mapfile -t -O 1 versions < <(apt-cache showsrc "$pkg" | sed -n 's/^Version: //p' | sort -V -r -u |
                               while read -r x; do dpkg --compare-versions "$x" lt "$want" && echo "$x"; done)
  rm -rf "$dir.tmp"
  for v in "${versions[@]}"; do
    mkdir -p "$dir.tmp"
    if (cd "$dir.tmp" && apt-get source -qq "$pkg=$v" >/dev/null 2>&1); then
      rm -rf "$dir"
      mv "$(find "$dir.tmp" -mindepth 1 -maxdepth 1 -type d | head -1)" "$dir"
      rm -rf "$dir.tmp"
      echo "$want $v" >"$dir/.version"
      [ "$v" = "$want" ] || echo "mingw-libs: $pkg $want is not served; using $v" >&2
      echo "$v"
      return 0
    fi
    rm -rf "$dir.tmp"
  done
  echo "mingw-libs: no source of $pkg could be fetched" >&2
  return 1
}

# One target: every library into $PREFIX, static, in dependency order.
build_target() {
  local arch="$1" triple="$1-w64-mingw32"
  local work="$CACHE/build-$triple" flags="-O2"
  # x87 arithmetic would round otherwise than the Linux build (lossless WebP files differ).
  [ "$arch" = i686 ] && flags="$flags -msse2 -mfpmath=sse"
  rm -rf "$work" "$PREFIX"
  mkdir -p "$work" "$PREFIX/lib" "$PREFIX/include"
  # The project's toolchain, looking into the prefix as well.
  cat >"$work/toolchain.cmake" <<TOOLCHAIN
include($ROOT/cmake/toolchain-$triple.cmake)
list(APPEND CMAKE_FIND_ROOT_PATH $PREFIX)
set(CMAKE_CROSSCOMPILING_EMULATOR "")
TOOLCHAIN
  # zlib is Debian's own mingw-w64 build; its import library must not be found.
  cp "/usr/$triple/lib/libz.a" "$PREFIX/lib/"
  cp "/usr/$triple/include/zlib.h" "/usr/$triple/include/zconf.h" "$PREFIX/include/"
  local zlib=(-DZLIB_LIBRARY="$PREFIX/lib/libz.a" -DZLIB_INCLUDE_DIR="$PREFIX/include")
  cmake_lib() {
    local name="$1" src="$2"
    shift 2
    echo "mingw-libs: $triple: $name" >&2
    cmake -S "$src" -B "$work/$name" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$work/toolchain.cmake" \
      -DCMAKE_BUILD_TYPE=None -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
      -DCMAKE_INSTALL_PREFIX="$PREFIX" -DCMAKE_INSTALL_LIBDIR="$PREFIX/lib" -DCMAKE_PREFIX_PATH="$PREFIX" \
      -DBUILD_SHARED_LIBS=OFF "$@" >"$work/$name.log" 2>&1 &&
      ninja -C "$work/$name" -j "$JOBS" install >>"$work/$name.log" 2>&1 ||
      { tail -40 "$work/$name.log" >&2; echo "mingw-libs: $triple: $name failed; see $work/$name.log" >&2; return 1; }
  }
  cmake_lib libpng "$SRC/libpng1.6" "${zlib[@]}" -DPNG_SHARED=OFF -DPNG_EXECUTABLES=OFF -DPNG_TESTS=OFF
  cmake_lib libjpeg-turbo "$SRC/libjpeg-turbo" -DENABLE_SHARED=OFF -DWITH_TURBOJPEG=OFF
  # libdeflate 1.14 has only a Makefile; for mingw it names the archive libdeflatestatic.lib.
  echo "mingw-libs: $triple: libdeflate" >&2
  rm -rf "$work/libdeflate" && cp -a "$SRC/libdeflate" "$work/libdeflate"
  make -C "$work/libdeflate" -j "$JOBS" CC="$triple-gcc-posix" AR="$triple-ar" CFLAGS="$flags" \
       libdeflatestatic.lib >"$work/libdeflate.log" 2>&1 ||
    { tail -40 "$work/libdeflate.log" >&2; return 1; }
  cp "$work/libdeflate/libdeflatestatic.lib" "$PREFIX/lib/libdeflate.a"
  cp "$work/libdeflate/libdeflate.h" "$PREFIX/include/"
  cmake_lib libwebp "$SRC/libwebp" -DWEBP_BUILD_ANIM_UTILS=OFF -DWEBP_BUILD_CWEBP=OFF \
      -DWEBP_BUILD_DWEBP=OFF -DWEBP_BUILD_GIF2WEBP=OFF -DWEBP_BUILD_IMG2WEBP=OFF -DWEBP_BUILD_VWEBP=OFF \
      -DWEBP_BUILD_WEBPINFO=OFF -DWEBP_BUILD_WEBPMUX=OFF -DWEBP_BUILD_EXTRAS=OFF -DWEBP_BUILD_LIBWEBPMUX=ON
  # The codecs the Linux library is used with here: Deflate through libdeflate (its Deflate
  # bytes differ from zlib's), JPEG, LZW, PackBits.
  cmake_lib tiff "$SRC/tiff" "${zlib[@]}" -Dtiff-tools=OFF -Dtiff-tests=OFF -Dtiff-contrib=OFF \
      -Dtiff-docs=OFF -Dzlib=ON -Djpeg=ON -Dlibdeflate=ON -Dzstd=OFF -Dlzma=OFF -Djbig=OFF -Dlerc=OFF \
      -Dwebp=OFF -Dpixarlog=ON -Dcxx=OFF \
      -DDeflate_INCLUDE_DIR="$PREFIX/include" -DDeflate_LIBRARY="$PREFIX/lib/libdeflate.a"
  cmake_lib expat "$SRC/expat/expat" -DEXPAT_SHARED_LIBS=OFF -DEXPAT_BUILD_TOOLS=OFF \
      -DEXPAT_BUILD_EXAMPLES=OFF -DEXPAT_BUILD_TESTS=OFF -DEXPAT_BUILD_DOCS=OFF -DEXPAT_BUILD_PKGCONFIG=ON
  cmake_lib exiv2 "$SRC/exiv2" "${zlib[@]}" -DEXIV2_ENABLE_XMP=ON -DEXIV2_ENABLE_PNG=ON \
      -DEXIV2_ENABLE_BMFF=ON -DEXIV2_ENABLE_NLS=OFF -DEXIV2_ENABLE_VIDEO=ON -DEXIV2_ENABLE_WEBREADY=OFF \
      -DEXIV2_ENABLE_CURL=OFF -DEXIV2_ENABLE_WIN_UNICODE=OFF -DEXIV2_BUILD_SAMPLES=OFF \
      -DEXIV2_BUILD_EXIV2_COMMAND=OFF -DEXIV2_BUILD_UNIT_TESTS=OFF -DEXIV2_BUILD_DOC=OFF \
      -DEXPAT_LIBRARY="$PREFIX/lib/libexpat.a" -DEXPAT_INCLUDE_DIR="$PREFIX/include"
  local lib
  for lib in $LIBRARIES; do
    [ -f "$PREFIX/lib/lib$lib.a" ] || { echo "mingw-libs: $triple: lib$lib.a was not installed" >&2; return 1; }
  done
  # exiv2.pc names none of what the static library needs.
  sed -i 's/^Libs: .*$/& -lexiv2-xmp -lexpat -lz -lpsapi -lws2_32/' "$PREFIX/lib/pkgconfig/exiv2.pc"
  # What the Windows build of the command-line host includes: one target with every archive
  # in link order (Exiv2 needs psapi and ws2_32 of the system).
  local archives=""
  for lib in $LIBRARIES; do archives+="$PREFIX/lib/lib$lib.a;"; done
  cat >"$PREFIX/image-libraries.cmake" <<CMAKE
add_library(lumadrift_image_libraries INTERFACE IMPORTED)
set_target_properties(lumadrift_image_libraries PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES "$PREFIX/include"
  INTERFACE_COMPILE_DEFINITIONS "exiv2lib_STATIC"
  INTERFACE_LINK_LIBRARIES "${archives}psapi;ws2_32")
CMAKE
}

SRC="$CACHE/src"
for arch in "$@"; do
  triple="$arch-w64-mingw32"
  PREFIX="$CACHE/$triple"
  (
    # Both targets may be asked for at once (the Windows trees build side by side), and other
    # checkouts on this machine share the cache: one builder per target, one fetcher in all.
    exec 8>"$CACHE/$triple.lock"
    flock 8
    want=$(manifest "$arch")
    if [ -f "$PREFIX/VERSIONS" ] && [ "$(sed -n '/^recipe /,/^$/p' "$PREFIX/VERSIONS" | sed '/^$/d')" = "$want" ]; then
      echo "$PREFIX"
      exit 0
    fi
    started=$(date +%s)
    {
      exec 7>"$CACHE/src.lock"
      flock 7
      ensure_deb_src
      mkdir -p "$SRC"
      used=""
      for entry in "${SOURCES[@]}"; do
        v=$(fetch_source "${entry%%:*}" "$(wanted_version "${entry#*:}")")
        apply_fixes "${entry%%:*}" "$SRC/${entry%%:*}"
        used+="${entry%%:*} $v"$'\n'
      done
      exec 7>&-
    } 2>>"$CACHE/$triple.log"
    if ! build_target "$arch" 2>>"$CACHE/$triple.log"; then
      echo "mingw-libs: building the $triple libraries failed; see $CACHE/$triple.log" >&2
      tail -50 "$CACHE/$triple.log" >&2
      exit 1
    fi
    { echo "$want"; echo; echo "# sources unpacked"; printf '%s' "$used"
      echo "# built in $(( $(date +%s) - started )) s"; } >"$PREFIX/VERSIONS"
    # The build folders (about 30 MB) are of no further use; the sources stay for the next build.
    rm -rf "$CACHE/build-$triple"
    echo "mingw-libs: $triple libraries built in $(( $(date +%s) - started )) s" >&2
    echo "$PREFIX"
  )
done
