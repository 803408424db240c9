// The strategies of the fast blur, written once over the vector operations of an
// instruction set: the vertical stage by strips into the full-size buffer, the horizontal
// stage by rows, both stages row by row for short kernels on rows that fit the cache
// (fused), and bands of rows for medium kernels on longer rows (banded). Every line goes
// through the line filter of BlurLineFilter.h. BlurFast.cpp instantiates them for SSE2 and
// BlurFastAvx2.cpp for AVX2 under its own target; everything here has internal linkage, so
// no copy compiled for one set can stand in for the other at link time. Only intrinsics and
// plain pointers are used inside.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include <emmintrin.h>

#include "engine/BlurLineFilter.h"

namespace blur {

// Everything one blur needs, prepared by BlurFast.cpp; raw pointers only.
struct Plan {
    const std::uint8_t* src = nullptr;
    std::uint32_t width = 0, height = 0, channels = 0;
    std::uint8_t* dst = nullptr;
    std::int32_t half = 0;                        // K
    const std::uint32_t* groupWeights = nullptr;  // group g: taps 2g and 2g+1 (group 0: centre and 1)
    const std::uint32_t* rowMul = nullptr;        // per row: vertical reciprocal and half divisor
    const std::uint32_t* rowAdd = nullptr;
    std::uint32_t rowShift = 32;
    const std::uint32_t* colMul = nullptr;  // per sample of a row (3 per pixel), natural order
    const std::uint32_t* colAdd = nullptr;
    std::uint32_t colShift = 32;
    const float* rowFloat = nullptr;  // per row: floatReciprocal of its divisor (0: none)
    float innerFloat = 0.0f;          // the same for the divisor inside a row
    int (*hook)(const void* context, std::uint32_t column) = nullptr;
    const void* hookContext = nullptr;
    // Called with each finished row; nonzero ends the horizontal stage there.
    int (*rowHook)(const void* context, std::uint32_t row, const std::uint8_t* blurred) = nullptr;
    const void* rowHookContext = nullptr;
    // Scratch, sized by BlurFast.cpp with kMaxBlock and kStripPixels.
    std::int16_t* ring = nullptr;  // ringRows (more than 2K + 1) rows of ringStride words
    std::size_t ringStride = 0;
    std::int64_t ringRows = 0;
    std::uint32_t stripPixels = 0;  // columns per strip of the vertical stage
    std::int16_t* line = nullptr;   // linePad zeros, a row, zeros
    std::int16_t* line2 = nullptr;  // the same for the second row of a pair (fused)
    std::size_t linePad = 0;
    std::uint8_t* outRow = nullptr;   // one filtered row before it is copied back
    std::uint8_t* outRow2 = nullptr;  // a finished row for the row hook (fused: vertical result, then horizontal)
    // Whole rows in one strip and a row hook: both stages run row by row and each finished
    // row goes straight to the hook; dst is not used.
    bool fused = false;
    // A row hook but rows too long for that: bands of bandRows rows. Within a band the
    // vertical stage goes strip by strip into `band`, each strip widening its window of
    // bandRows + 2K rows into the one ring (so the ring is a strip wide, and every thread's
    // scratch stays small however long the rows), then each row of the band goes through the
    // horizontal stage to the hook; dst is not used. The K source rows above a band that the
    // hooks of the band before replaced are read from `stash`, copied before those hooks.
    bool banded = false;
    std::uint32_t bandRows = 0;
    std::uint8_t* band = nullptr;          // bandRows rows of width * 3 bytes
    std::uint8_t* stash = nullptr;         // K source rows of width * channels bytes
    std::uint32_t* colMulSlots = nullptr;  // colMul / colAdd in the lane order of the vector set
    std::uint32_t* colAddSlots = nullptr;
    // The part of the image one thread takes: output rows rowFrom .. rowTo - 1 (the row
    // stages), columns colFrom .. colTo - 1 (the vertical stage into dst).
    std::uint32_t rowFrom = 0, rowTo = 0, colFrom = 0, colTo = 0;
    // Source rows next to a band of rows, as they were before any band's hook changed them:
    // haloAboveRows rows ending at rowFrom - 1, haloBelowRows rows from rowTo (null: read
    // from src). Rows past the halo below are not needed by the band's rows.
    const std::uint8_t* haloAbove = nullptr;
    const std::uint8_t* haloBelow = nullptr;
    std::uint32_t haloAboveRows = 0, haloBelowRows = 0;
    // The bytes of a vertical row that stay, when the column hooks ran before (kAskHooks:
    // the stages ask them).
    static constexpr std::size_t kAskHooks = ~std::size_t(0);
    std::size_t kept = kAskHooks;
    // Without fused or banded: 1 the vertical stage only, 2 the horizontal one, 3 both.
    int stages = 3;
};

// Pixels per strip of the vertical stage: the rows of a strip within the kernel's reach
// stay in the cache while every output row of the strip is formed.
inline constexpr std::uint32_t kStripPixels = 128;  // at most
// Bytes of ring rows the kernel's window may span: about what the first-level data cache
// holds, so that every tap of the vertical stage is read from there.
inline constexpr std::size_t kWindowBytes = 24576;
// Window of whole rows that may stay in the second-level cache instead.
inline constexpr std::size_t kWideWindowBytes = 262144;
inline constexpr std::int64_t kPrefetchRows = 8;
// Blurred rows of one band, about the size of the second-level cache: taller bands read each
// strip's ring (2K rows more than the band) fewer times per output row, which outweighs the
// blurred rows that then reach the third level before the horizontal stage takes them.
inline constexpr std::size_t kBandBytes = 524288;
// Longest kernel (half width) that goes band by band; longer ones take the strips and the
// full-size buffer, whose window of rows is shorter.
inline constexpr std::int64_t kMaxBandHalf = 32;
// The vertical ring holds kRingWindows times the kernel's 2K + 1 rows and a few more: the 2K
// rows still needed move to its start about once per kRingWindows - 1 windows of rows.
inline constexpr std::int64_t kRingWindows = 4;
inline constexpr std::int64_t kRingSpare = 48;
// Largest number of words one step of the line filter handles (AVX2, two registers).
inline constexpr std::size_t kMaxBlock = 32;

namespace {

// The vertical window of row y (rows y - K .. y + K) sits at ring rows w .. w + 2K; when
// the ring ends, the 2K rows still needed move to its start.
inline void rewindRing(std::int16_t* ring, std::int64_t& w, std::int64_t half, std::int64_t ringRows,
                       std::size_t stride, std::int64_t more = 0) {
    if (w + 2 * half + more < ringRows) return;
    std::memmove(ring, ring + std::size_t(w) * stride, std::size_t(2 * half) * stride * sizeof(std::int16_t));
    w = 0;
}

// Samples 0..2 of n pixels (channels bytes apart) as packed words; may write one word past
// 3 n when channels is 4.
template <class V>
inline void widenPixels(std::int16_t* out, const std::uint8_t* in, std::size_t n, std::uint32_t channels) {
    std::size_t j = 0;
    if (channels == 4 && V::kShuffles) {
        // Four pixels' twelve samples as words by two byte shuffles.
        for (; j + 4 <= n; j += 4) {
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 4 * j));
            std::int16_t* o = out + 3 * j;
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o), V::firstEightSamples(b));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(o + 8), V::lastFourSamples(b));
        }
    } else if (channels == 4) {
        // Two pixels per 64-bit half; each store's fourth word is overwritten by the next.
        const __m128i zero = _mm_setzero_si128();
        for (; j + 4 <= n; j += 4) {
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 4 * j));
            const __m128i lo = _mm_unpacklo_epi8(b, zero), hi = _mm_unpackhi_epi8(b, zero);
            std::int16_t* o = out + 3 * j;
            _mm_storel_epi64(reinterpret_cast<__m128i*>(o), lo);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(o + 3), _mm_srli_si128(lo, 8));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(o + 6), hi);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(o + 9), _mm_srli_si128(hi, 8));
        }
    }
    for (const std::uint8_t* s = in + j * channels; j < n; ++j, s += channels) {
        out[3 * j] = s[0];
        out[3 * j + 1] = s[1];
        out[3 * j + 2] = s[2];
    }
}

