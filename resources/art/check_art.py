#!/usr/bin/env python3
"""Checks the dialog's pictures and cursors as the resource compiler and the dialog need them.

    python3 check_art.py [FOLDER] [--regenerate]

Bitmaps: plain Windows BMP with a 40-byte BITMAPINFOHEADER, 24 bits, bottom-up, no
compression, at the sizes the dialog draws them. Cursors: a .cur of one 32 x 32 monochrome
image with the hot spot where the dialog expects it, on the top of the drawn shape. The skin
must be close to the controls' grey where controls sit, carry the name in the banner box,
and the banner overlay must meet the skin without a seam. --regenerate also runs
make_art.py into a temporary folder and compares its output with the files here.
Exits 1 on any failure.
"""

import os
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
CONTROL_GREY = (212, 208, 200)

BITMAPS = [  # file, resource id, width, height
    ("skin.bmp", 122, 810, 560),
    ("banner.bmp", 125, 261, 27),
    ("about.bmp", 127, 526, 467),
]
CURSORS = [  # file, resource id, hot spot
    ("banner.cur", 123, (7, 0)),
    ("pan.cur", 124, (2, 2)),
]
# Areas of the skin under controls that paint the grey behind their text: x0, y0, x1, y1
# (exclusive), in client pixels.
GREY_AREAS = [
    ("tab control column", (541, 11, 782, 520)),
    ("bottom row", (0, 523, 792, 541)),
]
BANNER_BOX = (5, 5, 255, 20)


class Failure(Exception):
    pass


def expect(condition, message):
    if not condition:
        raise Failure(message)


def read_bmp(path, width, height):
    """Validates the headers and returns rows of (r, g, b), top row first."""
    with open(path, "rb") as f:
        data = f.read()
    expect(len(data) >= 54, "shorter than the two headers")
    magic, file_size, r1, r2, offset = struct.unpack_from("<2sIHHI", data, 0)
    (size, w, h, planes, bits, compression, image_size,
     _, _, colours_used, _) = struct.unpack_from("<IiiHHIIiiII", data, 14)
    expect(magic == b"BM", "signature %r is not BM" % magic)
    expect(size == 40, "info header of %d bytes, not a 40-byte BITMAPINFOHEADER" % size)
    expect((w, h) == (width, height), "%d x %d pixels, expected %d x %d" % (w, h, width, height))
    expect(planes == 1, "%d planes" % planes)
    expect(bits == 24, "%d bits per pixel, expected 24" % bits)
    expect(compression == 0, "compression %d, expected none" % compression)
    expect(colours_used == 0, "a colour table of %d entries" % colours_used)
    stride = (width * 3 + 3) & ~3
    expect(offset == 54, "pixels at offset %d, expected 54" % offset)
    expect(image_size in (0, stride * height), "image size field %d, expected %d" % (image_size, stride * height))
    expect(file_size == len(data), "file size field %d, file has %d bytes" % (file_size, len(data)))
    expect(len(data) == 54 + stride * height, "%d bytes, expected %d" % (len(data), 54 + stride * height))
    expect(r1 == 0 and r2 == 0, "reserved fields not zero")
    rows = []
    for y in range(height):
        base = offset + (height - 1 - y) * stride
        rows.append([(data[base + 3 * x + 2], data[base + 3 * x + 1], data[base + 3 * x]) for x in range(width)])
    return rows


def read_cursor(path, hot_spot):
    """Validates the file and returns the 32 x 32 opacity grid, top row first."""
    with open(path, "rb") as f:
        data = f.read()
    expect(len(data) >= 22, "shorter than its directory")
    reserved, kind, count = struct.unpack_from("<HHH", data, 0)
    expect(reserved == 0 and kind == 2, "not a cursor file (reserved %d, type %d)" % (reserved, kind))
    expect(count == 1, "%d images, expected one" % count)
    w, h, colours, reserved, hx, hy, length, offset = struct.unpack_from("<BBBBHHII", data, 6)
    expect((w, h) == (32, 32), "directory says %d x %d" % (w, h))
    expect(reserved == 0, "directory entry's reserved byte is %d" % reserved)
    expect((hx, hy) == hot_spot, "hot spot (%d, %d), expected %s" % (hx, hy, hot_spot))
    expect(offset == 22, "image at offset %d, expected 22" % offset)
    expect(offset + length == len(data), "image of %d bytes at %d overruns or underfills a %d-byte file"
           % (length, offset, len(data)))
    size, bw, bh, planes, bits, compression = struct.unpack_from("<IiiHHI", data, offset)
    expect(size == 40, "image header of %d bytes" % size)
    expect((bw, bh) == (32, 64), "image header says %d x %d, expected 32 x 64 (both masks)" % (bw, bh))
    expect(planes == 1 and bits == 1, "%d planes of %d bits, expected one of 1 bit" % (planes, bits))
    expect(compression == 0, "compressed image")
    expect(length == 40 + 8 + 128 + 128, "image of %d bytes, expected 304 (header, 2 colours, 2 masks)" % length)
    palette = data[offset + 40:offset + 48]
    expect(palette == bytes([0, 0, 0, 0, 255, 255, 255, 0]), "colours are not black and white")
    and_mask = data[offset + 48 + 128:offset + 48 + 256]
    opaque = []
    for row in range(32):
        bits_row = struct.unpack_from(">I", and_mask, 4 * (31 - row))[0]
        opaque.append([not (bits_row >> (31 - x)) & 1 for x in range(32)])
    return opaque


