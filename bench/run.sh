#!/usr/bin/env bash
# make bench: builds the native tree when needed, makes 8-bit RGB images of 24 and 96
# megapixels (6000 x 4000, 12000 x 8000) from the bundled photograph (mirrored tiles, so they
# keep the photo's detail), measures the memory's copy and first-touch rates and the
# processors' own speed-up (work in registers alone), times every
# case of the module through ENTRYPOINT on one thread and on all the processors, times the
# peers on the same image at the same thread counts (OpenCV; libvips when its `vips` command
# is installed, else a note), and measures the peak memory of
# `lumadrift apply` on the 24-megapixel image as a PNG (sharpening at radius 15 and
# smoothing: the case that needs the full-size blur buffer), on one thread and on all. The web
# build's figures (build/web, under node, one thread) follow the native ones on 24 megapixels.
#   BUILD_DIR overrides build/ (the native tree is BUILD_DIR/native); RUNS sets the runs per
#   case (best one counts); SIZES the megapixels (24 96); THREADS the thread counts (1 and
#   the processors this process may use).
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${BUILD_DIR:-$ROOT/build}/native"
RUNS="${RUNS:-3}"
SIZES="${SIZES:-24 96}"
THREADS="${THREADS:-1 $(nproc)}"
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

if [ -z "$PY" ]; then
  echo "bench: python3 with cv2 not found (apt-get install python3-opencv); no image, no peers" >&2
  exit 1
fi

# The image of a size: width and height for 24 (6000 x 4000) or 96 (12000 x 8000) megapixels.
dims() { case "$1" in 96) echo "12000 8000" ;; *) echo "6000 4000" ;; esac; }

# The same benchmark built for WebAssembly (make web), run under node on one thread on the
# 24-megapixel image, beside the native one-thread figures: "web: CASE NS ns/px (native N, R x)".
WEB_BENCH="${BUILD_DIR:-$ROOT/build}/web/bench/lumadrift_bench.js"
web_bench() {
  if [ ! -f "$WEB_BENCH" ]; then
    echo "bench: no web build ($WEB_BENCH); make web first for the WebAssembly figures" >&2
    return 0
  fi
  node --no-experimental-fetch "$WEB_BENCH" linked "$WORK/bench.ppm" --runs "$RUNS" |
    awk '$1 == "bench:" && NF == 4 && $4 == "ns/px" { print $2, $3 }' |
    while read -r name ns; do
      native=$(awk -v c="$name" '$1 == "bench:" && $2 == c && NF == 4 && $4 == "ns/px" { print $3; exit }' "$WORK/native.txt")
      if [ -n "$native" ]; then
        echo "web: $name $ns ns/px (native $native, $(awk -v a="$ns" -v b="$native" 'BEGIN { printf "%.1f", a / b }') x)"
      else
        echo "web: $name $ns ns/px"
      fi
    done
}

thread_args=()
for n in $THREADS; do thread_args+=(--threads "$n"); done

for mp in $SIZES; do
  read -r W H <<<"$(dims "$mp")"
  echo "bench: image ${W}x${H} (${mp} MP)"
  "$PY" - "$PHOTO" "$WORK" "$W" "$H" <<'PYEOF'
