#!/usr/bin/env bash
# make bench: builds the native tree when needed, makes a 6000 x 4000 8-bit RGB image from the
# bundled photograph (mirrored tiles, so it keeps the photo's detail), times every case of
# the module through ENTRYPOINT, times the OpenCV peers on the same image (one thread), and
# measures the peak memory of `lumadrift apply` on the image as a PNG (sharpening at radius 15
# and smoothing: the case that needs the full-size blur buffer).
#   BUILD_DIR overrides build/ (the native tree is BUILD_DIR/native); RUNS sets the runs per
#   case (best one counts).
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${BUILD_DIR:-$ROOT/build}/native"
RUNS="${RUNS:-3}"
PHOTO="${PHOTO:-$ROOT/data/coffee.png}"

if [ ! -x "$BUILD/bench/lumadrift_bench" ] || [ ! -f "$BUILD/lumadrift.so" ] || [ ! -x "$BUILD/lumadrift" ]; then
  if [ ! -f "$BUILD/build.ninja" ]; then
    cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  fi
  ninja -C "$BUILD" lumadrift lumadrift_bench lumadrift_cli >/dev/null
fi

# A python with OpenCV (Debian's python3-opencv lives with the system python).
PY=""
for p in python3 /usr/bin/python3; do
  if command -v "$p" >/dev/null && "$p" -c 'import cv2' 2>/dev/null; then PY="$p"; break; fi
done

WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT

if [ -n "$PY" ]; then
  "$PY" - "$PHOTO" "$WORK" <<'PYEOF'
import sys, cv2, numpy as np
photo, work = sys.argv[1], sys.argv[2]
src = cv2.imread(photo, cv2.IMREAD_COLOR)
h, w = src.shape[:2]
tiles = [[src, src[:, ::-1]], [src[::-1, :], src[::-1, ::-1]]]
rows = []
for ty in range((4000 + h - 1) // h):
    rows.append(np.hstack([tiles[ty % 2][tx % 2] for tx in range((6000 + w - 1) // w)]))
img = np.ascontiguousarray(np.vstack(rows)[:4000, :6000])
rgb = img[:, :, ::-1]
with open(work + "/bench.ppm", "wb") as f:
    f.write(b"P6\n6000 4000\n255\n")
    f.write(np.ascontiguousarray(rgb).tobytes())
cv2.imwrite(work + "/bench.png", img, [cv2.IMWRITE_PNG_COMPRESSION, 1])
PYEOF
else
  echo "bench: python3 with cv2 not found (apt-get install python3-opencv); no image, no peers" >&2
  exit 1
fi

"$BUILD/bench/lumadrift_bench" "$BUILD/lumadrift.so" "$WORK/bench.ppm" --runs "$RUNS" | tee "$WORK/native.txt"

# The same benchmark built for WebAssembly (make web), under node on one thread, beside the
# native figures: "web: CASE NS ns/px (native N, R x)".
WEB_BENCH="${BUILD_DIR:-$ROOT/build}/web/bench/lumadrift_bench.js"
if [ -f "$WEB_BENCH" ]; then
  node --no-experimental-fetch "$WEB_BENCH" linked "$WORK/bench.ppm" --runs "$RUNS" |
    while read -r _ name ns _; do
      native=$(awk -v c="$name" '$2 == c { print $3 }' "$WORK/native.txt")
      if [ -n "$native" ]; then
        echo "web: $name $ns ns/px (native $native, $(awk -v a="$ns" -v b="$native" 'BEGIN { printf "%.1f", a / b }') x)"
      else
        echo "web: $name $ns ns/px"
      fi
    done
else
  echo "bench: no web build ($WEB_BENCH); make web first for the WebAssembly figures" >&2
fi

"$PY" - "$WORK/bench.ppm" "$RUNS" <<'PYEOF'
import sys, time, cv2, numpy as np
cv2.setNumThreads(1)
img = cv2.imread(sys.argv[1], cv2.IMREAD_COLOR)
runs = int(sys.argv[2])
px = img.shape[0] * img.shape[1]
lut = np.dstack([np.arange(256, dtype=np.uint8)[::-1]] * 3).reshape(1, 256, 3)
cases = [
    ("opencv-gaussian-s1.5+addWeighted",
     lambda: cv2.addWeighted(img, 2.0, cv2.GaussianBlur(img, (0, 0), 1.5), -1.0, 0)),
    ("opencv-gaussian-s12", lambda: cv2.GaussianBlur(img, (0, 0), 12.0)),
    ("opencv-lut-3-tables", lambda: cv2.LUT(img, lut)),
    ("copy-of-4-byte-image", None),
]
work = np.zeros((img.shape[0], img.shape[1], 4), np.uint8)
for name, fn in cases:
    best = 1e300
    for _ in range(runs):
        t = time.perf_counter()
        if fn is None:
            work.copy()
        else:
            fn()
        best = min(best, time.perf_counter() - t)
    print("peer: %s %.2f ns/px" % (name, best * 1e9 / px), flush=True)
PYEOF

CLI="$BUILD/lumadrift"
if [ -x "$CLI" ] && [ -x /usr/bin/time ]; then
  /usr/bin/time -v -o "$WORK/time.txt" "$CLI" apply \
      "$WORK/bench.png" "$WORK/out.png" --module "$BUILD/lumadrift.so" --quiet \
      --set ShSharpAmount=100 --set ShSharpRadius=15 --set SmoothAmount=100 >/dev/null 2>"$WORK/cli.err" || {
    echo "bench: peak-memory failed: $(cat "$WORK/cli.err")" >&2; exit 1; }
  kb=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$WORK/time.txt")
  awk -v kb="$kb" 'BEGIN {
    px = 6000 * 4000; bytes = kb * 1024
    printf "bench: peak-memory %.2f bytes/px (%.1f MB; target %.1f MB = 14 bytes/px + 32 MB)\n",
           bytes / px, bytes / 1048576, (14 * px + 32 * 1048576) / 1048576 }'
else
  echo "bench: peak-memory skipped: $CLI or /usr/bin/time missing" >&2
fi
