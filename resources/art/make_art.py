#!/usr/bin/env python3
"""Draws the dialog's pictures and cursors into this folder.

    python3 make_art.py [--version 1.2] [--out DIR] [--png DIR]

Writes skin.bmp (122), banner.bmp (125), about.bmp (127), banner.cur (123) and pan.cur (124);
--png also writes PNG copies of the pictures, a mock of the whole dialog and 8x enlargements
of the cursors for looking at. Python 3 standard library only; text is set with DejaVu Sans
from Debian's fonts-dejavu-core. Every random-looking texture comes from a fixed integer
hash, so the output is the same on every run.
"""

import argparse
import math
import os
import struct
import sys
import zlib

sys.dont_write_bytecode = True  # keep the source folder free of caches
import ttf  # noqa: E402

FONT_DIR = "/usr/share/fonts/truetype/dejavu"
# Static texts and check boxes paint this grey behind their transparent text.
CONTROL_GREY = (212, 208, 200)

SKIN_SIZE = (810, 560)
BANNER_SIZE = (261, 27)
ABOUT_SIZE = (526, 467)

# Where the dialog puts things over the skin, in client pixels at 96 DPI.
DIALOG_SIZE = (792, 543)
PREVIEW_FRAME = (3, 48, 530, 471)
PANEL_LEFT = 537          # the grey column of the tab control starts here
BAR_TOP = 521             # the grey row of buttons along the bottom starts here
BANNER_BOX = (5, 5, 254, 19)  # inclusive; the click target of the about view


# ---------------------------------------------------------------------------------------
# Pixels


class Picture:
    """An RGB picture with float samples 0..255, row-major, top row first."""

    def __init__(self, width, height, colour=(0, 0, 0)):
        self.width, self.height = width, height
        n = width * height
        self.r = [float(colour[0])] * n
        self.g = [float(colour[1])] * n
        self.b = [float(colour[2])] * n

    def get(self, x, y):
        i = y * self.width + x
        return self.r[i], self.g[i], self.b[i]

    def set(self, x, y, colour):
        i = y * self.width + x
        self.r[i], self.g[i], self.b[i] = colour

    def crop(self, x0, y0, width, height):
        out = Picture(width, height)
        for y in range(height):
            src = (y0 + y) * self.width + x0
            dst = y * width
            out.r[dst:dst + width] = self.r[src:src + width]
            out.g[dst:dst + width] = self.g[src:src + width]
            out.b[dst:dst + width] = self.b[src:src + width]
        return out

    def paste(self, other, x0, y0):
        for y in range(other.height):
            src = y * other.width
            dst = (y0 + y) * self.width + x0
            self.r[dst:dst + other.width] = other.r[src:src + other.width]
            self.g[dst:dst + other.width] = other.g[src:src + other.width]
            self.b[dst:dst + other.width] = other.b[src:src + other.width]

    def blend(self, x, y, colour, alpha):
        if alpha <= 0.0 or not (0 <= x < self.width and 0 <= y < self.height):
            return
        if alpha > 1.0:
            alpha = 1.0
        i = y * self.width + x
        self.r[i] += (colour[0] - self.r[i]) * alpha
        self.g[i] += (colour[1] - self.g[i]) * alpha
        self.b[i] += (colour[2] - self.b[i]) * alpha

    def paint_mask(self, values, width, height, x0, y0, colour, opacity=1.0):
        for y in range(height):
            py = y0 + y
            if not 0 <= py < self.height:
                continue
            row = y * width
            for x in range(width):
                a = values[row + x]
                if a > 0.0:
                    self.blend(x0 + x, py, colour, a * opacity)

    def samples(self):
        """Rows of 8-bit (r, g, b) with a faint fixed dither so gradients do not band."""
        rows = []
        for y in range(self.height):
            row = []
            for x in range(self.width):
                i = y * self.width + x
                d = noise(x, y, 99) * 0.5
                row.append(tuple(min(255, max(0, int(c[i] + d + 0.5))) for c in (self.r, self.g, self.b)))
            rows.append(row)
        return rows


