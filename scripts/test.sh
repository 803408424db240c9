#!/usr/bin/env bash
# Builds the three trees and runs every test: the native tree directly, both Windows trees
# under Wine. Beside them the native suite runs once more in the sanitizer tree (AddressSanitizer
# and UndefinedBehaviorSanitizer, any report fails its test), and every fuzz target runs
# CI_FUZZ_SECONDS seconds (default 5) from its corpus, and every C++ file is checked against
# .clang-format (scripts/format.sh --check). Prints one summary line; exits non-zero
# if anything fails. HARDENING=0 leaves the sanitizer tree and the fuzzers out (quicker runs
# while working; CI always has them). The web tree (WebAssembly, emscripten) runs its tests
# under node and in headless Chromium against the native build; WEB=0 leaves it out.
#
# The Wine side is made for unattended runs (no terminal, root, no window manager):
#   - a prefix of our own in build/wineprefix, created once and reused by later runs, with
#     Wine's own "MS Sans Serif" and Tahoma in its Fonts folder so that dialog units measure
#     as on Windows (6 x 13 pixels for an 8-point "MS Sans Serif" template);
#   - a private Xvfb display per Windows tree for tests that open windows;
#   - registry settings that keep closed windows fast, turn crashes into exit codes instead
#     of a blocking dialog, and route "open in browser" to a logging script;
#   - one persistent wineserver with no inherited output, so ctest never waits on a pipe;
#   - a timeout on every wine command; on exit our wineserver and our Xvfb are ended.
# Tests see WINEPREFIX, DISPLAY and LUMADRIFT_BROWSER_LOG (what the browser was asked to open).
#
# Environment: BUILD_DIR (default build/), WINE_JOBS (parallel tests per Windows tree, default 8),
# WINE_TEST_TIMEOUT (seconds per Windows test program, default 120).
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${BUILD_DIR:-$ROOT/build}"
export BUILD_DIR="$BUILD"
started=$(date +%s)
mkdir -p "$BUILD/wine"
LOG="$BUILD/wine"
# One run per build folder at a time: runs share the prefix, and each ends its wineserver.
# Programs that may outlive a step get the lock descriptor closed (9>&-).
exec 9>"$BUILD/test.lock"
if ! flock -n 9; then
  echo "test: waiting for another run in $BUILD"
  flock -w 1800 9 || { echo "test: gave up waiting for $BUILD/test.lock" >&2; exit 1; }
fi

export WINEPREFIX="$BUILD/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree=;winemenubuilder.exe=d"   # never mshtml=: it drops the .html association
export WINE_TEST_TIMEOUT="${WINE_TEST_TIMEOUT:-120}"
export LUMADRIFT_BROWSER_LOG="$LOG/browser.log"
export HOME="${HOME:-$BUILD}"
unset WINEARCH WINESERVER
READY="$BUILD/wineprefix.ready"