def check_bitmaps(folder):
    loaded = {}

    def picture(name):
        expect(name in loaded, "%s could not be read" % name)
        return loaded[name]
    for name, rid, width, height in BITMAPS:
        def check(name=name, width=width, height=height):
            loaded[name] = read_bmp(os.path.join(folder, name), width, height)
        yield "%s (bitmap %d): %d x %d, 24-bit BMP v3" % (name, rid, width, height), check

    def grey_areas():
        rows = picture("skin.bmp")
        for label, (x0, y0, x1, y1) in GREY_AREAS:
            count, sums, worst = 0, [0, 0, 0], 0
            for y in range(y0, y1):
                for x in range(x0, x1):
                    px = rows[y][x]
                    for c in range(3):
                        sums[c] += px[c]
                        worst = max(worst, abs(px[c] - CONTROL_GREY[c]))
                    count += 1
            mean = tuple(s / count for s in sums)
            off = max(abs(mean[c] - CONTROL_GREY[c]) for c in range(3))
            expect(off <= 4, "%s averages %s, more than 4 from %s" % (label, tuple(round(m, 1) for m in mean), CONTROL_GREY))
            expect(worst <= 16, "%s has a pixel %d away from the controls' grey" % (label, worst))

    def banner_has_name():
        rows = picture("skin.bmp")
        x0, y0, x1, y1 = BANNER_BOX
        levels = [sum(rows[y][x]) / 3 for y in range(y0, y1) for x in range(x0, x1)]
        expect(max(levels) - min(levels) > 120, "the banner box has no readable contrast")
        # The name stays inside the box: just above and below it the header is plain.
        for y in (y0 - 2, y1 + 1):
            band = [sum(rows[y][x]) / 3 for x in range(x0, x1)]
            expect(max(band) - min(band) < 60, "text crosses row %d outside the banner box" % y)

    def overlay_meets_skin():
        skin, banner = picture("skin.bmp"), picture("banner.bmp")
        edge = [(260, y) for y in range(27)] + [(x, 26) for x in range(261)]
        worst = max(abs(banner[y][x][c] - skin[y][x][c]) for x, y in edge for c in range(3))
        expect(worst <= 3, "the overlay's right or bottom edge differs from the skin by %d" % worst)
        x0, y0, x1, y1 = BANNER_BOX
        changed = sum(1 for y in range(y0, y1) for x in range(x0, x1)
                      if max(abs(banner[y][x][c] - skin[y][x][c]) for c in range(3)) > 24)
        expect(changed > (x1 - x0) * (y1 - y0) // 4, "the overlay hardly differs from the skin's banner")

    yield "skin: controls' areas close to RGB%s" % (CONTROL_GREY,), grey_areas
    yield "skin: the name inside the banner box", banner_has_name
    yield "banner overlay: lit inside, seamless at its edges", overlay_meets_skin


def check_cursors(folder):
    for name, rid, hot_spot in CURSORS:
        def check(name=name, hot_spot=hot_spot):
            opaque = read_cursor(os.path.join(folder, name), hot_spot)
            hx, hy = hot_spot
            expect(opaque[hy][hx], "the hot spot is on a transparent pixel")
            top = min(y for y in range(32) if any(opaque[y]))
            expect(top == hy, "the shape reaches above its hot spot (row %d), so the tip is not the hot spot" % top)
        yield "%s (cursor %d): 32 x 32 monochrome, hot spot %s at the tip" % (name, rid, hot_spot), check


def check_regenerated(folder):
    def check():
        with tempfile.TemporaryDirectory() as out:
            subprocess.run([sys.executable, os.path.join(HERE, "make_art.py"), "--out", out], check=True)
            for name, _, _, _ in BITMAPS:
                a = open(os.path.join(folder, name), "rb").read()
                b = open(os.path.join(out, name), "rb").read()
                expect(len(a) == len(b), "%s: regenerated file has %d bytes, committed %d" % (name, len(b), len(a)))
                # Floating point may round a sample differently on another machine.
                worst = max((abs(x - y) for x, y in zip(a[54:], b[54:])), default=0)
                expect(a[:54] == b[:54] and worst <= 1, "%s differs from what make_art.py draws (by %d)" % (name, worst))
            for name, _, _ in CURSORS:
                expect(open(os.path.join(folder, name), "rb").read() == open(os.path.join(out, name), "rb").read(),
                       "%s differs from what make_art.py draws" % name)
    yield "committed files match make_art.py", check


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    folder = args[0] if args else HERE
    checks = list(check_bitmaps(folder)) + list(check_cursors(folder))
    if "--regenerate" in sys.argv[1:]:
        checks += list(check_regenerated(folder))
    passed = failed = 0
    for label, check in checks:
        try:
            check()
        except Failure as e:
            print("FAIL %s: %s" % (label, e))
            failed += 1
        except (OSError, KeyError, struct.error, subprocess.CalledProcessError) as e:
            print("FAIL %s: %s: %s" % (label, type(e).__name__, e))
            failed += 1
        else:
            print("ok   %s" % label)
            passed += 1
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