def noise(x, y, seed):
    """A fixed pseudo-random value in [-1, 1) for a pixel: an integer hash, no state."""
    h = (x * 374761393 + y * 668265263 + seed * 2147483647) & 0xFFFFFFFF
    h = ((h ^ (h >> 13)) * 1274126177) & 0xFFFFFFFF
    h ^= h >> 16
    return (h & 0xFFFF) / 32768.0 - 1.0


def brushed(width, height, seed, streak):
    """Brushed-metal grain: per-pixel noise drawn out into horizontal streaks, about -1..1."""
    out = [0.0] * (width * height)
    gain = math.sqrt(streak) * 1.2
    for y in range(height):
        raw = [noise(x, y, seed) for x in range(-streak, width + streak)]
        total = sum(raw[:2 * streak])
        row_tint = noise(0, y, seed + 7) * 0.35
        for x in range(width):
            total += raw[x + 2 * streak] - raw[x]
            out[y * width + x] = total / (2 * streak) * gain + row_tint + noise(x, y, seed + 3) * 0.25
    return out


def blur(values, width, height, radius, passes=3):
    """Three box blurs in a row: close to a Gaussian; edges clamp."""
    if radius <= 0:
        return list(values)
    cur = list(values)
    span = 2 * radius + 1
    for _ in range(passes):
        tmp = [0.0] * (width * height)
        for y in range(height):
            row = cur[y * width:(y + 1) * width]
            padded = [row[0]] * radius + row + [row[-1]] * (radius + 1)
            total = sum(padded[:span])
            for x in range(width):
                tmp[y * width + x] = total / span
                total += padded[x + span] - padded[x]
        out = [0.0] * (width * height)
        for x in range(width):
            col = tmp[x::width]
            padded = [col[0]] * radius + col + [col[-1]] * (radius + 1)
            total = sum(padded[:span])
            for y in range(height):
                out[y * width + x] = total / span
                total += padded[y + span] - padded[y]
        cur = out
    return cur


def smoothstep(e0, e1, v):
    t = min(1.0, max(0.0, (v - e0) / (e1 - e0)))
    return t * t * (3 - 2 * t)


def mix(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


def rounded_rect_coverage(x, y, box, radius):
    """Anti-aliased coverage of pixel (x, y) by a rounded rectangle (x0, y0, x1, y1)."""
    x0, y0, x1, y1 = box
    cx = min(max(x + 0.5, x0 + radius), x1 - radius)
    cy = min(max(y + 0.5, y0 + radius), y1 - radius)
    d = math.hypot(x + 0.5 - cx, y + 0.5 - cy) - radius
    return min(1.0, max(0.0, 0.5 - d))


def stroke(points, width, height, thickness):
    """Coverage mask of an anti-aliased polyline of the given thickness."""
    mask = [0.0] * (width * height)
    half = thickness / 2
    for (ax, ay), (bx, by) in zip(points, points[1:]):
        dx, dy = bx - ax, by - ay
        length2 = dx * dx + dy * dy or 1e-9
        for y in range(max(0, int(min(ay, by) - half - 2)), min(height, int(max(ay, by) + half + 3))):
            for x in range(max(0, int(min(ax, bx) - half - 2)), min(width, int(max(ax, bx) + half + 3))):
                px, py = x + 0.5, y + 0.5
                t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / length2))
                d = math.hypot(px - ax - t * dx, py - ay - t * dy)
                c = min(1.0, max(0.0, half + 0.5 - d))
                i = y * width + x
                if c > mask[i]:
                    mask[i] = c
    return mask


# ---------------------------------------------------------------------------------------
# Text


class Fonts:
    def __init__(self, folder):
        try:
            self.bold = ttf.Font(os.path.join(folder, "DejaVuSans-Bold.ttf"))
            self.book = ttf.Font(os.path.join(folder, "DejaVuSans.ttf"))
        except OSError as e:
            sys.exit("make_art.py: %s (install fonts-dejavu-core, or pass --fonts)" % e)


