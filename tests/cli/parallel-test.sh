#!/usr/bin/env bash
# Runs the README's local GNU parallel command on a few photos, one of them broken: every
# good photo's output equals a direct run's, and the job log keeps each file's exit status.
# Usage: parallel-test.sh README.md PROGRAM
set -euo pipefail
readme="$1" prog="$2"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
fail() { echo "parallel-test: $*" >&2; exit 1; }

command="$(grep -m1 '^parallel --jobs 100%' "$readme")" || fail "no local parallel command in the README"
mkdir -p "$tmp/bin" "$tmp/photos"
ln -s "$prog" "$tmp/bin/lumadrift"
export PATH="$tmp/bin:$PATH"
cd "$tmp"
for n in 1 2 3; do
  { printf 'P6\n8 6\n255\n'; for i in $(seq 48); do printf "\\x$((n * 2))0\\x60\\x$((n + 6))0"; done; } >"p$n.ppm"
  lumadrift apply --quiet --set SharpEnable=0 "p$n.ppm" "photos/shot $n.jpg"
done
printf 'not a JPEG' >photos/broken.jpg

mkdir -p out
set +e
bash -c "$command"
status=$?
set -e
[ "$status" -eq 1 ] || fail "parallel ended with $status, not 1 (one failed file)"
for n in 1 2 3; do
  lumadrift apply --quiet "photos/shot $n.jpg" "direct $n.jpg"
  cmp -s "out/shot $n.jpg" "direct $n.jpg" || fail "out/shot $n.jpg differs from a direct run"
done
[ ! -e out/broken.jpg ] || fail "the broken photo left an output"
# Job log columns: Seq Host Starttime JobRuntime Send Receive Exitval Signal Command.
awk -F'\t' 'NR > 1 { print $7, ($9 ~ /broken/ ? "broken" : "good") }' out/jobs.log | sort | uniq -c >log.txt
grep -qE '^ +3 0 good$' log.txt && grep -qE '^ +1 [1-9][0-9]* broken$' log.txt ||
  { cat out/jobs.log; fail "the job log does not keep each file's exit status"; }
echo "parallel-test: ok"
