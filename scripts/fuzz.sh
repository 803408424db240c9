#!/usr/bin/env bash
# Builds the fuzz tree (clang, libFuzzer, AddressSanitizer + UndefinedBehaviorSanitizer) and
# runs every target of fuzz/ for FUZZ_SECONDS seconds (default 60), all at once, each from
# its committed seed corpus (fuzz/corpus/NAME, only read) and what earlier runs in this
# build folder found (BUILD/fuzz-corpus/NAME). One line per target:
#   fuzz: NAME EXECS execs, N crashes
# Crashes, property violations and hangs are kept as BUILD/fuzz-artifacts/NAME-*; the whole
# libFuzzer output of a target is BUILD/fuzz-NAME.log. Exits non-zero when any target crashed.
#
# Environment: BUILD_DIR (default build/), FUZZ_SECONDS, FUZZ_TARGETS (names, default all),
# FUZZ_TIMEOUT (seconds one input may take, default 10), FUZZ_ARGS (more libFuzzer options).
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${BUILD_DIR:-$ROOT/build}"
export BUILD_DIR="$BUILD"
seconds="${FUZZ_SECONDS:-60}"
per_input="${FUZZ_TIMEOUT:-10}"
[ "${FUZZ_SKIP_BUILD:-0}" = 1 ] || "$ROOT/scripts/build.sh" fuzz >/dev/null

bin="$BUILD/fuzz/fuzz"
read -r -a targets <<<"${FUZZ_TARGETS:-$(cd "$ROOT/fuzz/corpus" && echo *)}"
mkdir -p "$BUILD/fuzz-artifacts"
# A sanitizer report of any kind ends the run as a crash, with a stack.
export ASAN_OPTIONS="${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

run_target() {
  local name="$1" work="$BUILD/fuzz-corpus/$1"
  mkdir -p "$work"
  # -rss_limit_mb: the readers may hold a few images of the size their checks allow.
  "$bin/fuzz_$name" -max_total_time="$seconds" -timeout="$per_input" -rss_limit_mb=4096 \
    -print_final_stats=1 -artifact_prefix="$BUILD/fuzz-artifacts/$name-" ${FUZZ_ARGS:-} \
    "$work" "$ROOT/fuzz/corpus/$name" >"$BUILD/fuzz-$name.log" 2>&1 </dev/null
}

pids=()
trap 'kill "${pids[@]}" 2>/dev/null; exit 130' INT TERM HUP
before=$(ls "$BUILD/fuzz-artifacts" | wc -l)
: >"$BUILD/fuzz-coverage.txt"  # NAME EXECS COVERAGE per target, of this run
for name in "${targets[@]}"; do
  [ -x "$bin/fuzz_$name" ] || { echo "fuzz: no target $name" >&2; exit 2; }
  : >"$BUILD/fuzz-$name.rc"
  ( rc=0; run_target "$name" || rc=$?; echo "$rc" >"$BUILD/fuzz-$name.rc" ) &
  pids+=($!)
done
wait "${pids[@]}" || true

failed=0
for name in "${targets[@]}"; do
  log="$BUILD/fuzz-$name.log"
  # The final statistics say how many inputs ran, also after a crash.
  execs=$(sed -nE 's/^stat::number_of_executed_units: *([0-9]+).*/\1/p' "$log" | tail -1)
  [ -n "$execs" ] || execs=$(sed -nE 's/^#([0-9]+).*/\1/p' "$log" | tail -1)
  # One saved input per crash, property violation, hang or memory overrun.
  crashes=$(grep -c 'Test unit written to' "$log" || true)
  rc=$(cat "$BUILD/fuzz-$name.rc")
  [ "$rc" -ne 0 ] && [ "$crashes" -eq 0 ] && crashes=1
  cov=$(grep -oE 'cov: [0-9]+' "$log" | tail -1 | tr -dc 0-9)
  echo "fuzz: $name ${execs:-0} execs, $crashes crashes"
  echo "$name ${execs:-0} ${cov:-0}" >>"$BUILD/fuzz-coverage.txt"
  [ "$rc" -ne 0 ] && failed=1
done
if [ $failed -ne 0 ]; then
  echo "fuzz: FAILED; inputs in $BUILD/fuzz-artifacts (new: $(( $(ls "$BUILD/fuzz-artifacts" | wc -l) - before ))), logs in $BUILD/fuzz-*.log" >&2
  exit 1
fi
