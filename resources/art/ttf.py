"""A small TrueType reader and anti-aliased rasteriser, enough to set short lines of text.

Only what the pictures need: glyph outlines from 'glyf' (simple and composite glyphs), the
format 4 character map, advance widths and the pair kerning of the old 'kern' table. Outlines
are filled by exact area coverage (signed area accumulated per cell, then summed along each
row), so edges are smooth without supersampling. No hinting: text is set at sizes where the
plain outlines read well.
"""

import math
import struct


class Font:
    def __init__(self, path):
        with open(path, "rb") as f:
            self.data = data = f.read()
        count = struct.unpack_from(">H", data, 4)[0]
        self.tables = {}
        for i in range(count):
            tag, _, offset, length = struct.unpack_from(">4sIII", data, 12 + 16 * i)
            self.tables[tag.decode("latin-1")] = (offset, length)
        head = self.tables["head"][0]
        self.units_per_em = struct.unpack_from(">H", data, head + 18)[0]
        long_loca = struct.unpack_from(">h", data, head + 50)[0] == 1
        glyph_count = struct.unpack_from(">H", data, self.tables["maxp"][0] + 4)[0]
        hhea = self.tables["hhea"][0]
        self.ascender, self.descender = struct.unpack_from(">hh", data, hhea + 4)
        metric_count = struct.unpack_from(">H", data, hhea + 34)[0]

        loca = self.tables["loca"][0]
        if long_loca:
            self.loca = struct.unpack_from(">%dI" % (glyph_count + 1), data, loca)
        else:
            self.loca = [v * 2 for v in struct.unpack_from(">%dH" % (glyph_count + 1), data, loca)]

        hmtx = self.tables["hmtx"][0]
        advances = [struct.unpack_from(">H", data, hmtx + 4 * i)[0] for i in range(metric_count)]
        self.advances = advances + [advances[-1]] * (glyph_count - metric_count)

        self.cmap = self._read_cmap()
        self.kerning = self._read_kern()
        self._outlines = {}

    def _read_cmap(self):
        data = self.data
        base = self.tables["cmap"][0]
        count = struct.unpack_from(">H", data, base + 2)[0]
        for i in range(count):
            platform, encoding, offset = struct.unpack_from(">HHI", data, base + 4 + 8 * i)
            sub = base + offset
            if platform == 3 and encoding == 1 and struct.unpack_from(">H", data, sub)[0] == 4:
                break
        else:
            raise ValueError("font has no Unicode BMP character map")
        segments = struct.unpack_from(">H", data, sub + 6)[0] // 2
        ends = struct.unpack_from(">%dH" % segments, data, sub + 14)
        starts = struct.unpack_from(">%dH" % segments, data, sub + 16 + 2 * segments)
        deltas = struct.unpack_from(">%dh" % segments, data, sub + 16 + 4 * segments)
        range_at = sub + 16 + 6 * segments
        ranges = struct.unpack_from(">%dH" % segments, data, range_at)
        cmap = {}
        for s in range(segments):
            for code in range(starts[s], ends[s] + 1):
                if code == 0xFFFF:
                    continue
                if ranges[s] == 0:
                    glyph = (code + deltas[s]) & 0xFFFF
                else:
                    at = range_at + 2 * s + ranges[s] + 2 * (code - starts[s])
                    glyph = struct.unpack_from(">H", data, at)[0]
                    if glyph:
                        glyph = (glyph + deltas[s]) & 0xFFFF
                if glyph:
                    cmap[code] = glyph
        return cmap

    def _read_kern(self):
        pairs = {}
        if "kern" not in self.tables:
            return pairs
        data = self.data
        at = self.tables["kern"][0]
        version, count = struct.unpack_from(">HH", data, at)
        at += 4
        for _ in range(count):
            _, length, coverage = struct.unpack_from(">HHH", data, at)
            if coverage >> 8 == 0 and coverage & 1:  # format 0, horizontal
                n = struct.unpack_from(">H", data, at + 6)[0]
                for i in range(n):
                    left, right, value = struct.unpack_from(">HHh", data, at + 14 + 6 * i)
                    pairs[(left, right)] = value
            at += length
        return pairs

    def glyph(self, char):
        return self.cmap.get(ord(char), 0)

    def contours(self, glyph):
        """The glyph's closed contours as lists of (x, y, on_curve) in font units."""
        if glyph in self._outlines:
            return self._outlines[glyph]
        data = self.data
        start = self.tables["glyf"][0] + self.loca[glyph]
        result = []
        if self.loca[glyph + 1] > self.loca[glyph]:
            count = struct.unpack_from(">h", data, start)[0]
            if count >= 0:
                result = self._simple(start, count)
            else:
                result = self._composite(start)
        self._outlines[glyph] = result
        return result

    def _simple(self, start, count):
        data = self.data
        at = start + 10
        ends = struct.unpack_from(">%dH" % count, data, at)
        at += 2 * count
        at += 2 + struct.unpack_from(">H", data, at)[0]
        total = ends[-1] + 1 if count else 0
        flags = []
        while len(flags) < total:
            flag = data[at]
            at += 1
            flags.append(flag)
            if flag & 8:
                flags.extend([flag] * data[at])
                at += 1

        def coordinates(short_bit, same_bit):
            nonlocal at
            values, value = [], 0
            for flag in flags:
                if flag & short_bit:
                    delta = data[at]
                    at += 1
                    value += delta if flag & same_bit else -delta
                elif not flag & same_bit:
                    value += struct.unpack_from(">h", data, at)[0]
                    at += 2
                values.append(value)
            return values

        xs = coordinates(2, 16)
        ys = coordinates(4, 32)
        contours, first = [], 0
        for end in ends:
            contours.append([(xs[i], ys[i], flags[i] & 1) for i in range(first, end + 1)])
            first = end + 1
        return contours

    def _composite(self, start):
        data = self.data
        at = start + 10
        result = []
        while True:
            flags, glyph = struct.unpack_from(">HH", data, at)
            at += 4
            if flags & 1:
                dx, dy = struct.unpack_from(">hh", data, at)
                at += 4
            else:
                dx, dy = struct.unpack_from(">bb", data, at)
                at += 2
            a, b, c, d = 1.0, 0.0, 0.0, 1.0
            if flags & 8:
                a = d = struct.unpack_from(">h", data, at)[0] / 16384
                at += 2
            elif flags & 0x40:
                a, d = (v / 16384 for v in struct.unpack_from(">hh", data, at))
                at += 4
            elif flags & 0x80:
                a, b, c, d = (v / 16384 for v in struct.unpack_from(">hhhh", data, at))
                at += 8
            if not flags & 2:
                dx = dy = 0  # point-matched placement; not used by the glyphs set here
            for contour in self.contours(glyph):
                result.append([(a * x + c * y + dx, b * x + d * y + dy, on) for x, y, on in contour])
            if not flags & 0x20:
                return result


