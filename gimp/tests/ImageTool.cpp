// The GIMP tests' image work, through the command-line host's own codecs so that both hosts'
// files are read the same way (grey PNGs come in as RGB):
//   fixture SRC OUT W H BITS ALPHA   the top-left W x H of SRC (tiled when smaller), 8 or 16
//                                    bits (16: fine detail in the low byte), ALPHA 0 or 1
//                                    (never 0, so no colour hides under transparency)
//   crop IN X Y W H OUT              a block of IN
//   same A B                         every sample equal (exit 1 and a count otherwise)
//   selection G O R X Y W H SHAPE [M BX BY]
//                                    G is O filtered through a rect or ellipse selection on
//                                    X Y W H, R the module's result on the selection's bounds
//                                    (at BX BY, default X Y): outside the shape G = O, where
//                                    the shape is full G = R. M pixels either side of the
//                                    edge are not checked (default 0, the ellipse 2; a
//                                    feathered edge is as wide as its radius)
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "cli/Codecs.h"

namespace {

std::uint32_t sample(const cli::Image& im, std::uint32_t x, std::uint32_t y, int c) {
    const std::size_t i = (std::size_t(y) * im.width + x) * std::size_t(im.channels) + std::size_t(c);
    return im.bits == 8 ? im.samples8[i] : im.samples16[i];
}

void write(const std::string& path, const cli::Image& im) { cli::writeImage(path, im, cli::FileFormat::Png, {}); }

cli::Image blank(std::uint32_t w, std::uint32_t h, int channels, int bits) {
    cli::Image im;
    im.width = w;
    im.height = h;
    im.channels = channels;
    im.bits = bits;
    if (bits == 8)
        im.samples8.assign(im.sampleCount(), 0);
    else
        im.samples16.assign(im.sampleCount(), 0);
    return im;
}

void set(cli::Image& im, std::uint32_t x, std::uint32_t y, int c, std::uint32_t v) {
    const std::size_t i = (std::size_t(y) * im.width + x) * std::size_t(im.channels) + std::size_t(c);
    if (im.bits == 8)
        im.samples8[i] = std::uint8_t(v);
    else
        im.samples16[i] = std::uint16_t(v);
}

int fixture(char** a) {
    const cli::Image src = cli::readImage(a[0]);
    const auto w = std::uint32_t(std::atoi(a[2])), h = std::uint32_t(std::atoi(a[3]));
    const int bits = std::atoi(a[4]);
    const bool alpha = std::atoi(a[5]) != 0;
    cli::Image out = blank(w, h, alpha ? 4 : 3, bits);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            for (int c = 0; c < 3; ++c) {
                std::uint32_t v = sample(src, x % src.width, y % src.height, c);
                if (src.bits == 16) v >>= 8;
                if (bits == 16)
                    v = std::min<std::uint32_t>(65535, v * 257 + (x * 37 + y * 11 + std::uint32_t(c) * 5) % 251);
                set(out, x, y, c, v);
            }
            if (alpha) {
                const std::uint32_t av = 30 + (x * 3 + y * 5) % 226;
                set(out, x, y, 3, bits == 16 ? av * 257 + (x % 7) : av);
            }
        }
    write(a[1], out);
    return 0;
}

int crop(char** a) {
    const cli::Image in = cli::readImage(a[0]);
    const auto x0 = std::uint32_t(std::atoi(a[1])), y0 = std::uint32_t(std::atoi(a[2]));
    const auto w = std::uint32_t(std::atoi(a[3])), h = std::uint32_t(std::atoi(a[4]));
    cli::Image out = blank(w, h, in.channels, in.bits);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x)
            for (int c = 0; c < in.channels; ++c) set(out, x, y, c, sample(in, x0 + x, y0 + y, c));
    write(a[5], out);
    return 0;
}

bool sameShape(const cli::Image& a, const cli::Image& b) {
    if (a.width == b.width && a.height == b.height && a.channels == b.channels && a.bits == b.bits) return true;
    std::printf("shapes differ: %ux%u x%d %d-bit against %ux%u x%d %d-bit\n", a.width, a.height, a.channels, a.bits,
                b.width, b.height, b.channels, b.bits);
    return false;
}

int same(char** a) {
    const cli::Image x = cli::readImage(a[0]), y = cli::readImage(a[1]);
    if (!sameShape(x, y)) return 1;
    std::size_t differ = 0, first = 0;
    const std::size_t n = x.sampleCount();
    for (std::size_t i = 0; i < n; ++i) {
        const bool d = x.bits == 8 ? x.samples8[i] != y.samples8[i] : x.samples16[i] != y.samples16[i];
        if (d && differ++ == 0) first = i;
    }
    if (differ) std::printf("%zu of %zu samples differ, first at sample %zu\n", differ, n, first);
    return differ ? 1 : 0;
}

int selection(char** a) {
    const cli::Image g = cli::readImage(a[0]), o = cli::readImage(a[1]), r = cli::readImage(a[2]);
    const double x0 = std::atof(a[3]), y0 = std::atof(a[4]), w = std::atof(a[5]), h = std::atof(a[6]);
    const bool ellipse = std::string(a[7]) == "ellipse";
    const bool bounds = a[8] != nullptr;
    const double margin = bounds ? std::atof(a[8]) : ellipse ? 2.0 : 0.0;
    const double bx = bounds ? std::atof(a[9]) : x0, by = bounds ? std::atof(a[10]) : y0;
    if (!sameShape(g, o)) return 1;
    std::size_t outsideBad = 0, insideBad = 0, inside = 0, changed = 0;
    for (std::uint32_t y = 0; y < g.height; ++y)
        for (std::uint32_t x = 0; x < g.width; ++x) {
            // Distance of the pixel's centre from the shape's edge in pixels (inside > 0);
            // the antialiased ellipse edge is a pixel or two wide.
            const double px = x + 0.5, py = y + 0.5;
            double in;
            if (ellipse) {
                const double dx = (px - (x0 + w / 2)) / (w / 2), dy = (py - (y0 + h / 2)) / (h / 2);
                in = (1.0 - std::sqrt(dx * dx + dy * dy)) * std::min(w, h) / 2;
            } else {
                in = std::min(std::min(px - x0, x0 + w - px), std::min(py - y0, y0 + h - py));
            }
            for (int c = 0; c < g.channels; ++c) {
                const auto gv = sample(g, x, y, c);
                if (in < -margin) {
                    outsideBad += gv != sample(o, x, y, c);
                } else if (in > margin) {
                    ++inside;
                    const auto rv = sample(r, std::uint32_t(x - bx), std::uint32_t(y - by), c);
                    insideBad += gv != rv;
                    changed += gv != sample(o, x, y, c);
                }
            }
        }
    std::printf("outside: %zu samples changed; inside: %zu of %zu samples differ from the module's, %zu changed\n",
                outsideBad, insideBad, inside, changed);
    return outsideBad || insideBad || !changed ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const std::string op = argc > 1 ? argv[1] : "";
        if (op == "fixture" && argc == 8) return fixture(argv + 2);
        if (op == "crop" && argc == 8) return crop(argv + 2);
        if (op == "same" && argc == 4) return same(argv + 2);
        if (op == "selection" && (argc == 10 || argc == 13)) return selection(argv + 2);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "lumadrift-gimp-imagetool: %s\n", e.what());
        return 2;
    }
    std::fprintf(stderr, "usage: see the head of ImageTool.cpp\n");
    return 2;
}
