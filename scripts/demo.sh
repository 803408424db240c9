#!/usr/bin/env bash
# make demo: runs the command-line host on the bundled photo with settings that show the
# filter (lifted shadows, held-back highlights, some sharpening), then writes a side-by-side
# before/after picture. Outputs go to build/demo/ (BUILD_DIR overrides build/).
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${BUILD_DIR:-$ROOT/build}"
NATIVE="$BUILD/native"
OUT="$BUILD/demo"
PHOTO="$ROOT/data/coffee.png"

# The native tree only (quick when nothing changed): the demo runs no Windows program.
"$ROOT/scripts/build.sh" native
mkdir -p "$OUT"

"$NATIVE/lumadrift" apply "$PHOTO" "$OUT/coffee-lumadrift.png" \
  --set ShadowLevel=140 --set ShadowAmount=28 \
  --set HilightLevel=110 --set HilightAmount=22 \
  --set ShSharpAmount=110 --set ShSharpRadius=1.2 \
  --record "$OUT/coffee-lumadrift.ldp"
"$NATIVE/lumadrift_sidebyside" "$PHOTO" "$OUT/coffee-lumadrift.png" "$OUT/coffee-before-after.png"

echo "demo: filtered photo    $OUT/coffee-lumadrift.png"
echo "demo: before | after    $OUT/coffee-before-after.png"
echo "demo: settings used     $OUT/coffee-lumadrift.ldp  (replay: lumadrift apply IN OUT --preset FILE)"
