#!/usr/bin/env bash
# Builds the fuzz tree (clang, libFuzzer, AddressSanitizer + UndefinedBehaviorSanitizer) and
# runs every target of fuzz/ for FUZZ_SECONDS seconds (default 60), all at once, each from
# its committed seed corpus (fuzz/corpus/NAME, only read) and what earlier runs in this
# build folder found (BUILD/fuzz-corpus/NAME). One line per target:
#   fuzz: NAME EXECS execs, N crashes
# followed, when N is not 0, by what they were: "(2 crashes: 1 over the memory limit, 1 slow)".
# Crashes, property violations, inputs over the memory limit and slow inputs are kept as
# BUILD/fuzz-artifacts/NAME-{crash,oom,timeout,leak}-*; the whole libFuzzer output of a
# target is BUILD/fuzz-NAME.log. Exits non-zero when any target failed.
#
# Memory: one allocation above FUZZ_MALLOC_MB (default 256) or a process above FUZZ_RSS_MB
# (default 1536) is a failure of its own ("over the memory limit"), on any machine: the
# readers bound what a length field may allocate far below that, and the targets skip
# images the host's memory check would refuse.
# Time: an input over FUZZ_TIMEOUT seconds (default 60: the sanitizers, and all targets at
# once beside other builds on a small machine) is tried again alone once the runs are over;
# it fails only when it is also slow there (FUZZ_ALONE_TIMEOUT, default 20 seconds), else
# the line notes it as slow under load.
#
# Environment: BUILD_DIR (default build/), FUZZ_SECONDS, FUZZ_TARGETS (names, default all),
# FUZZ_TIMEOUT, FUZZ_ALONE_TIMEOUT, FUZZ_MALLOC_MB, FUZZ_RSS_MB, FUZZ_ARGS (more libFuzzer
# options, for example -fork=N for a long run).
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${BUILD_DIR:-$ROOT/build}"
export BUILD_DIR="$BUILD"
seconds="${FUZZ_SECONDS:-60}"
per_input="${FUZZ_TIMEOUT:-60}"
alone="${FUZZ_ALONE_TIMEOUT:-20}"
malloc_mb="${FUZZ_MALLOC_MB:-256}"
rss_mb="${FUZZ_RSS_MB:-1536}"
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
  "$bin/fuzz_$name" -max_total_time="$seconds" -timeout="$per_input" \
    -malloc_limit_mb="$malloc_mb" -rss_limit_mb="$rss_mb" -print_final_stats=1 \
    -artifact_prefix="$BUILD/fuzz-artifacts/$name-" ${FUZZ_ARGS:-} \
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

# What a saved input was, from its name; a slow one is tried alone first.
kind_of() {
  local name="$1" file="$2"
  case "$(basename "$file")" in
    "$name"-oom-*) echo "over the memory limit" ;;
    "$name"-leak-*) echo "leak" ;;
    "$name"-timeout-*)
      if timeout -k 5 $(( alone * 3 )) "$bin/fuzz_$name" -timeout="$alone" -malloc_limit_mb="$malloc_mb" \
           -rss_limit_mb="$rss_mb" "$file" >"$BUILD/fuzz-$name-alone.log" 2>&1 </dev/null; then
        echo "slow under load"
      else
        echo "slow"
      fi ;;
    *) echo "crash" ;;
  esac
}

failed=0
for name in "${targets[@]}"; do
  log="$BUILD/fuzz-$name.log"
  # The final statistics say how many inputs ran, also after a crash.
  execs=$(sed -nE 's/^stat::number_of_executed_units: *([0-9]+).*/\1/p' "$log" | tail -1)
  [ -n "$execs" ] || execs=$(sed -nE 's/^#([0-9]+).*/\1/p' "$log" | tail -1)
  rc=$(cat "$BUILD/fuzz-$name.rc")
  # One saved input per crash, property violation, hang or memory overrun.
  declare -A kinds=()
  crashes=0
  while read -r file; do
    [ -n "$file" ] || continue
    kind=$(kind_of "$name" "$file")
    kinds[$kind]=$(( ${kinds[$kind]:-0} + 1 ))
    [ "$kind" = "slow under load" ] || crashes=$(( crashes + 1 ))
  done < <(sed -nE 's/.*Test unit written to (.*)$/\1/p' "$log")
  # A run that ended badly without saving its input is one crash too.
  if [ "$rc" -ne 0 ] && [ $crashes -eq 0 ] && [ -z "${kinds[slow under load]:-}" ]; then
    crashes=1; kinds[crash]=1
  fi
  detail=""
  for kind in "${!kinds[@]}"; do detail+="${detail:+, }${kinds[$kind]} $kind"; done
  cov=$(grep -oE 'cov: [0-9]+' "$log" | tail -1 | tr -dc 0-9 || true)
  echo "fuzz: $name ${execs:-0} execs, $crashes crashes${detail:+ ($detail)}"
  echo "$name ${execs:-0} ${cov:-0}" >>"$BUILD/fuzz-coverage.txt"
  [ $crashes -ne 0 ] && failed=1
  unset kinds
done
if [ $failed -ne 0 ]; then
  echo "fuzz: FAILED; inputs in $BUILD/fuzz-artifacts (new: $(( $(ls "$BUILD/fuzz-artifacts" | wc -l) - before ))), logs in $BUILD/fuzz-*.log" >&2
  exit 1
fi
