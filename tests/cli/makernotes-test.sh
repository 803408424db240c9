#!/usr/bin/env bash
# Real cameras' maker's notes through every output format that carries EXIF: the camera JPEGs
# of exiftool's own test images (Debian's source package, fetched by scripts/deps.sh into a
# cache outside the build tree), each filtered into JPEG, PNG, WebP and TIFF. exiftool reads
# every MakerNotes tag of input and output. A file passes when every tag comes out with its
# value, or when the tags missing are named in the note (a TIFF leaves the EXIF maker's note
# out; a maker's note in a segment of its own is named as that segment) and none changed.
# Tags that give a position in the file (...Start, ...Offset) move with the EXIF block, so
# instead of their figures the preview image they locate is compared byte for byte.
# Prints, per format, how many files keep every tag and how many lose some with the note.
# Usage: makernotes-test.sh LUMADRIFT [IMAGES]  (IMAGES: default, the cache scripts/deps.sh fills)
set -uo pipefail
cli="$1"
images="${2:-}"
if [ -z "$images" ]; then
  images="$(ls -d "${XDG_CACHE_HOME:-$HOME/.cache}"/lumadrift-exiftool/libimage-exiftool-perl-*/t/images 2>/dev/null | tail -1)"
fi
if [ -z "$images" ] || [ ! -d "$images" ]; then
  echo "makernotes-test: exiftool's test images are missing (scripts/deps.sh fetches them)" >&2
  exit 1
fi
command -v exiftool >/dev/null || { echo "makernotes-test: exiftool is missing (scripts/deps.sh)" >&2; exit 1; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

tags() { exiftool -q -q -a -s -G1 -MakerNotes:all "$1" 2>/dev/null | grep -vE '^\[[^]]*\] +[A-Za-z0-9]*(Start|Offset) ' | sort; }
preview() { exiftool -q -q -b -MakerNotes:PreviewImage "$1" 2>/dev/null | md5sum; }

declare -A kept=() noted=()
files=0 failed=0
for f in "$images"/*.jpg; do
  name="$(basename "$f" .jpg)"
  [ -n "$(exiftool -q -q -a -MakerNotes:all "$f" 2>/dev/null)" ] || continue
  tags "$f" >"$work/in.txt"
  files=$((files + 1))
  for ext in jpg png webp tif; do
    out="$work/$name.$ext"
    if ! "$cli" apply "$f" "$out" --set ShadowAmount=30 2>"$work/err.txt"; then
      echo "FAIL $name.$ext: $(cat "$work/err.txt")"
      failed=1
      continue
    fi
    tags "$out" >"$work/out.txt"
    if cmp -s "$work/in.txt" "$work/out.txt" && [ "$(preview "$f")" = "$(preview "$out")" ]; then
      kept[$ext]=$((${kept[$ext]:-0} + 1))
    elif ! diff "$work/in.txt" "$work/out.txt" | grep -q '^>' && grep -q "cannot hold the input's" "$work/err.txt"; then
      noted[$ext]=$((${noted[$ext]:-0} + 1))
    else
      echo "FAIL $name.$ext: maker's note tags lost without a note, or changed"
      diff "$work/in.txt" "$work/out.txt" | head -6
      failed=1
    fi
  done
done
[ "$files" -gt 0 ] || { echo "makernotes-test: no camera JPEG with a maker's note in $images" >&2; exit 1; }
for ext in jpg png webp tif; do
  echo "$ext: ${kept[$ext]:-0} of $files keep every MakerNotes tag, ${noted[$ext]:-0} leave some out with the note"
done
exit "$failed"