def draw_text(pic, runs, x, baseline, colour, shadow=None, glow=None):
    """Sets runs of (font, size, text, tracking) with the pen at (x, baseline).

    colour is one colour or a list with one colour per run. shadow = (dx, dy, blur, colour,
    opacity) and glow = (blur, colour, opacity) are painted under the text.
    Returns the advance in pixels.
    """
    fx = math.floor(x)
    mask = ttf.render(runs, x - fx)
    left = fx - mask.origin_x
    top = int(round(baseline)) - mask.origin_y
    for effect in (glow, shadow):
        if effect is None:
            continue
        if effect is shadow:
            dx, dy, radius, ecolour, opacity = effect
        else:
            dx, dy = 0, 0
            radius, ecolour, opacity = effect
        pad = radius * 3 + 1
        w, h = mask.width + 2 * pad, mask.height + 2 * pad
        grown = [0.0] * (w * h)
        for yy in range(mask.height):
            for xx in range(mask.width):
                grown[(yy + pad) * w + xx + pad] = mask.values[yy * mask.width + xx]
        soft = blur(grown, w, h, radius) if radius else grown
        pic.paint_mask(soft, w, h, left - pad + dx, top - pad + dy, ecolour, opacity)
    if isinstance(colour, list):
        # One colour per run: split the mask where each run's pen ends.
        edges, pen = [], x - fx + mask.origin_x
        for run in runs:
            pen += ttf.text_width([run])
            edges.append(pen)
        for yy in range(mask.height):
            for xx in range(mask.width):
                a = mask.values[yy * mask.width + xx]
                if a > 0.0:
                    k = next((n for n, e in enumerate(edges) if xx + 0.5 < e), len(edges) - 1)
                    pic.blend(left + xx, top + yy, colour[k], a)
    else:
        pic.paint_mask(mask.values, mask.width, mask.height, left, top, colour)
    return mask.advance


# ---------------------------------------------------------------------------------------
# The skin and the banner overlay


def header_colour(x, y):
    """The slate of the preview column behind the banner, before grain."""
    top, bottom = (74, 86, 103), (42, 50, 62)
    t = smoothstep(0, 47, y)
    base = mix(top, bottom, t)
    # Light falls from the top left, where the name sits.
    lift = math.exp(-(((x - 60) / 230.0) ** 2 + ((y - 8) / 40.0) ** 2)) * 14
    return tuple(c + lift for c in base)


def paint_logo(pic, cx, cy, radius, lit):
    """The product mark: a tone disk, dark at the lower left, bright at the upper right."""
    dark, light = ((24, 64, 104), (250, 206, 132)) if not lit else ((40, 98, 150), (255, 228, 170))
    for y in range(int(cy - radius - 2), int(cy + radius + 3)):
        for x in range(int(cx - radius - 2), int(cx + radius + 3)):
            d = math.hypot(x + 0.5 - cx, y + 0.5 - cy)
            cover = min(1.0, max(0.0, radius + 0.5 - d))
            if cover <= 0:
                continue
            # An S-shaped tone curve across the diagonal.
            u = ((x + 0.5 - cx) - (y + 0.5 - cy)) / (2.0 * radius)
            t = smoothstep(-0.9, 0.9, u + 0.18 * math.sin(u * math.pi * 2))
            pic.blend(x, y, mix(dark, light, t), cover)
            rim = min(1.0, max(0.0, 1.0 - abs(d - (radius - 0.6)) * 1.4))
            pic.blend(x, y, (255, 255, 255), rim * (0.35 if not lit else 0.6) * cover)
    if radius >= 12:
        # Large enough to carry the tone curve itself across the disk.
        span = radius * 1.3
        pts = [(cx - span / 2 + span * i / 60, cy + span / 2 - span * tone_curve(i / 60)) for i in range(61)]
        x0, y0 = int(cx - radius - 2), int(cy - radius - 2)
        size = int(2 * radius + 5)
        local = [(px - x0, py - y0) for px, py in pts]
        m = stroke(local, size, size, radius / 9)
        for yy in range(size):
            for xx in range(size):
                d = math.hypot(x0 + xx + 0.5 - cx, y0 + yy + 0.5 - cy)
                pic.blend(x0 + xx, y0 + yy, (255, 255, 255), m[yy * size + xx] * 0.85 * min(1.0, max(0.0, radius - 1.5 - d)))


def name_runs(fonts, size):
    return [(fonts.bold, size, "Luma", 0.2), (fonts.book, size, "drift", 0.2)]