// The vertical window walking down the ring: rows -K .. K - 1 first, then for each output row
// y its row y + K (the ring rewound when it ends) and rows(y, n, centre of row y's window),
// n = 1, or with pairs n = 2 where row y + 1 follows (its row y + K + 1 put too). A true
// answer from rows ends the walk.
template <class Put, class Rows>
inline void walkRing(const Plan& p, bool pairs, Put put, Rows rows) {
    const std::int64_t half = p.half, from = p.rowFrom, height = p.rowTo;
    const std::size_t stride = p.ringStride;
    std::int64_t w = 0;
    for (std::int64_t r = from - half; r < from + half; ++r) put(r, p.ring + std::size_t(r - from + half) * stride);
    for (std::int64_t y = from; y < height;) {
        const std::int64_t n = pairs && y + 1 < height ? 2 : 1;
        rewindRing(p.ring, w, half, p.ringRows, stride, n - 1);
        for (std::int64_t k = 0; k < n; ++k) put(y + half + k, p.ring + std::size_t(w + 2 * half + k) * stride);
        if (rows(y, n, p.ring + std::size_t(w + half) * stride)) return;
        y += n;
        w += n;
    }
}

// Samples 0..2 of pixels x0 .. x0 + n - 1 of source row r as words into a, zeros up to count;
// rows outside the image are zero rows, so that every output row takes all 2K + 1 taps.
// prefetch: the rows a strip reads lie a whole image row apart, so fetch a few rows ahead.
template <class V>
inline void putSourceRow(const Plan& p, std::int64_t r, std::int64_t x0, std::int64_t n, std::size_t count,
                         std::int16_t* a, bool prefetch) {
    if (r < 0 || r >= std::int64_t(p.height)) {
        std::memset(a, 0, count * sizeof(std::int16_t));
        return;
    }
    const std::size_t srcRow = std::size_t(p.width) * p.channels;
    const std::size_t at = std::size_t(x0) * p.channels;
    if (p.haloAbove && r < std::int64_t(p.rowFrom)) {
        const std::int64_t i = r - (std::int64_t(p.rowFrom) - p.haloAboveRows);
        widenPixels<V>(a, p.haloAbove + std::size_t(i) * srcRow + at, std::size_t(n), p.channels);
        for (std::size_t j = std::size_t(n) * 3; j < count; ++j) a[j] = 0;
        return;
    }
    if (p.haloBelow && r >= std::int64_t(p.rowTo)) {
        const std::int64_t i = r - std::int64_t(p.rowTo);
        if (i >= std::int64_t(p.haloBelowRows)) {
            std::memset(a, 0, count * sizeof(std::int16_t));
            return;
        }
        widenPixels<V>(a, p.haloBelow + std::size_t(i) * srcRow + at, std::size_t(n), p.channels);
        for (std::size_t j = std::size_t(n) * 3; j < count; ++j) a[j] = 0;
        return;
    }
    const std::uint8_t* s = p.src + std::size_t(r) * srcRow + at;
    if (prefetch && r + kPrefetchRows < std::int64_t(p.height)) {
        const char* ahead = reinterpret_cast<const char*>(s + kPrefetchRows * srcRow);
        for (std::size_t off = 0; off < std::size_t(n) * p.channels; off += 64) _mm_prefetch(ahead + off, _MM_HINT_T0);
    }
    widenPixels<V>(a, s, std::size_t(n), p.channels);
    for (std::size_t j = std::size_t(n) * 3; j < count; ++j) a[j] = 0;
}