import sys, cv2, numpy as np
photo, work, W, H = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
src = cv2.imread(photo, cv2.IMREAD_COLOR)
h, w = src.shape[:2]
tiles = [[src, src[:, ::-1]], [src[::-1, :], src[::-1, ::-1]]]
rows = []
for ty in range((H + h - 1) // h):
    rows.append(np.hstack([tiles[ty % 2][tx % 2] for tx in range((W + w - 1) // w)]))
img = np.ascontiguousarray(np.vstack(rows)[:H, :W])
rgb = img[:, :, ::-1]
with open(work + "/bench.ppm", "wb") as f:
    f.write(b"P6\n%d %d\n255\n" % (W, H))
    f.write(np.ascontiguousarray(rgb).tobytes())
if W == 6000:
    cv2.imwrite(work + "/bench.png", img, [cv2.IMWRITE_PNG_COMPRESSION, 1])
PYEOF

  "$BUILD/bench/lumadrift_bench" "$BUILD/lumadrift.so" "$WORK/bench.ppm" --runs "$RUNS" "${thread_args[@]}" |
    tee "$WORK/native.txt"
  if [ "$mp" = 24 ]; then web_bench; fi

  "$PY" - "$WORK/bench.ppm" "$RUNS" $THREADS <<'PYEOF'
import sys, time, cv2, numpy as np
img = cv2.imread(sys.argv[1], cv2.IMREAD_COLOR)
runs = int(sys.argv[2])
threads = [int(t) for t in sys.argv[3:]]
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
    for n in threads:
        cv2.setNumThreads(n)
        best = 1e300
        for _ in range(runs):
            t = time.perf_counter()
            if fn is None:
                work.copy()
            else:
                fn()
            best = min(best, time.perf_counter() - t)
        if n == 1:
            print("peer: %s %.2f ns/px" % (name, best * 1e9 / px), flush=True)
        print("peer: %s threads=%d %.2f ns/px" % (name, n, best * 1e9 / px), flush=True)
        if fn is None:
            break  # numpy copies on one thread
PYEOF

  # libvips: the same image in its own format (mapped from disk), sharpened at sigma 1.5 and
  # blurred at sigma 12 into memory; the figure includes starting the command and mapping
  # the image (the module's includes the host exchange).
  if command -v vips >/dev/null; then
    vips copy "$WORK/bench.ppm" "$WORK/bench.v" >/dev/null
    for n in $THREADS; do
      for vcase in "sharpen-s1.5:sharpen $WORK/bench.v $WORK/out.v --sigma 1.5" \
                   "gaussblur-s12:gaussblur $WORK/bench.v $WORK/out.v 12"; do
        name="${vcase%%:*}"; cmd="${vcase#*:}"
        best=""
        for _ in $(seq "$RUNS"); do
          t0=$(date +%s%N)
          # shellcheck disable=SC2086
          VIPS_CONCURRENCY="$n" vips $cmd
          t1=$(date +%s%N)
          d=$((t1 - t0)); if [ -z "$best" ] || [ "$d" -lt "$best" ]; then best=$d; fi
        done
        awk -v ns="$best" -v px=$((W * H)) -v n="$n" -v name="$name" \
          'BEGIN { printf "peer: vips-%s threads=%d %.2f ns/px\n", name, n, ns / px }'
        rm -f "$WORK/out.v"
      done
    done
    rm -f "$WORK/bench.v"
  else
    echo "peer: vips skipped: the vips command is missing (Debian's libvips-tools)"
  fi
done

CLI="$BUILD/lumadrift"
if [ -x "$CLI" ] && [ -x /usr/bin/time ] && [ -f "$WORK/bench.png" ]; then
  for n in $THREADS; do
    rm -f "$WORK/out.png"
    LUMADRIFT_THREADS="$n" /usr/bin/time -v -o "$WORK/time.txt" "$CLI" apply \
        "$WORK/bench.png" "$WORK/out.png" --module "$BUILD/lumadrift.so" --quiet \
        --set ShSharpAmount=100 --set ShSharpRadius=15 --set SmoothAmount=100 >/dev/null 2>"$WORK/cli.err" || {
      echo "bench: peak-memory failed: $(cat "$WORK/cli.err")" >&2; exit 1; }
    kb=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$WORK/time.txt")
    awk -v kb="$kb" -v n="$n" 'BEGIN {
      px = 6000 * 4000; bytes = kb * 1024
      printf "bench: peak-memory threads=%d %.2f bytes/px (%.1f MB; target %.1f MB = 14 bytes/px + 32 MB)\n",
             n, bytes / px, bytes / 1048576, (14 * px + 32 * 1048576) / 1048576 }'
  done
else
  echo "bench: peak-memory skipped: $CLI or /usr/bin/time missing" >&2
fi