def paint_header(pic, fonts, grain):
    width = PANEL_LEFT - 1
    for y in range(BAR_TOP - 1):
        for x in range(width):
            if y < 48:
                c = header_colour(x, y)
            else:
                c = (40, 47, 58)
            g = grain[y * pic.width + x] * 3.2
            pic.set(x, y, (c[0] + g, c[1] + g, c[2] + g))
    # A faint tone curve sweeping across the empty right of the header.
    pts = []
    for i in range(121):
        t = i / 120
        x = 150 + t * 380
        y = 42 - 34 * smoothstep(0.0, 1.0, t) - 5 * math.sin(t * math.pi)
        pts.append((x, y))
    for thickness, opacity in ((7, 0.035), (1.4, 0.11)):
        m = stroke(pts, pic.width, 48, thickness)
        for y in range(48):
            for x in range(150, width):
                a = m[y * pic.width + x] * opacity * smoothstep(150, 260, x) * (1 - smoothstep(505, 535, x))
                pic.blend(x, y, (180, 215, 245), a)
    # The seam under the header where the preview frame sits.
    for x in range(width):
        pic.blend(x, 46, (20, 24, 30), 0.35)
        pic.blend(x, 47, (20, 24, 30), 0.55)


def paint_wordmark(pic, fonts, lit):
    x0, y0, x1, y1 = BANNER_BOX
    paint_logo(pic, x0 + 7.5, y0 + 7.5, 7.0, lit)
    runs = name_runs(fonts, 18)
    if lit:
        draw_text(pic, runs, 25, y1, [(255, 252, 242), (255, 208, 128)],
                  shadow=(0, 1, 1, (10, 16, 26), 0.55), glow=(3, (120, 190, 255), 0.55))
    else:
        draw_text(pic, runs, 25, y1, [(238, 242, 247), (150, 198, 236)],
                  shadow=(0, 1, 1, (8, 12, 20), 0.6))


def paint_grey(pic, x0, y0, x1, y1, grain, seed_shift):
    """Grey close to the controls' own, with a fine grain and a gentle fall from top to bottom."""
    for y in range(y0, y1):
        for x in range(x0, x1):
            t = (y - y0) / max(1, y1 - y0 - 1)
            shade = 2.5 - 4.0 * t
            g = grain[y * pic.width + (x + seed_shift) % pic.width] * 1.6
            pic.set(x, y, tuple(c + shade + g for c in CONTROL_GREY))


def make_skin(fonts):
    w, h = SKIN_SIZE
    pic = Picture(w, h)
    grain = brushed(w, h, 11, 18)
    paint_header(pic, fonts, grain)
    paint_grey(pic, PANEL_LEFT - 1, 0, w, BAR_TOP - 1, grain, 0)
    paint_grey(pic, 0, BAR_TOP - 1, w, h, grain, 311)
    # Bevels: the preview column is sunk below the grey panel and the bottom row.
    for y in range(BAR_TOP - 1):
        pic.blend(PANEL_LEFT - 2, y, (18, 22, 28), 0.7)
        pic.blend(PANEL_LEFT - 1, y, (120, 122, 126), 0.8)
        pic.blend(PANEL_LEFT, y, (255, 255, 255), 0.55)
    for x in range(w):
        if x < PANEL_LEFT - 1:
            pic.blend(x, BAR_TOP - 2, (18, 22, 28), 0.6)
        pic.blend(x, BAR_TOP - 1, (128, 126, 122), 0.7)
        pic.blend(x, BAR_TOP, (255, 255, 255), 0.6)
    paint_wordmark(pic, fonts, lit=False)
    draw_text(pic, [(fonts.book, 8.6, "TONAL RANGE & DETAIL", 1.15)], 25.5, 37, (140, 160, 182))
    return pic