// Vertical stage by strips of columns; answers true when the hook stopped it. (The stages are
// kept out of line so that profiles tell them apart.)
template <class V, int U>
__attribute__((noinline)) bool verticalStage(const Plan& p) {
    const std::int64_t width = p.width, height = p.height;
    const std::size_t rowBytes = std::size_t(width) * 3;
    const std::size_t stride = p.ringStride;
    const std::int64_t strip = p.stripPixels, colTo = p.colTo;
    for (std::int64_t x0 = p.colFrom; x0 < colTo; x0 += strip) {
        const std::int64_t n = colTo - x0 < strip ? colTo - x0 : strip;
        const std::size_t samples = std::size_t(n) * 3;
        const std::size_t count = roundUp(samples, V::kWords * U);
        auto put = [&](std::int64_t r, std::int16_t* a) { putSourceRow<V>(p, r, x0, n, count, a, true); };
        walkRing(p, false, put, [&](std::int64_t y, std::int64_t, const std::int16_t* centre) {
            std::uint8_t* out = p.dst + std::size_t(y) * rowBytes + std::size_t(x0) * 3;
            const bool direct = count == samples;
            filterLine<V, U>(centre, static_cast<std::ptrdiff_t>(stride), p.half, p.groupWeights, count, p.rowMul + y,
                             p.rowAdd + y, false, p.rowShift, direct ? out : p.outRow, p.rowFloat[y]);
            if (!direct) std::memcpy(out, p.outRow, samples);
            return false;
        });
        if (p.hook) {
            for (std::int64_t x = x0; x < x0 + n; ++x) {
                if (p.hook(p.hookContext, static_cast<std::uint32_t>(x)) == 0) continue;
                // Columns after the stop stay 0, as if never reached.
                const std::size_t from = std::size_t(x + 1) * 3;
                if (from < rowBytes)
                    for (std::int64_t y = 0; y < height; ++y)
                        std::memset(p.dst + std::size_t(y) * rowBytes + from, 0, rowBytes - from);
                return true;
            }
        }
    }
    return false;
}