def _flatten(contour, scale, ox, oy, out):
    """Appends the contour, scaled and flipped to y-down pixels, as line segments."""
    pts = [(ox + x * scale, oy - y * scale, on) for x, y, on in contour]
    if not pts:
        return
    # Start on an on-curve point; two off-curve points in a row imply one between them.
    if not pts[0][2]:
        if pts[-1][2]:
            pts = [pts[-1]] + pts[:-1]
        else:
            mid = ((pts[0][0] + pts[-1][0]) / 2, (pts[0][1] + pts[-1][1]) / 2, 1)
            pts = [mid] + pts
    start = pts[0]
    current = start
    control = None
    for p in pts[1:] + [start]:
        if p[2]:
            if control is None:
                out.append((current[0], current[1], p[0], p[1]))
            else:
                _quad(current, control, p, out)
                control = None
            current = p
        else:
            if control is not None:
                mid = ((control[0] + p[0]) / 2, (control[1] + p[1]) / 2)
                _quad(current, control, mid, out)
                current = mid
            control = p


def _quad(p0, p1, p2, out):
    length = math.hypot(p1[0] - p0[0], p1[1] - p0[1]) + math.hypot(p2[0] - p1[0], p2[1] - p1[1])
    steps = max(2, int(length * 0.7) + 1)
    px, py = p0[0], p0[1]
    for i in range(1, steps + 1):
        t = i / steps
        u = 1 - t
        x = u * u * p0[0] + 2 * u * t * p1[0] + t * t * p2[0]
        y = u * u * p0[1] + 2 * u * t * p1[1] + t * t * p2[1]
        out.append((px, py, x, y))
        px, py = x, y