def make_banner(fonts, skin):
    """The lit banner: the skin's top left with the name highlighted and an About hint."""
    w, h = BANNER_SIZE
    pic = skin.crop(0, 0, w, h)
    # Repaint the background without the name, then light it; the light fades out before
    # the right and bottom edges so the overlay meets the skin without a seam.
    base = Picture(SKIN_SIZE[0], 48)
    grain = brushed(SKIN_SIZE[0], SKIN_SIZE[1], 11, 18)
    for y in range(h):
        for x in range(w):
            c = header_colour(x, y)
            g = grain[y * SKIN_SIZE[0] + x] * 3.2
            base.set(x, y, (c[0] + g, c[1] + g, c[2] + g))
    box = (2.5, 2.5, 252.5, 22.5)
    for y in range(h):
        for x in range(w):
            fade = (1 - smoothstep(w - 12, w - 3, x)) * (1 - smoothstep(h - 5, h - 1, y))
            c = base.get(x, y)
            glow = math.exp(-(((x - 70) / 120.0) ** 2 + ((y - 12) / 16.0) ** 2))
            lit = tuple(c[i] + glow * (26, 42, 62)[i] for i in range(3))
            # The pressed plate behind the name: a soft inset with a darker top edge.
            inside = rounded_rect_coverage(x, y, box, 5)
            plate = mix(lit, (70, 108, 150), 0.45 * inside)
            if inside > 0:
                top_shadow = (1 - smoothstep(box[1], box[1] + 4, y + 0.5)) * inside
                plate = mix(plate, (14, 22, 34), 0.45 * top_shadow)
            ring = rounded_rect_coverage(x, y, box, 5) - rounded_rect_coverage(
                x, y, (box[0] + 1, box[1] + 1, box[2] - 1, box[3] - 1), 4)
            plate = mix(plate, (150, 196, 240), 0.55 * max(0.0, ring) * (0.5 + 0.5 * (y > 12)))
            pic.set(x, y, mix(skin.get(x, y), plate, fade))
    # The bottom rows and the right columns are the skin's own pixels.
    for y in range(h):
        for x in range(w):
            if x >= w - 3 or y >= h - 1:
                pic.set(x, y, skin.get(x, y))
    paint_wordmark(pic, fonts, lit=True)
    # The hint: a small pill reading "ABOUT" with a pointer, a little after the name.
    label = [(fonts.bold, 7.4, "ABOUT", 0.9)]
    label_w = ttf.text_width(label)
    left = math.floor(25 + ttf.text_width(name_runs(fonts, 18)) + 14) + 0.5
    pill = (left, 7.5, left + label_w + 23, 17.5)
    for y in range(5, 21):
        for x in range(int(pill[0]) - 2, int(pill[2]) + 3):
            cover = rounded_rect_coverage(x, y, pill, 5)
            inner = rounded_rect_coverage(x, y, (pill[0] + 1, pill[1] + 1, pill[2] - 1, pill[3] - 1), 4)
            pic.blend(x, y, (255, 214, 140), (cover - inner) * 0.9)
            pic.blend(x, y, (255, 214, 140), inner * 0.16)
    draw_text(pic, label, pill[0] + 7, 15, (255, 236, 200))
    # A small right-pointing triangle, drawn rather than set so it sits exactly.
    tx, ty = pill[2] - 11, 12.5
    for y in range(8, 18):
        for x in range(int(tx) - 1, int(tx) + 6):
            px, py = x + 0.5 - tx, y + 0.5 - ty
            inside = min(px, 4.5 - px - abs(py) * 1.5, 3 - abs(py)) + 0.5
            pic.blend(x, y, (255, 214, 140), min(1.0, max(0.0, inside)))
    return pic


# ---------------------------------------------------------------------------------------
# The about picture


def histogram_height(t):
    """A photograph's level histogram, stylised: a low shadow peak, broad mid tones, a highlight shoulder."""
    v = (0.55 * math.exp(-((t - 0.16) / 0.09) ** 2)
         + 0.85 * math.exp(-((t - 0.46) / 0.17) ** 2)
         + 0.38 * math.exp(-((t - 0.80) / 0.07) ** 2)
         + 0.06)
    return v * (1 + 0.12 * math.sin(t * 57.0) * math.sin(t * 13.0))


def tone_curve(t):
    """The curve drawn over the histogram: shadows lifted, highlights held back."""
    return t + 0.125 * math.sin(2 * math.pi * t) * (1 - 0.3 * t)