XVFB_PIDS=()
SETUP_PID=""
ctest_pids=()
cleanup() {
  set +e
  [ ${#ctest_pids[@]} -ne 0 ] && kill "${ctest_pids[@]}" 2>/dev/null
  [ -n "$SETUP_PID" ] && kill "$SETUP_PID" 2>/dev/null
  # Only our own prefix: this ends the persistent server and anything still running in it.
  [ -d "$WINEPREFIX" ] && timeout -k 5 30 wineserver -k >/dev/null 2>&1
  for pid in "${XVFB_PIDS[@]}"; do kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null; done
  return 0
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

# Registry for the test prefix; the browser path is absolute, so it is written per checkout
# (a path without backslashes needs no escaping in the .reg format).
cat >"$LOG/browser.sh" <<EOF
#!/bin/sh
echo "\$*" >>"$LUMADRIFT_BROWSER_LOG"
EOF
chmod +x "$LOG/browser.sh"
cat >"$LOG/test.reg" <<EOF
REGEDIT4

[HKEY_CURRENT_USER\\Software\\Wine\\X11 Driver]
"Managed"="N"

[HKEY_CURRENT_USER\\Software\\Wine\\WineDbg]
"ShowCrashDialog"=dword:00000000

[HKEY_CURRENT_USER\\Software\\Wine\\WineBrowser]
"Browsers"="$LOG/browser.sh"
EOF
# regedit wants the file as a Windows path (drive Z: maps /).
REG_WIN="Z:${LOG//\//\\}\\test.reg"

# Creating a prefix takes about 15 s: do it while the trees build. No display needed.
setup_prefix() {
  rm -rf "$WINEPREFIX" "$READY"
  env -u DISPLAY timeout -k 5 180 wineboot -i >"$LOG/wineboot.log" 2>&1 9>&-
  timeout -k 5 60 wineserver -w 9>&-
  touch "$READY"
}

# Without these files Wine substitutes whatever the system offers (DejaVu Sans here): dialog
# units become 7 x 13 pixels and every template grows wider than the one Windows shows. The
# prefix's registry already names them; Wine only looks for them in the prefix's Fonts
# folder. Checked on every run, so a prefix made before this step gets them too.
PREFIX_FONTS=(sserife.fon tahoma.ttf)
install_fonts() {
  local fonts="$WINEPREFIX/drive_c/windows/Fonts" name src
  mkdir -p "$fonts"
  for name in "${PREFIX_FONTS[@]}"; do
    src=$(dpkg -L fonts-wine 2>/dev/null | grep -m1 "/$name\$" || true)
    if [ -z "$src" ] || [ ! -f "$src" ]; then
      echo "test: $name of Debian's fonts-wine is missing; run scripts/deps.sh" >&2
      return 1
    fi
    cmp -s "$src" "$fonts/$name" || cp "$src" "$fonts/$name"
  done
}

if [ ! -f "$READY" ] || [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "test: creating Wine prefix $WINEPREFIX"
  setup_prefix &
  SETUP_PID=$!
fi

# The code format first: quick, and its list of files is printed with the summary.
format_rc=0
"$ROOT/scripts/format.sh" --check >"$BUILD/format.log" 2>&1 9>&- || format_rc=$?

hardening=()
[ "${HARDENING:-1}" != 0 ] && hardening=(sanitize fuzz)
# The GIMP 3 tree when the root is made (make deps makes it): the native tree's GIMP 3 tests run it.
gimp3=()
"$ROOT/scripts/gimp3-root.sh" present && gimp3=(gimp3)
web=(web)
[ "${WEB:-1}" = 0 ] && web=()
"$ROOT/scripts/build.sh" native win32 win64 "${hardening[@]}" "${gimp3[@]}" "${web[@]}"

if [ -n "$SETUP_PID" ]; then
  if ! wait "$SETUP_PID"; then
    SETUP_PID=""
    echo "test: creating the Wine prefix failed; see $LOG/wineboot.log" >&2
    tail -20 "$LOG/wineboot.log" >&2 || true
    exit 1
  fi
  SETUP_PID=""
fi
install_fonts

# Private displays: Xvfb picks a free number and writes it to fd 3. Each Windows tree gets its
# own, so that the two trees' dialogs never overlap in each other's screenshots; within a tree
# the tests that take screenshots run one at a time (tests/host/CMakeLists.txt).
start_display() {
  local name="$1" file="$LOG/display-$1"
  : >"$file"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$file" >"$LOG/xvfb-$name.log" 2>&1 9>&- &
  XVFB_PIDS+=($!)
  for _ in $(seq 100); do
    [ -s "$file" ] && break
    kill -0 "${XVFB_PIDS[-1]}" 2>/dev/null || { echo "test: Xvfb failed; see $LOG/xvfb-$name.log" >&2; exit 1; }
    sleep 0.1
  done
  [ -s "$file" ] || { echo "test: Xvfb gave no display" >&2; exit 1; }
  DISPLAYS[$name]=":$(tr -dc '0-9' <"$file")"
}
declare -A DISPLAYS
start_display win32
start_display win64
export DISPLAY="${DISPLAYS[win32]}"

# One server for the whole run, its output to /dev/null so no test inherits a pipe from it.
timeout -k 5 30 wineserver -p >/dev/null 2>&1 </dev/null 9>&-
# The first program in a fresh server starts Wine's background services, which keep the
# caller's output open for as long as they live: let that be regedit with /dev/null, never
# a test under ctest. Importing every run keeps the browser path of this checkout current.
timeout -k 5 60 wine regedit /S "$REG_WIN" >/dev/null 2>&1 </dev/null 9>&- \
  || { echo "test: importing the test registry failed" >&2; exit 1; }
: >"$LUMADRIFT_BROWSER_LOG"

# The three trees run side by side; each keeps its whole output in build/ctest-<tree>.log.
# Under heavy parallel load Wine itself now and then dies with SIGSEGV while a 32-bit
# test process exits after its test passed (no Windows exception, no backtrace); a Windows
# test therefore gets one more try. The log keeps both attempts, and the summary line names
# every test that needed the second one.
ctest_tree() {
  local rc=0 repeat=()
  case "$1" in win32|win64) repeat=(--repeat until-pass:2) ;; esac
  DISPLAY="${DISPLAYS[$1]:-$DISPLAY}" \
    ctest --test-dir "$BUILD/$1" --output-on-failure -j"$2" --timeout 300 "${repeat[@]}" \
    >"$BUILD/ctest-$1.log" 2>&1 </dev/null 9>&- || rc=$?
  echo "$rc" >"$BUILD/ctest-$1.rc"
}
trees=(native win32 win64)
wine_jobs="${WINE_JOBS:-8}"
echo "test: running ${trees[*]} ${web[*]} ${hardening[*]}"
ctest_tree native "$(nproc)" &
ctest_pids=($!)
ctest_tree win32 "$wine_jobs" &
ctest_pids+=($!)
ctest_tree win64 "$wine_jobs" &
ctest_pids+=($!)
if [ ${#web[@]} -ne 0 ]; then
  trees+=(web)
  ctest_tree web 3 &
  ctest_pids+=($!)
fi
if [ ${#hardening[@]} -ne 0 ]; then
  trees+=(sanitize)
  # Every report stops the program with its stack, so the test fails and the log tells why.
  ASAN_OPTIONS=abort_on_error=1:detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest_tree sanitize "$(nproc)" &
  ctest_pids+=($!)
  ( rc=0
    FUZZ_SKIP_BUILD=1 FUZZ_SECONDS="${CI_FUZZ_SECONDS:-5}" "$ROOT/scripts/fuzz.sh" \
      >"$BUILD/fuzz-summary.log" 2>&1 </dev/null 9>&- || rc=$?
    echo "$rc" >"$BUILD/fuzz-summary.rc" ) &
  ctest_pids+=($!)
fi
wait "${ctest_pids[@]}" || true

# Tests of a ctest log that failed once and then passed, comma-separated. ctest prints one
# result line per attempt: "Test #12: name ....***Failed", later "Test #12: name ... Passed".
retried_tests() {
  sed -nE 's/^.*Test +#[0-9]+: ([^ ]+) \.* *(\*\*\*|Passed|Not Run).*$/\1 \2/p' "$1" |
    awk '$2 != "Passed" { failed[$1] = 1 }
         $2 == "Passed" && failed[$1] && !seen[$1]++ { list = list (list ? ", " : "") $1 }
         END { print list }'
}

summary=()
failed=0
for name in "${trees[@]}"; do
  out="$BUILD/ctest-$name.log"
  retried=$(retried_tests "$out" 2>/dev/null || true)
  note=""
  [ -n "$retried" ] && note="$(awk -F', ' '{ print NF }' <<<"$retried") retried: $retried"
  rc=$(cat "$BUILD/ctest-$name.rc" 2>/dev/null || echo 1)
  # Quiet on success; on failure everything but the passing lines.
  if [ "$rc" -ne 0 ]; then
    echo "=== $name:"
    grep -Ev '^ *Start +[0-9]+: |Test +#[0-9]+: .* Passed +[0-9.]+ sec$' "$out" || true
  fi
  line=$(grep -E '[0-9]+ tests failed out of [0-9]+' "$out" | tail -1 || true)
  if [ -n "$line" ]; then
    total=$(sed -E 's/.*out of ([0-9]+).*/\1/' <<<"$line")
    failures=$(sed -E 's/.* ([0-9]+) tests failed.*/\1/' <<<"$line")
  else
    total=0; failures=0
  fi
  if [ "$rc" -ne 0 ]; then
    failed=1
    [ "$failures" -eq 0 ] && failures="?"
    summary+=("$name FAILED ($failures of $total${note:+; $note})")
  else
    summary+=("$name $total/$total${note:+ ($note)}")
  fi
done

if [ ${#hardening[@]} -ne 0 ]; then
  targets=$(grep -c '^fuzz: .* execs, ' "$BUILD/fuzz-summary.log" || true)
  crashed=$(grep -cE '^fuzz: .* execs, [1-9][0-9]* crashes' "$BUILD/fuzz-summary.log" || true)
  if [ "$(cat "$BUILD/fuzz-summary.rc" 2>/dev/null || echo 1)" -ne 0 ] || [ "$targets" -eq 0 ]; then
    failed=1
    echo "=== fuzz:"
    cat "$BUILD/fuzz-summary.log"
    # Which targets failed and how: "png: 1 over the memory limit".
    how=$(sed -nE 's/^fuzz: ([^ ]+) .* execs, [1-9][0-9]* crashes \((.*)\)$/\1: \2/p' "$BUILD/fuzz-summary.log" |
          paste -sd ';' | sed 's/;/; /g')
    summary+=("fuzz FAILED ($crashed of $targets targets${how:+: $how})")
  else
    summary+=("fuzz $targets targets clean")
  fi
fi

if [ $format_rc -ne 0 ]; then
  failed=1
  echo "=== format:"
  cat "$BUILD/format.log"
  summary+=("format FAILED ($(grep -c '^  ' "$BUILD/format.log" || true) files differ; make format)")
else
  summary+=("format clean")
fi

elapsed=$(( $(date +%s) - started ))
joined=$(printf '%s, ' "${summary[@]}"); joined=${joined%, }
if [ $failed -eq 0 ]; then
  echo "make test: all passed: $joined (${elapsed} s)"
else
  echo "make test: FAILED: $joined (${elapsed} s); logs in $BUILD/ctest-*.log" >&2
  exit 1
fi