// The horizontal filter of one row, its divisors in the vector set's lane order.
template <class V, int U>
struct RowFilter {
    const Plan& p;
    std::size_t rowBytes, count, whole, innerFrom = 0, innerTo = 0;
    std::uint32_t innerMul = 0, innerAdd = 0;
    std::int16_t* centre;  // the zeros around it are never written

    explicit RowFilter(const Plan& plan)
        : p(plan),
          rowBytes(std::size_t(plan.width) * 3),
          count(roundUp(rowBytes, V::kWords * U)),
          whole(rowBytes / (V::kWords * U) * (V::kWords * U)),
          centre(plan.line + plan.linePad) {
        for (std::size_t b = 0; b < count; b += V::kWords)
            for (std::size_t j = 0; j < V::kWords; ++j) {
                const std::size_t s = b + V::sampleOfSlot(j);
                const std::size_t from = s < rowBytes ? s : rowBytes - 1;
                p.colMulSlots[b + j] = p.colMul[from];
                p.colAddSlots[b + j] = p.colAdd[from];
            }
        // Blocks whose pixels all have every tap inside the row share one divisor; the others
        // read theirs per sample.
        const std::size_t block = V::kWords * U;
        const std::size_t reach = 3 * std::size_t(p.half);
        innerFrom = roundUp(reach, block);
        innerTo = rowBytes > reach ? (rowBytes - reach) / block * block : 0;
        if (innerTo > whole) innerTo = whole;
        if (innerFrom > innerTo) innerFrom = innerTo = 0;
        if (innerTo > 0) {
            innerMul = p.colMul[innerFrom];
            innerAdd = p.colAdd[innerFrom];
        }
    }

    void run(const std::int16_t* line, std::uint8_t* out, std::size_t from, std::size_t to) const {
        if (from >= to) return;
        if (from >= innerFrom && to <= innerTo)
            filterLine<V, U>(line + from, 3, p.half, p.groupWeights, to - from, &innerMul, &innerAdd, false, p.colShift,
                             out + from, p.innerFloat);
        else
            filterLine<V, U>(line + from, 3, p.half, p.groupWeights, to - from, p.colMulSlots + from,
                             p.colAddSlots + from, true, p.colShift, out + from);
    }

    // in (rowBytes) to out (count bytes, may be the same row when it has room only for
    // rowBytes: then the last partial block goes through outRow).
    void filter(const std::uint8_t* in, std::uint8_t* out, bool outHasRoom) const {
        widenBytes(centre, in, rowBytes);
        filterLoaded(out, outHasRoom);
    }

