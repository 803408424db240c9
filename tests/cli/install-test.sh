#!/usr/bin/env bash
# make install into a scratch DESTDIR: the installed program (through its bin/ link) finds the
# installed module and filters a picture, `man -l` renders the page, and the completion parses
# and completes a settings key. Usage: install-test.sh BUILD_TREE
set -euo pipefail
tree="$1"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
fail() { echo "install-test: $*" >&2; exit 1; }

DESTDIR="$tmp/dest" cmake --install "$tree" --prefix /usr/local >"$tmp/install.log" || { cat "$tmp/install.log"; fail "install failed"; }
root="$tmp/dest/usr/local"
for f in bin/lumadrift lib/lumadrift/lumadrift lib/lumadrift/lumadrift.so share/man/man1/lumadrift.1 \
         share/bash-completion/completions/lumadrift; do
  [ -e "$root/$f" ] || fail "$f was not installed"
done
[ -L "$root/bin/lumadrift" ] || fail "bin/lumadrift is not a link"

# An 8x6 picture (the filter takes nothing under 6x6).
printf 'P6\n8 6\n255\n' >"$tmp/in.ppm"
for i in $(seq 48); do printf "\\x$((i % 9 + 1))0\\x60\\xa0"; done >>"$tmp/in.ppm"
(cd "$tmp" && env -u LUMADRIFT_MODULE "$root/bin/lumadrift" apply --quiet in.ppm out.ppm) || fail "installed program failed"
[ -s "$tmp/out.ppm" ] || fail "installed program wrote nothing"
head -c 2 "$tmp/out.ppm" | grep -q P6 || fail "output is not a PPM"
mv "$tree/lumadrift.so" "$tree/lumadrift.so.away"
trap 'mv "$tree/lumadrift.so.away" "$tree/lumadrift.so"; rm -rf "$tmp"' EXIT
(cd "$tmp" && env -u LUMADRIFT_MODULE "$root/bin/lumadrift" apply --quiet --overwrite in.ppm out.ppm) ||
  fail "installed program depends on the build tree's module"

page="$(MANWIDTH=80 man -l "$root/share/man/man1/lumadrift.1" 2>"$tmp/man.err" | cat)"
[ ! -s "$tmp/man.err" ] || { cat "$tmp/man.err"; fail "man reported problems"; }
for want in NAME SYNOPSIS OPTIONS "--out-dir DIR" ShadowAmount "-s, --set Key=Value" "-p, --preset FILE" \
            EXAMPLES ENVIRONMENT LUMADRIFT_MODULE "EXIT STATUS" "130 interrupted"; do
  grep -qF -- "$want" <<<"$page" || fail "the man page lacks \"$want\""
done
# An option whose name fills its column is an item of its own, not run into its text.
grep -qxE ' +--flatten\[=COLOUR\]' <<<"$page" || fail "the man page runs --flatten[=COLOUR] into its text"

comp="$root/share/bash-completion/completions/lumadrift"
bash -n "$comp" || fail "the completion does not parse"
got="$(bash -c 'source "$1"; COMP_WORDS=("$2" apply in.png --set ShadowAm); COMP_CWORD=4; _lumadrift; echo "${COMPREPLY[*]}"' \
       _ "$comp" "$root/bin/lumadrift")"
[ "$got" = "ShadowAmount=" ] || fail "--set ShadowAm completed to \"$got\""
got="$(bash -c 'source "$1"; COMP_WORDS=("$2" --out); COMP_CWORD=1; _lumadrift; echo "${COMPREPLY[*]}"' _ "$comp" "$root/bin/lumadrift")"
[ "$got" = "--out-dir" ] || fail "--out completed to \"$got\""
echo "install-test: ok"