def make_about(fonts, version):
    w, h = ABOUT_SIZE
    pic = Picture(w, h)
    for y in range(h):
        for x in range(w):
            d = math.hypot((x - 150) / 420.0, (y - 120) / 380.0)
            t = smoothstep(0.0, 1.1, d)
            c = mix((46, 62, 86), (12, 16, 24), t)
            g = noise(x, y, 5) * 1.4
            pic.set(x, y, (c[0] + g, c[1] + g, c[2] + g))

    # The chart: a box of tones with a quarter grid, the histogram, and the curve over it.
    gx0, gy0, gx1, gy1 = 40, 176, 484, 420  # quarters of whole pixels
    gw, gh = gx1 - gx0, gy1 - gy0
    for y in range(gy0, gy1 + 1):
        for x in range(gx0, gx1 + 1):
            on_grid = (x - gx0) % (gw // 4) == 0 or (y - gy0) % (gh // 4) == 0
            if on_grid:
                pic.blend(x, y, (150, 180, 210), 0.10)
    # A strip of the tonal range along the base.
    for y in range(gy1 + 6, gy1 + 12):
        for x in range(gx0, gx1 + 1):
            v = 255 * (x - gx0) / gw
            pic.blend(x, y, (v, v, v), 0.9 * smoothstep(gy1 + 5, gy1 + 7, y + 0.5))
    bars = 64
    bar_w = gw / bars
    for k in range(bars):
        t = (k + 0.5) / bars
        top = gy1 - histogram_height(t) * gh * 0.82
        colour = mix((34, 110, 150), (110, 190, 220), t)
        for x in range(int(gx0 + k * bar_w + 1), int(gx0 + (k + 1) * bar_w)):
            for y in range(int(top), gy1):
                fade = 0.30 + 0.40 * (y - top) / max(1.0, gy1 - top)
                cover = min(1.0, y + 1 - top)
                pic.blend(x, y, colour, fade * cover)
            pic.blend(x, int(top), (170, 225, 245), 0.55)
    # The straight line the curve departs from.
    diag = [(gx0 + gw * i / 40, gy1 - gh * i / 40) for i in range(41)]
    m = stroke(diag, w, h, 1.0)
    for i, a in enumerate(m):
        if a > 0 and (i % w) % 6 < 3:
            pic.blend(i % w, i // w, (160, 180, 200), a * 0.35)
    curve = [(gx0 + gw * i / 200, gy1 - gh * tone_curve(i / 200)) for i in range(201)]
    for thickness, colour, opacity, radius in ((9, (255, 170, 70), 0.20, 3), (2.2, (255, 226, 170), 1.0, 0)):
        m = stroke(curve, w, h, thickness)
        if radius:
            m = blur(m, w, h, radius)
        pic.paint_mask(m, w, h, 0, 0, colour, opacity)
    for t in (0.25, 0.75):
        cx, cy = gx0 + gw * t, gy1 - gh * tone_curve(t)
        for y in range(int(cy) - 6, int(cy) + 7):
            for x in range(int(cx) - 6, int(cx) + 7):
                d = math.hypot(x + 0.5 - cx, y + 0.5 - cy)
                pic.blend(x, y, (20, 28, 40), min(1.0, max(0.0, 4.6 - d)))
                pic.blend(x, y, (255, 236, 200), min(1.0, max(0.0, 1.0 - abs(d - 3.6))))

    # Words.
    paint_logo(pic, 56, 62, 20, lit=False)
    draw_text(pic, name_runs(fonts, 44), 88, 79, [(244, 247, 250), (150, 198, 236)],
              shadow=(0, 2, 2, (0, 0, 0), 0.6))
    draw_text(pic, [(fonts.book, 14.5, "Dynamic range and sharpness for photographs", 0.1)],
              40, 118, (196, 210, 226), shadow=(0, 1, 1, (0, 0, 0), 0.5))
    draw_text(pic, [(fonts.book, 11.5, "Version " + version, 0.3)], 40, 142, (255, 206, 130))
    draw_text(pic, [(fonts.book, 10.5, "Copyright (C) 2026 Lumadrift", 0.3)], 40, 452, (132, 150, 170))
    right = "Shadows \u00b7 Highlights \u00b7 Sharpness"
    tw = ttf.text_width([(fonts.book, 10.5, right, 0.3)])
    draw_text(pic, [(fonts.book, 10.5, right, 0.3)], gx1 - tw, 452, (132, 150, 170))
    return pic


# ---------------------------------------------------------------------------------------
# Cursors: '#' black, 'o' white, '.' transparent

HAND = [
    "......###",
    ".....#ooo#",
    ".....#ooo#",
    ".....#ooo#",
    ".....#ooo#",
    ".....#ooo#",
    ".....#ooo####",
    ".....#ooo#ooo####",
    ".....#ooo#ooo#ooo###",
    ".....#ooo#ooo#ooo#oo#",
    "..##.#ooo#ooo#ooo#oo#",
    ".#oo##ooo#ooo#ooo#oo#",
    ".#ooo#oooooooooooooo#",
    ".#oooooooooooooooooo#",
    "..#ooooooooooooooooo#",
    "..#ooooooooooooooooo#",
    "...#oooooooooooooooo#",
    "...#ooooooooooooooo#",
    "....#oooooooooooooo#",
    "....#ooooooooooooo#",
    ".....#oooooooooooo#",
    ".....#oooooooooooo#",
    ".....##############",
]
HAND_HOT_SPOT = (7, 0)

ARROW = [
    "",
    "",
    "..#",
    "..##",
    "..#o#",
    "..#oo#",
    "..#ooo#",
    "..#oooo#",
    "..#ooooo#",
    "..#oooooo#",
    "..#ooooooo#",
    "..#oooooooo#",
    "..#ooooo#####",
    "..#oo#oo#",
    "..#o#.#oo#",
    "..##..#oo#",
    "..#....#oo#",
    ".......#oo#",
    "........##",
]
PAN_HOT_SPOT = (2, 2)


def move_cross(cx, cy, arm):
    """A four-way move cross: white shafts and arrow heads, outlined in black."""
    white = set()
    for d in range(-arm + 2, arm - 1):
        white.add((cx + d, cy))
        white.add((cx, cy + d))
    for k in range(3):  # arrow heads, widest three pixels in from the tip
        for s in range(-k, k + 1):
            white.update({(cx + s, cy - arm + 1 + k), (cx + s, cy + arm - 1 - k),
                          (cx - arm + 1 + k, cy + s), (cx + arm - 1 - k, cy + s)})
    # Outline by edge neighbours only: the heads' steps stay one pixel thin.
    black = set()
    for x, y in white:
        for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)):
            if (x + dx, y + dy) not in white:
                black.add((x + dx, y + dy))
    return white, black


