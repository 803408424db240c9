#!/usr/bin/env bash
# How much of the code each fuzz target is for its corpus reaches. Builds the fuzz targets a
# second time with clang's source coverage (BUILD/fuzz-coverage), runs every input of
# BUILD/fuzz-corpus/NAME and fuzz/corpus/NAME once, and prints per target:
#   coverage: NAME lines HIT/ALL (P%), branches HIT/ALL (P%)
# over the functions the target is for (a reader's target leaves out the writer beside it).
# The full reports are BUILD/fuzz-coverage/NAME.txt.
#
# Usage: scripts/fuzz-coverage.sh [NAME...]   (default: every target)
# Environment: BUILD_DIR (default build/).
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${BUILD_DIR:-$ROOT/build}"
tree="$BUILD/fuzz-coverage"
flags="-fprofile-instr-generate -fcoverage-mapping"
if [ ! -f "$tree/build.ninja" ]; then
  cmake -S "$ROOT" -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMADRIFT_FUZZ=ON \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    "-DCMAKE_C_FLAGS=$flags" "-DCMAKE_CXX_FLAGS=$flags" "-DCMAKE_EXE_LINKER_FLAGS=-fprofile-instr-generate" >/dev/null
fi
ninja -C "$tree" fuzzers >/dev/null

# The files each target is for, and the functions in them it is not for.
sources() {
  case "$1" in
    settings_text) echo "settings/*.cpp" ;;
    preset) echo "hostsettings/SettingsAssembly.cpp hostsettings/KeySuggestion.cpp settings/*.cpp" ;;
    descriptor) echo "host/ScriptParameters.cpp plugin/EntryPoint.cpp host/PluginContext.cpp" ;;
    filter) echo "engine/*.cpp plugin/EntryPoint.cpp host/ImageExchange*.cpp host/PluginContext.cpp" ;;
    png) echo "cli/PngCodec.cpp" ;;
    tiff) echo "cli/TiffCodec.cpp" ;;
    jpeg) echo "cli/JpegCodec.cpp" ;;
    pnm) echo "cli/PnmCodec.cpp" ;;
    webp) echo "cli/WebpCodec.cpp" ;;
  esac
}
leftOut() {
  case "$1" in
    png | tiff | jpeg | pnm | webp) echo '[Ww]rite|[Ee]ncode|Compress|Mux|rawProfile' ;;
    *) echo '^$' ;;
  esac
}

read -r -a targets <<<"${*:-$(cd "$ROOT/fuzz/corpus" && echo *)}"
for name in "${targets[@]}"; do
  profile="$tree/$name.profraw"
  rm -f "$profile"
  mkdir -p "$BUILD/fuzz-corpus/$name"
  # -runs=0 runs each input of the folders once and stops.
  ASAN_OPTIONS=detect_leaks=0 LLVM_PROFILE_FILE="$profile" "$tree/fuzz/fuzz_$name" -runs=0 -timeout=30 \
    -rss_limit_mb=4096 "$BUILD/fuzz-corpus/$name" "$ROOT/fuzz/corpus/$name" >"$tree/$name.replay.log" 2>&1
  llvm-profdata merge -sparse "$profile" -o "$tree/$name.profdata"
  # shellcheck disable=SC2046  # the globs of sources() are meant to expand
  files=$(cd "$ROOT" && ls $(sources "$name") | grep -v Win32 | sed "s|^|$ROOT/|")
  # shellcheck disable=SC2086
  llvm-cov report -show-functions "$tree/fuzz/fuzz_$name" -instr-profile="$tree/$name.profdata" $files \
    >"$tree/$name.txt"
  python3 - "$name" "$(leftOut "$name")" "$tree/$name.txt" <<'EOF'
import re, sys
name, leave, report = sys.argv[1], sys.argv[2], sys.argv[3]
lines = missed = branches = missedBranches = 0
for row in open(report):
    f = row.split()
    # Name, then regions, missed, cover, lines, missed, cover, branches, missed, cover.
    if len(f) < 10 or not f[-9].isdigit() or f[0] in ("Name", "TOTAL") or re.search(leave, f[0]):
        continue
    lines += int(f[-6]); missed += int(f[-5]); branches += int(f[-3]); missedBranches += int(f[-2])
pct = lambda hit, all: 100.0 * hit / all if all else 0.0
print(f"coverage: {name} lines {lines - missed}/{lines} ({pct(lines - missed, lines):.1f}%), "
      f"branches {branches - missedBranches}/{branches} ({pct(branches - missedBranches, branches):.1f}%)")
EOF
done
