#!/usr/bin/env bash
# The one code format (.clang-format) over every C++ file of the tree.
#   scripts/format.sh          rewrites the files that differ (make format)
#   scripts/format.sh --check  changes nothing; names the files that differ and exits 1 if
#                              any does (make test runs this)
# The files are those git tracks (*.cpp, *.h), or, outside a git checkout, those under the
# source folders; build trees are never looked at.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
cd "$ROOT"
CLANG_FORMAT="${CLANG_FORMAT:-clang-format}"
check=0
case "${1:-}" in
  --check) check=1 ;;
  "") ;;
  *) echo "format.sh: unknown option '$1' (only --check)" >&2; exit 2 ;;
esac
command -v "$CLANG_FORMAT" >/dev/null || { echo "format: $CLANG_FORMAT is missing; run scripts/deps.sh" >&2; exit 1; }

files=()
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  # Tracked files, and new ones not yet added (but not what .gitignore leaves out).
  while IFS= read -r f; do [ -f "$f" ] && files+=("$f"); done \
    < <(git ls-files --cached --others --exclude-standard -- '*.cpp' '*.h' | sort -u)
else
  while IFS= read -r f; do files+=("$f"); done \
    < <(find . -path ./build -prune -o -path ./.git -prune -o -type f \( -name '*.cpp' -o -name '*.h' \) -print |
        sed 's#^\./##' | sort)
fi

# Each file that clang-format would change, a few processes at a time.
differ=()
while IFS= read -r f; do differ+=("$f"); done < <(
  printf '%s\0' "${files[@]}" | CLANG_FORMAT="$CLANG_FORMAT" xargs -0 -r -n 16 -P "$(nproc)" sh -c \
    'for f; do "$CLANG_FORMAT" --dry-run --Werror --style=file "$f" >/dev/null 2>&1 || echo "$f"; done' sh |
  sort)

if [ $check -eq 1 ]; then
  if [ ${#differ[@]} -ne 0 ]; then
    echo "format: ${#differ[@]} of ${#files[@]} C++ files differ from .clang-format (make format fixes them):" >&2
    printf '  %s\n' "${differ[@]}" >&2
    exit 1
  fi
  echo "format: ${#files[@]} C++ files as .clang-format says"
  exit 0
fi
[ ${#differ[@]} -eq 0 ] && { echo "format: nothing to change"; exit 0; }
"$CLANG_FORMAT" -i --style=file "${differ[@]}"
printf 'format: rewrote %s\n' "${differ[@]}"
