#!/usr/bin/env bash
# Installs what a fresh Debian machine lacks for building and testing every target.
# Idempotent and quiet when everything is already there.
set -euo pipefail

# fonts-wine: Wine's own "MS Sans Serif" and Tahoma, which scripts/test.sh puts into the
# test prefix so that dialogs measure as they do on Windows.
# gimp, libgimp2.0-dev: the GIMP plug-in and its tests (imagemagick and xdotool for the dialog's
# screenshot and OK; gtk2-engines-pixbuf keeps GIMP's theme quiet).
# debootstrap: the Debian 13 root with GIMP 3 the GIMP 3 plug-in is built and tested in
# (scripts/gimp3-root.sh, made once per machine below and reused).
# dpkg-dev, nasm, libz-mingw-w64-dev: scripts/mingw-libs.sh, which builds lumadrift.exe's image
# libraries from Debian's sources (nasm for libjpeg-turbo's SIMD code; zlib is Debian's own
# mingw-w64 build). libimage-exiftool-perl: the metadata tests read files with exiftool.
# parallel, man-db: the README's batch command and the installed manual page, under test.
# clang and libfuzzer-14-dev: the fuzz tree (Debian 12's clang is version 14; the libFuzzer
# package must be of the same version).
# libimage-exiftool-perl, dpkg-dev: exiftool reads the maker's notes of real camera files back
# in the tests; the files are exiftool's own test images, from its source package (below).
# clang-format: the code format make test checks (scripts/format.sh); version 14, as the tree
# is formatted with it.
# emscripten, dpkg-dev (apt-get source of the image libraries) and chromium: the web tree and
# its tests in a real browser; playwright-core (npm, web/package-lock.json) drives chromium.
pkgs=(g++ cmake ninja-build make pkg-config googletest libgtest-dev
      g++-mingw-w64-x86-64 g++-mingw-w64-i686 binutils-mingw-w64-x86-64 binutils-mingw-w64-i686
      wine wine64 wine32:i386 xvfb fonts-wine
      libpng-dev libtiff-dev libjpeg62-turbo-dev zlib1g-dev libexiv2-dev
      libwebp-dev libdeflate-dev libexpat1-dev
      dpkg-dev nasm libz-mingw-w64-dev libimage-exiftool-perl
      python3 fonts-dejavu-core python3-opencv python3-numpy time
      clang libfuzzer-14-dev clang-format
      gimp libgimp2.0-dev imagemagick xdotool gtk2-engines-pixbuf
      parallel man-db debootstrap
      emscripten dpkg-dev chromium)

ROOT="$(cd "$(dirname "$0")/.." && pwd)"
# The browser tests' driver, from the lock file (it downloads no browser of its own).
npm_deps() {
  [ -f "$ROOT/web/node_modules/playwright-core/package.json" ] && return 0
  command -v npm >/dev/null || { echo "deps: npm is missing (Node.js 20 or later with npm)" >&2; return 1; }
  echo "deps: installing web/ test modules"
  (cd "$ROOT/web" && npm ci --no-audit --no-fund --silent)
}

missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
command -v node >/dev/null || missing+=(nodejs npm)
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
if [ ${#missing[@]} -ne 0 ]; then
  echo "deps: installing ${missing[*]}"
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    $SUDO dpkg --add-architecture i386
  fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
npm_deps

# exiftool's test images (t/images of its source package: camera JPEGs with their maker's
# notes), unpacked once into a cache outside the build tree (tests/cli/makernotes-test.sh).
# apt-get source needs deb-src lines: those of the archive apt already uses, derived from its
# own source list, so that no address is written anywhere.
cache="${XDG_CACHE_HOME:-$HOME/.cache}/lumadrift-exiftool"
if ! ls -d "$cache"/libimage-exiftool-perl-*/t/images >/dev/null 2>&1; then
  echo "deps: fetching exiftool's test images into $cache"
  if ! grep -qs '^Types:.*deb-src' /etc/apt/sources.list.d/*.sources && ! grep -qs '^deb-src ' /etc/apt/sources.list; then
    if [ -f /etc/apt/sources.list.d/debian.sources ]; then
      sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources |
        $SUDO tee /etc/apt/sources.list.d/lumadrift-src.sources >/dev/null
    else
      sed -n 's/^deb /deb-src /p' /etc/apt/sources.list | $SUDO tee /etc/apt/sources.list.d/lumadrift-src.list >/dev/null
    fi
    $SUDO apt-get update -qq
  fi
  version="$(dpkg-query -W -f='${Version}' libimage-exiftool-perl)"
  mkdir -p "$cache"
  # The installed version's source where the archive serves it, else the one it offers.
  (cd "$cache" && { apt-get source -qq "libimage-exiftool-perl=$version" || apt-get source -qq libimage-exiftool-perl; } \
    >/dev/null 2>&1) || { echo "deps: could not fetch exiftool's source package" >&2; exit 1; }
fi

# The Debian 13 root with GIMP 3 (made once per machine, then reused).
root_script="$(cd "$(dirname "$0")" && pwd)/gimp3-root.sh"
"$root_script" present || exec $SUDO "$root_script" make