def fill(segments, width, height):
    """Coverage (0..1) of the area enclosed by the segments, row-major, width x height."""
    acc = [0.0] * (width * height + 2)
    for x0, y0, x1, y1 in segments:
        if y0 == y1:
            continue
        if y0 < y1:
            direction = 1.0
        else:
            direction = -1.0
            x0, y0, x1, y1 = x1, y1, x0, y0
        dxdy = (x1 - x0) / (y1 - y0)
        x = x0
        if y0 < 0:
            x -= y0 * dxdy
        for row in range(max(0, int(y0)), min(height, int(math.ceil(y1)))):
            line = row * width
            dy = min(row + 1.0, y1) - max(float(row), y0)
            xnext = x + dxdy * dy
            d = dy * direction
            lo, hi = (x, xnext) if x < xnext else (xnext, x)
            lo_floor = math.floor(lo)
            lo_i = int(lo_floor)
            hi_ceil = math.ceil(hi)
            hi_i = int(hi_ceil)
            if hi_i <= lo_i + 1:
                xmf = 0.5 * (x + xnext) - lo_floor
                acc[line + lo_i] += d - d * xmf
                acc[line + lo_i + 1] += d * xmf
            else:
                s = 1.0 / (hi - lo)
                lo_f = lo - lo_floor
                a0 = 0.5 * s * (1.0 - lo_f) ** 2
                hi_f = hi - hi_ceil + 1.0
                am = 0.5 * s * hi_f * hi_f
                acc[line + lo_i] += d * a0
                if hi_i == lo_i + 2:
                    acc[line + lo_i + 1] += d * (1.0 - a0 - am)
                else:
                    a1 = s * (1.5 - lo_f)
                    acc[line + lo_i + 1] += d * (a1 - a0)
                    for xi in range(lo_i + 2, hi_i - 1):
                        acc[line + xi] += d * s
                    a2 = a1 + (hi_i - lo_i - 3) * s
                    acc[line + hi_i - 1] += d * (1.0 - a2 - am)
                acc[line + hi_i] += d * am
            x = xnext
    out = [0.0] * (width * height)
    total = 0.0
    for i in range(width * height):
        total += acc[i]
        v = abs(total)
        out[i] = v if v < 1.0 else 1.0
    return out


class Mask:
    """A coverage mask with the pen origin (left end of the baseline) at (origin_x, origin_y)."""

    def __init__(self, width, height, values, origin_x, origin_y, advance):
        self.width, self.height, self.values = width, height, values
        self.origin_x, self.origin_y, self.advance = origin_x, origin_y, advance

    def at(self, x, y):
        return self.values[y * self.width + x]


def text_width(runs):
    """Advance width in pixels of runs of (font, size, text, tracking)."""
    width = 0.0
    for font, size, text, tracking in runs:
        scale = size / font.units_per_em
        previous = None
        for ch in text:
            g = font.glyph(ch)
            if previous is not None:
                width += font.kerning.get((previous, g), 0) * scale
            width += font.advances[g] * scale + tracking
            previous = g
    return width


def render(runs, phase=0.0):
    """Sets runs of (font, size_px, text, tracking_px) on one baseline.

    phase is the sub-pixel start of the pen, so that a caller can place text at fractional x.
    """
    segments = []
    pen = phase
    ascent = descent = 0.0
    for font, size, text, tracking in runs:
        scale = size / font.units_per_em
        ascent = max(ascent, font.ascender * scale)
        descent = max(descent, -font.descender * scale)
    margin = 2
    top = int(math.ceil(ascent)) + margin
    for font, size, text, tracking in runs:
        scale = size / font.units_per_em
        previous = None
        for ch in text:
            g = font.glyph(ch)
            if previous is not None:
                pen += font.kerning.get((previous, g), 0) * scale
            for contour in font.contours(g):
                _flatten(contour, scale, pen + margin, top, segments)
            pen += font.advances[g] * scale + tracking
            previous = g
    width = int(math.ceil(pen)) + 2 * margin + 2
    height = top + int(math.ceil(descent)) + margin
    return Mask(width, height, fill(segments, width, height), margin, top, pen - phase)