def cursor_grid(rows, extra=None):
    grid = [["."] * 32 for _ in range(32)]
    for y, row in enumerate(rows):
        for x, ch in enumerate(row):
            grid[y][x] = ch
    if extra:
        white, black = extra
        for x, y in black:
            if grid[y][x] == ".":
                grid[y][x] = "#"
        for x, y in white:
            grid[y][x] = "o"
    return ["".join(r) for r in grid]


def write_cursor(path, grid, hot_spot):
    """A .cur with one 32 x 32 monochrome image: colour mask then transparency mask, bottom-up."""
    xor_rows, and_rows = [], []
    for row in reversed(grid):
        xor_bits = and_bits = 0
        for x, ch in enumerate(row):
            bit = 1 << (31 - x)
            if ch == ".":
                and_bits |= bit
            elif ch == "o":
                xor_bits |= bit
        xor_rows.append(struct.pack(">I", xor_bits))
        and_rows.append(struct.pack(">I", and_bits))
    header = struct.pack("<IiiHHIIiiII", 40, 32, 64, 1, 1, 0, 256, 0, 0, 2, 0)
    palette = bytes([0, 0, 0, 0, 255, 255, 255, 0])
    image = header + palette + b"".join(xor_rows) + b"".join(and_rows)
    directory = struct.pack("<HHH", 0, 2, 1)
    entry = struct.pack("<BBBBHHII", 32, 32, 0, 0, hot_spot[0], hot_spot[1], len(image), 6 + 16)
    with open(path, "wb") as f:
        f.write(directory + entry + image)


# ---------------------------------------------------------------------------------------
# Files


def write_bmp(path, pic):
    """A plain Windows BMP: BITMAPINFOHEADER, 24 bits, bottom-up, no compression."""
    stride = (pic.width * 3 + 3) & ~3
    pad = bytes(stride - pic.width * 3)
    body = bytearray()
    for row in reversed(pic.samples()):
        for r, g, b in row:
            body += bytes((b, g, r))
        body += pad
    info = struct.pack("<IiiHHIIiiII", 40, pic.width, pic.height, 1, 24, 0, len(body), 3780, 3780, 0, 0)
    head = struct.pack("<2sIHHI", b"BM", 14 + len(info) + len(body), 0, 0, 14 + len(info))
    with open(path, "wb") as f:
        f.write(head + info + body)