    // The same on a row already in a line as words (rowBytes of them at line, with the zeros
    // of the line around them; centre by default).
    void filterLoaded(std::uint8_t* out, bool outHasRoom, const std::int16_t* line = nullptr) const {
        if (!line) line = centre;
        run(line, out, 0, innerFrom);
        run(line, out, innerFrom, innerTo);
        run(line, out, innerTo, whole);
        if (whole < count) {
            if (outHasRoom) {
                run(line, out, whole, count);
            } else {
                filterLine<V, U>(line + whole, 3, p.half, p.groupWeights, count - whole, p.colMulSlots + whole,
                                 p.colAddSlots + whole, true, p.colShift, p.outRow);
                std::memcpy(out + whole, p.outRow, rowBytes - whole);
            }
        }
    }
};

template <class V, int U>
__attribute__((noinline)) void horizontalStage(const Plan& p) {
    const RowFilter<V, U> f(p);
    for (std::uint32_t y = p.rowFrom; y < p.rowTo; ++y) {
        std::uint8_t* row = p.dst + std::size_t(y) * f.rowBytes;
        if (p.rowHook) {
            // The hook takes the row from the cache; writing it back would only cost traffic.
            f.filter(row, p.outRow2, true);
            if (p.rowHook(p.rowHookContext, y, p.outRow2) != 0) return;
            continue;
        }
        // Whole blocks straight into the row, the rest through outRow (a block past the row's
        // end would overwrite the next row's input).
        f.filter(row, row, false);
    }
}

// The column hooks, all first and in order: answers the bytes of a vertical row that stay
// (the columns after a stop are 0).
inline std::size_t keptBytes(const Plan& p) {
    if (p.kept != Plan::kAskHooks) return p.kept;
    if (p.hook)
        for (std::uint32_t x = 0; x < p.width; ++x)
            if (p.hook(p.hookContext, x) != 0) return std::size_t(x + 1) * 3;
    return std::size_t(p.width) * 3;
}

// Both stages row by row for a plan of one strip. The column hooks come first, in order:
// their answers decide which columns the vertical stage keeps (after a stop they are 0);
// every source row is copied into the ring before the hook may change that image row.
template <class V, int U>
__attribute__((noinline)) void fusedStages(const Plan& p) {
    const std::int64_t width = p.width;
    const std::size_t rowBytes = std::size_t(width) * 3;
    const std::size_t kept = keptBytes(p);
    const std::size_t count = roundUp(rowBytes, V::kWords * U);
    const RowFilter<V, U> f(p);
    auto put = [&](std::int64_t r, std::int16_t* a) { putSourceRow<V>(p, r, 0, width, count, a, false); };
    // Rows in pairs: this window of whole rows lies in the second-level cache, so sharing
    // its loads between two rows pays.
    const bool pairs = V::kPairs && p.half >= 1;
    std::int16_t* lines[2] = {f.centre, p.line2 + p.linePad};
    walkRing(p, pairs, put, [&](std::int64_t y, std::int64_t n, const std::int16_t* centre) {
        // The vertical means go as words straight into the horizontal stage's line (the
        // words past the row come out 0 from the ring's zeros, as the line needs).
        if (n == 2)
            filterRowPair<V>(centre, static_cast<std::ptrdiff_t>(p.ringStride), p.half, p.groupWeights, count,
                             p.rowMul + y, p.rowAdd + y, p.rowShift, lines[0], lines[1], p.rowFloat[y],
                             p.rowFloat[y + 1]);
        else
            filterLine<V, U>(centre, static_cast<std::ptrdiff_t>(p.ringStride), p.half, p.groupWeights, count,
                             p.rowMul + y, p.rowAdd + y, false, p.rowShift, lines[0], p.rowFloat[y]);
        for (std::int64_t k = 0; k < n; ++k) {
            if (kept < rowBytes) std::memset(lines[k] + kept, 0, (rowBytes - kept) * sizeof(std::int16_t));
            f.filterLoaded(p.outRow2, true, lines[k]);
            if (p.rowHook(p.rowHookContext, static_cast<std::uint32_t>(y + k), p.outRow2) != 0) return true;
        }
        return false;
    });
}