def write_png(path, rows):
    raw = b"".join(b"\0" + bytes(v for px in row for v in px) for row in rows)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    ihdr = struct.pack(">IIBBBBB", len(rows[0]), len(rows), 8, 2, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def mock_dialog(skin, about_view, banner, about):
    """The skin as the dialog shows it, with plain boxes where the controls go."""
    w, h = DIALOG_SIZE
    pic = skin.crop(0, 0, w, h)
    fx, fy, fw, fh = PREVIEW_FRAME

    def box(x0, y0, x1, y1, fill, edge):
        for y in range(y0, y1):
            for x in range(x0, x1):
                on_edge = x in (x0, x1 - 1) or y in (y0, y1 - 1)
                pic.set(x, y, edge if on_edge else fill)

    box(fx, fy, fx + fw, fy + fh, (128, 128, 128), (64, 64, 64))
    if about_view:
        pic.paste(about, fx + 2, fy + 2)
        pic.paste(banner, 0, 0)
    else:
        for y in range(fy + 2, fy + fh - 2):
            for x in range(fx + 2, fx + fw - 2):
                t = (x - fx) / fw
                pic.set(x, y, mix((96, 120, 90), (196, 170, 120), t * (y - fy) / fh + 0.2))
    box(541, 11, 782, 520, (212, 208, 200), (128, 128, 128))
    box(543, 12, 648, 30, (212, 208, 200), (255, 255, 255))
    box(648, 14, 753, 30, (200, 196, 188), (128, 128, 128))
    for x0, x1 in ((3, 57), (61, 115), (460, 480), (514, 534), (696, 738), (739, 781)):
        box(x0, 523, x1, 541, (212, 208, 200), (64, 64, 64))
    box(124, 526, 451, 536, (190, 190, 190), (128, 128, 128))
    box(541, 523, 604, 541, (212, 208, 200), (212, 208, 200))
    return pic


def enlarge_cursor(grid, scale=8):
    rows = []
    for y in range(32):
        row = []
        for x in range(32):
            ch = grid[y][x]
            checker = (200, 200, 200) if (x + y) % 2 else (235, 235, 235)
            row.extend([{"#": (0, 0, 0), "o": (255, 255, 255)}.get(ch, checker)] * scale)
        rows.extend([row] * scale)
    return rows


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--version", default="1.2", help="version text on the about picture")
    parser.add_argument("--out", default=os.path.dirname(os.path.abspath(__file__)))
    parser.add_argument("--png", help="also write PNG previews into this folder")
    parser.add_argument("--fonts", default=FONT_DIR, help="folder with DejaVuSans.ttf and DejaVuSans-Bold.ttf")
    args = parser.parse_args()

    fonts = Fonts(args.fonts)
    skin = make_skin(fonts)
    banner = make_banner(fonts, skin)
    about = make_about(fonts, args.version)
    hand = cursor_grid(HAND)
    pan = cursor_grid(ARROW, move_cross(21, 21, 8))

    write_bmp(os.path.join(args.out, "skin.bmp"), skin)
    write_bmp(os.path.join(args.out, "banner.bmp"), banner)
    write_bmp(os.path.join(args.out, "about.bmp"), about)
    write_cursor(os.path.join(args.out, "banner.cur"), hand, HAND_HOT_SPOT)
    write_cursor(os.path.join(args.out, "pan.cur"), pan, PAN_HOT_SPOT)

    if args.png:
        os.makedirs(args.png, exist_ok=True)
        for name, pic in (("skin", skin), ("banner", banner), ("about", about),
                          ("mock-preview", mock_dialog(skin, False, banner, about)),
                          ("mock-about", mock_dialog(skin, True, banner, about))):
            write_png(os.path.join(args.png, name + ".png"), pic.samples())
        write_png(os.path.join(args.png, "banner-cursor.png"), enlarge_cursor(hand))
        write_png(os.path.join(args.png, "pan-cursor.png"), enlarge_cursor(pan))


if __name__ == "__main__":
    main()