template <class V, int U>
__attribute__((noinline)) void bandedStages(const Plan& p) {
    const std::int64_t width = p.width, from = p.rowFrom, height = p.rowTo, half = p.half;
    const std::size_t rowBytes = std::size_t(width) * 3;
    const std::size_t srcRow = std::size_t(width) * p.channels;
    const std::size_t kept = keptBytes(p);
    const std::size_t stride = p.ringStride;
    const std::int64_t strip = p.stripPixels, bandRows = p.bandRows;
    const RowFilter<V, U> f(p);
    // Source row r (r - y0 + K at ring row of the band starting at y0) as it was before any
    // hook: rows of this thread's part above the band come from the stash, where they were
    // kept before their hooks replaced them; the others are still the source's.
    auto put = [&](std::int64_t y0, std::int64_t r, std::int64_t x0, std::int64_t n, std::size_t count) {
        std::int16_t* a = p.ring + std::size_t(r - y0 + half) * stride;
        if (r < y0 && r >= from) {
            widenPixels<V>(a, p.stash + std::size_t(r % half) * srcRow + std::size_t(x0) * p.channels, std::size_t(n),
                           p.channels);
            for (std::size_t j = std::size_t(n) * 3; j < count; ++j) a[j] = 0;
            return;
        }
        putSourceRow<V>(p, r, x0, n, count, a, true);
    };
    for (std::int64_t y0 = from; y0 < height; y0 += bandRows) {
        const std::int64_t rows = height - y0 < bandRows ? height - y0 : bandRows;
        for (std::int64_t x0 = 0; x0 < width; x0 += strip) {
            const std::int64_t n = width - x0 < strip ? width - x0 : strip;
            const std::size_t samples = std::size_t(n) * 3;
            const std::size_t count = roundUp(samples, V::kWords * U);
            // One strip's window at a time, rows y0 - K .. y0 + rows - 1 + K: the ring is as
            // wide as a strip, not as the image, whatever the band's height.
            for (std::int64_t r = y0 - half; r < y0 + rows + half; ++r) put(y0, r, x0, n, count);
            const bool direct = x0 + strip < width || count == samples;  // room up to count
            for (std::int64_t j = 0; j < rows;) {
                const std::int16_t* centre = p.ring + std::size_t(j + half) * stride;
                std::uint8_t* out = p.band + std::size_t(j) * rowBytes + std::size_t(x0) * 3;
                const std::int64_t y = y0 + j;
                if (V::kPairs && direct && half >= 1 && j + 1 < rows) {
                    filterRowPair<V>(centre, static_cast<std::ptrdiff_t>(stride), p.half, p.groupWeights, count,
                                     p.rowMul + y, p.rowAdd + y, p.rowShift, out, out + rowBytes, p.rowFloat[y],
                                     p.rowFloat[y + 1]);
                    j += 2;
                    continue;
                }
                filterLine<V, U>(centre, static_cast<std::ptrdiff_t>(stride), p.half, p.groupWeights, count,
                                 p.rowMul + y, p.rowAdd + y, false, p.rowShift, direct ? out : p.outRow, p.rowFloat[y]);
                if (!direct) std::memcpy(out, p.outRow, samples);
                ++j;
            }
        }
        // The last K source rows of the band, before their hooks replace them: the next
        // band's window reaches back to them (row r at stash row r mod K).
        if (half > 0)
            for (std::int64_t r = y0 + rows - half > y0 ? y0 + rows - half : y0; r < y0 + rows; ++r)
                std::memcpy(p.stash + std::size_t(r % half) * srcRow, p.src + std::size_t(r) * srcRow, srcRow);
        for (std::int64_t j = 0; j < rows; ++j) {
            std::uint8_t* row = p.band + std::size_t(j) * rowBytes;
            if (kept < rowBytes) std::memset(row + kept, 0, rowBytes - kept);
            f.filter(row, p.outRow2, true);
            if (p.rowHook(p.rowHookContext, static_cast<std::uint32_t>(y0 + j), p.outRow2) != 0) return;
        }
    }
}

template <class V, int U>
void runStages(const Plan& p) {
    if (p.fused) {
        fusedStages<V, U>(p);
        return;
    }
    if (p.banded) {
        bandedStages<V, U>(p);
        return;
    }
    if (p.stages & 1) verticalStage<V, U>(p);
    if (p.stages & 2) horizontalStage<V, U>(p);  // every row, whatever the column hook said
}

}  // namespace
}  // namespace blur
