#include "engine/BlurFast.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <vector>

#include "engine/BlurFastKernel.h"
#include "simd/SimdSse2.h"
#include "engine/Reciprocals.h"
#include "host/WorkerPool.h"

namespace blur {

bool commonShift(std::uint32_t dMin, std::uint32_t dMax, std::uint32_t& shift) {
    if (dMin == 0 || dMin > dMax || dMax >= (1u << 24)) return false;
    const std::uint64_t need = 256ull * dMax * dMax;
    std::uint32_t s = 32;
    while (s < 63 && (std::uint64_t(1) << s) < need) ++s;
    if ((std::uint64_t(1) << s) < need) return false;
    const std::uint64_t mulMax = ceilReciprocal(s, dMin);
    if (mulMax > 0xFFFFFFFFull) return false;
    shift = s;
    return true;
}

float floatReciprocal(std::uint32_t divisor) {
    // Numerators below 256 d must stay exact as floats.
    if (divisor == 0 || std::uint64_t(divisor) * 256 > (std::uint64_t(1) << 24)) return 0.0f;
    const double d = divisor;
    const auto c = static_cast<float>((1.0 / d + 1.0 / (d - 1.0 / 256.0)) / 2.0);
    // The quotient's floor is monotone in n, so it is right for every n < 256 d when it is
    // right on both sides of every step: k d - 1 gives k - 1 and k d gives k.
    auto quotient = [c](std::uint32_t n) { return static_cast<std::uint32_t>(static_cast<float>(n) * c); };
    for (std::uint32_t k = 1; k <= 256; ++k) {
        if (quotient(k * divisor - 1) != k - 1) return 0.0f;
        if (k < 256 && quotient(k * divisor) != k) return 0.0f;
    }
    return quotient(0) == 0 ? c : 0.0f;
}

Reciprocal reciprocal(std::uint32_t divisor, std::uint32_t shift) {
    Reciprocal r;
    r.shift = shift;
    r.mul = static_cast<std::uint32_t>(ceilReciprocal(shift, divisor));
    return r;
}

// Defined in BlurFastAvx2.cpp.
void runAvx2(const Plan& plan);

namespace {

#if defined(__x86_64__)
constexpr int kUnroll = 2;
#else
constexpr int kUnroll = 1;  // eight vector registers only
#endif

int callHook(const void* context, std::uint32_t column) {
    return (*static_cast<const BlurColumnHook*>(context))(column);
}

int callRowHook(const void* context, std::uint32_t row, const std::uint8_t* blurred) {
    return (*static_cast<const BlurRowHook*>(context))(row, blurred);
}

// The reference blur, then the rows handed over in order.
void referenceWithRows(const std::uint8_t* src, std::uint32_t width, std::uint32_t height, std::uint32_t channels,
                       const BlurKernel& kernel, std::uint8_t* dst, const BlurColumnHook& columnDone,
                       const BlurRowHook& rowDone, const BlurRowCheck& rowCheck) {
    blurReference(src, width, height, channels, kernel, dst, columnDone);
    if (!rowDone) return;
    for (std::uint32_t y = 0; y < height; ++y) {
        if (rowDone(y, dst + std::size_t(y) * width * 3) != 0) return;
        if (rowCheck && rowCheck(y) != 0) return;
    }
}

// Divisor of every position of a line of n: the weights of the taps inside the line.
std::vector<std::uint32_t> lineDivisors(const BlurKernel& kernel, std::uint32_t n) {
    const std::int64_t half = kernelHalfWidth(kernel);
    std::vector<std::uint64_t> prefix(kernel.size() + 1, 0);
    for (std::size_t i = 0; i < kernel.size(); ++i) prefix[i + 1] = prefix[i] + std::uint64_t(kernel[i]);
    std::vector<std::uint32_t> d(n);
    for (std::int64_t y = 0; y < n; ++y) {
        const std::int64_t lo = std::max<std::int64_t>(0, y - half);
        const std::int64_t hi = std::min<std::int64_t>(n - 1, y + half);
        d[std::size_t(y)] =
            static_cast<std::uint32_t>(prefix[std::size_t(hi - y + half + 1)] - prefix[std::size_t(lo - y + half)]);
    }
    return d;
}

bool shiftFor(const std::vector<std::uint32_t>& divisors, std::uint32_t& shift) {
    const auto [lo, hi] = std::minmax_element(divisors.begin(), divisors.end());
    return commonShift(*lo, *hi, shift);
}

// The scratch of every band of a fused or banded blur together stays within this: a band has
// a ring and copies of the rows beside it, both as wide as the image.
constexpr std::size_t kBandScratchBytes = std::size_t(64) << 20;

// Room a thread's scratch block is given when it grows: its share of that budget, which the
// blurs of the later passes of the call then fit.
std::size_t reserveBytes(const WorkerPool& pool) { return kBandScratchBytes / pool.threads(); }

// The scratch of one plan, every thread its own: the pool's block of the thread's slot (kept
// from pass to pass of the call), zeroed, or without a pool a block of this call.
class Scratch {
public:
    Scratch(WorkerPool* pool, unsigned slot) : pool_(pool), slot_(slot) {}
    std::uint8_t* get(std::size_t bytes) {
        if (pool_) return pool_->scratch(slot_, bytes, true, reserveBytes(*pool_));
        own_.assign(bytes, 0);
        return own_.data();
    }

private:
    WorkerPool* pool_;
    unsigned slot_;
    std::vector<std::uint8_t> own_;
};

// Bands of rows for a fused or banded blur: one per thread, as the scratch allows.
std::uint32_t rowBands(const WorkerPool& pool, const Plan& plan) {
    const std::size_t rowBytes = std::size_t(plan.width) * 3;
    const std::size_t srcRow = std::size_t(plan.width) * plan.channels;
    const std::size_t perBand = std::size_t(plan.ringRows) * plan.ringStride * sizeof(std::int16_t) +
                                (plan.banded ? std::size_t(plan.bandRows) * rowBytes + plan.half * srcRow : 0) +
                                std::size_t(2 * plan.half) * srcRow + 1;
    const std::size_t byMemory = std::max<std::size_t>(1, kBandScratchBytes / perBand);
    return std::uint32_t(std::min<std::size_t>(pool.bandsPerThread(plan.height, 1), byMemory));
}

// The blur of a plan on the threads of a pool, the same bytes as one thread gives. The column
// hooks and the row checks run here, in order; the row hooks on any thread, band by band.
template <class Equip, class RunPlan>
void runThreaded(WorkerPool& pool, const Plan& plan, const Equip& equip, const RunPlan& runPlan,
                 const BlurColumnHook& columnDone, const BlurRowHook& rowDone, const BlurRowCheck& rowCheck) {
    const std::uint32_t width = plan.width, height = plan.height;
    const std::size_t rowBytes = std::size_t(width) * 3, srcRow = std::size_t(width) * plan.channels;
    const std::uint32_t half = std::uint32_t(plan.half);
    auto stepOnly = [&](std::uint32_t y, const std::uint8_t* blurred) {
        rowDone(y, blurred);
        return 0;
    };
    const BlurRowHook step = rowDone ? BlurRowHook(stepOnly) : BlurRowHook();
    auto checkRows = [&](std::uint32_t first, std::uint32_t end) {
        if (rowCheck)
            for (std::uint32_t y = first; y < end; ++y)
                if (rowCheck(y) != 0) return true;
        return false;
    };

    if (plan.fused || plan.banded) {
        // The column hooks first, as one thread asks them: they decide the columns kept.
        std::size_t kept = rowBytes;
        if (columnDone)
            for (std::uint32_t x = 0; x < width; ++x)
                if (columnDone(x) != 0) {
                    kept = std::size_t(x + 1) * 3;
                    break;
                }
        // Bands of rows, each reading the source rows next to it from a copy made before
        // any hook changes the image (the hooks write into the rows the blur reads).
        const std::uint32_t bands = rowBands(pool, plan);
        std::vector<std::uint32_t> bounds(bands + 1);
        for (std::uint32_t b = 0; b <= bands; ++b) bounds[b] = std::uint32_t(std::uint64_t(height) * b / bands);
        // Halo t, the source rows around the end of band t, at t * haloBytes of one block.
        const std::size_t haloBytes = std::size_t(2) * half * srcRow;
        std::uint8_t* halos = pool.scratch(WorkerPool::kSharedSlot, (bands - 1) * haloBytes, false, reserveBytes(pool));
        auto haloFirst = [&](std::uint32_t at) { return at > half ? at - half : 0; };
        auto haloEnd = [&](std::uint32_t at) { return std::min(height, at + half); };
        pool.run(bands - 1, [&](std::uint32_t t) {
            const std::uint32_t at = bounds[t + 1];
            std::memcpy(halos + t * haloBytes, plan.src + haloFirst(at) * srcRow,
                        (haloEnd(at) - haloFirst(at)) * srcRow);
        });
        pool.runOnSlots(
            bands,
            [&](std::uint32_t b, unsigned slot) {
                Plan p = plan;
                p.kept = kept;
                p.hook = nullptr;
                p.rowFrom = bounds[b];
                p.rowTo = bounds[b + 1];
                if (p.rowFrom == p.rowTo) return;
                if (b > 0) {
                    p.haloAbove = halos + (b - 1) * haloBytes;
                    p.haloAboveRows = p.rowFrom - haloFirst(p.rowFrom);
                }
                if (b + 1 < bands) {
                    p.haloBelow = halos + b * haloBytes + (p.rowTo - haloFirst(p.rowTo)) * srcRow;
                    p.haloBelowRows = haloEnd(p.rowTo) - p.rowTo;
                }
                p.rowHook = callRowHook;
                p.rowHookContext = &step;
                Scratch scratch(&pool, slot);
                equip(p, scratch);
                runPlan(p);
            },
            [&](std::uint32_t b) { return checkRows(bounds[b], bounds[b + 1]); });
        return;
    }

    // The vertical stage by columns into dst, then the horizontal one by rows.
    const std::uint32_t strips = (width + plan.stripPixels - 1) / plan.stripPixels;
    const std::uint32_t stripsPerTask = std::max<std::uint32_t>(1, strips / (pool.threads() * 4));
    const std::uint32_t columnTasks = (strips + stripsPerTask - 1) / stripsPerTask;
    auto columnsOf = [&](std::uint32_t t, std::uint32_t& from, std::uint32_t& to) {
        from = std::uint32_t(std::min<std::uint64_t>(width, std::uint64_t(t) * stripsPerTask * plan.stripPixels));
        to = std::uint32_t(std::min<std::uint64_t>(width, std::uint64_t(t + 1) * stripsPerTask * plan.stripPixels));
    };
    std::int64_t stoppedAt = -1;
    pool.runOnSlots(
        columnTasks,
        [&](std::uint32_t t, unsigned slot) {
            Plan p = plan;
            p.hook = nullptr;
            p.rowHook = nullptr;
            p.stages = 1;
            columnsOf(t, p.colFrom, p.colTo);
            Scratch scratch(&pool, slot);
            equip(p, scratch);
            runPlan(p);
        },
        [&](std::uint32_t t) {
            std::uint32_t from = 0, to = 0;
            columnsOf(t, from, to);
            if (columnDone)
                for (std::uint32_t x = from; x < to; ++x)
                    if (columnDone(x) != 0) {
                        stoppedAt = x;
                        return true;
                    }
            return false;
        });
    // Columns after a stop stay 0, as if never reached.
    if (stoppedAt >= 0 && std::size_t(stoppedAt + 1) * 3 < rowBytes) {
        const std::size_t from = std::size_t(stoppedAt + 1) * 3;
        for (std::uint32_t y = 0; y < height; ++y)
            std::memset(plan.dst + std::size_t(y) * rowBytes + from, 0, rowBytes - from);
    }
    const std::uint32_t band = pool.bandRows(height);
    const std::uint32_t rowTasks = (height + band - 1) / band;
    pool.runOnSlots(
        rowTasks,
        [&](std::uint32_t t, unsigned slot) {
            Plan p = plan;
            p.hook = nullptr;
            p.stages = 2;
            p.rowFrom = t * band;
            p.rowTo = std::min(height, p.rowFrom + band);
            p.rowHook = step ? callRowHook : nullptr;
            p.rowHookContext = &step;
            Scratch scratch(&pool, slot);
            equip(p, scratch);
            runPlan(p);
        },
        [&](std::uint32_t t) { return checkRows(t * band, std::min(height, t * band + band)); });
}

}  // namespace

namespace {

// What the vector path would do with an image and a kernel.
struct Shape {
    bool vector = false;  // false: the reference runs
    std::size_t stripWords = 0;
    bool wholeRows = false;  // one strip
    // Band by band when rows are too long for whole-row windows (with a row hook).
    bool bands = false;
    std::uint32_t bandRows = 0;
    std::size_t bandStripWords = 0;
    std::vector<std::uint32_t> rowDiv, colDiv;
    std::uint32_t rowShift = 32, colShift = 32;
};

Shape shapeFor(simd::Level level, std::uint32_t width, std::uint32_t height, std::uint32_t channels,
               const BlurKernel& kernel) {
    Shape shape;
    if (static_cast<int>(level) > static_cast<int>(simd::detectedLevel())) level = simd::detectedLevel();
    // Weights above 16 bits would not fit the multiply-add; the kernel never has them.
    const bool weightsFit =
        std::all_of(kernel.begin(), kernel.end(), [](std::int32_t w) { return w >= 0 && w <= 1000; });
    if (level == simd::Level::Scalar || width == 0 || height == 0 || kernel.empty() || channels < 3 ||
        kernel.size() % 2 == 0 || !weightsFit)
        return shape;
    shape.rowDiv = lineDivisors(kernel, height);
    shape.colDiv = lineDivisors(kernel, width);
    if (!shiftFor(shape.rowDiv, shape.rowShift) || !shiftFor(shape.colDiv, shape.colShift)) return shape;
    shape.vector = true;

    // Strips as wide as keeps the window of 2K + 1 ring rows within kWindowBytes.
    const std::size_t rowBytes = std::size_t(width) * 3;
    const std::size_t window = kernel.size();
    const std::size_t fitWords = kWindowBytes / (window * sizeof(std::int16_t)) / kMaxBlock * kMaxBlock;
    shape.stripWords = std::clamp<std::size_t>(fitWords, kMaxBlock, roundUp(std::size_t(kStripPixels) * 3, kMaxBlock));
    // A short kernel whose window of whole rows fits the second-level cache takes whole rows:
    // source and destination are then walked strictly by rows.
    if (window * roundUp(rowBytes, kMaxBlock) * sizeof(std::int16_t) <= kWideWindowBytes)
        shape.stripWords = roundUp(rowBytes, kMaxBlock);
    shape.wholeRows = shape.stripWords / 3 >= width;
    // Bands of about kBandBytes of blurred rows (at least 8), their strips' windows of a pair
    // of output rows (2K + 2 ring rows) within kWindowBytes.
    const std::int64_t half = std::int64_t(window / 2);
    if (!shape.wholeRows && half <= kMaxBandHalf) {
        shape.bands = true;
        shape.bandRows = static_cast<std::uint32_t>(std::clamp<std::size_t>(kBandBytes / rowBytes, 8, 64));
        const std::size_t rows = std::size_t(2 * half) + 2;
        shape.bandStripWords =
            std::clamp<std::size_t>(kWindowBytes / (rows * sizeof(std::int16_t)) / kMaxBlock * kMaxBlock, kMaxBlock,
                                    roundUp(std::size_t(kStripPixels) * 3, kMaxBlock));
    }
    return shape;
}

}  // namespace

bool blurNeedsBuffer(simd::Level level, std::uint32_t width, std::uint32_t height, std::uint32_t channels,
                     const BlurKernel& kernel) {
    const Shape shape = shapeFor(level, width, height, channels, kernel);
    return !(shape.vector && (shape.wholeRows || shape.bands));
}

void blurWithLevel(simd::Level level, const std::uint8_t* src, std::uint32_t width, std::uint32_t height,
                   std::uint32_t channels, const BlurKernel& kernel, std::uint8_t* dst,
                   const BlurColumnHook& columnDone, const BlurRowHook& rowDone, WorkerPool* pool,
                   const BlurRowCheck& rowCheck) {
    if (static_cast<int>(level) > static_cast<int>(simd::detectedLevel())) level = simd::detectedLevel();
    const std::int32_t half = kernelHalfWidth(kernel);
    Shape shape = shapeFor(level, width, height, channels, kernel);
    if (!shape.vector) {
        referenceWithRows(src, width, height, channels, kernel, dst, columnDone, rowDone, rowCheck);
        return;
    }
    const std::vector<std::uint32_t>& rowDiv = shape.rowDiv;
    const std::vector<std::uint32_t>& colDiv = shape.colDiv;
    Plan plan;
    plan.rowShift = shape.rowShift;
    plan.colShift = shape.colShift;
    std::vector<std::uint32_t> rowMul(height), rowAdd(height);
    std::vector<float> rowFloat(height);
    for (std::uint32_t y = 0; y < height; ++y) {
        rowMul[y] = reciprocal(rowDiv[y], plan.rowShift).mul;
        rowAdd[y] = rowDiv[y] / 2;
        // Rows share few divisors (all rows K or more from both ends share one).
        rowFloat[y] = y > 0 && rowDiv[y] == rowDiv[y - 1] ? rowFloat[y - 1] : floatReciprocal(rowDiv[y]);
    }
    plan.rowFloat = rowFloat.data();
    std::uint64_t kernelSum = 0;
    for (const std::int32_t w : kernel) kernelSum += std::uint64_t(w);
    plan.innerFloat = kernelSum <= 0xFFFFFFFFull ? floatReciprocal(static_cast<std::uint32_t>(kernelSum)) : 0.0f;
    const std::size_t rowBytes = std::size_t(width) * 3;
    std::vector<std::uint32_t> colMul(rowBytes), colAdd(rowBytes);
    for (std::size_t s = 0; s < rowBytes; ++s) {
        colMul[s] = reciprocal(colDiv[s / 3], plan.colShift).mul;
        colAdd[s] = colDiv[s / 3] / 2;
    }
    // Group g pairs taps 2g and 2g + 1 (group 0: the centre and tap 1); low word first.
    std::vector<std::uint32_t> groups(std::size_t(half) / 2 + 1);
    auto tap = [&](std::int32_t t) -> std::uint32_t {
        return t <= half ? std::uint32_t(kernel[std::size_t(half + t)]) : 0;
    };
    for (std::size_t g = 0; g < groups.size(); ++g) {
        const std::int32_t t = std::int32_t(2 * g);
        groups[g] = tap(t) | (tap(t + 1) << 16);
    }

    const std::size_t window = kernel.size();
    plan.fused = shape.wholeRows && rowDone;
    plan.banded = !plan.fused && shape.bands && rowDone;
    const std::size_t stripWords = plan.banded ? shape.bandStripWords : shape.stripWords;
    plan.stripPixels = static_cast<std::uint32_t>(std::max<std::size_t>(stripWords / 3, 1));
    const std::size_t rowWords = roundUp(rowBytes, kMaxBlock);
    plan.ringStride = stripWords;
    // Whole rows make a long ring row: there the spare rows would be most of every thread's
    // scratch, for little less moving.
    plan.ringRows = kRingWindows * std::int64_t(window) + (plan.fused ? 0 : kRingSpare);
    plan.bandRows = shape.bandRows;
    if (plan.banded) {
        // One strip's window of M + 2K rows; each row has room for the word widenPixels may
        // write past it, as every row of the ring is live.
        plan.ringStride = stripWords + kMaxBlock;
        plan.ringRows = 2 * std::int64_t(half) + shape.bandRows + 1;
    }
    plan.linePad = roundUp(std::size_t(half) * 3 + 1, kMaxBlock);

    plan.src = src;
    plan.width = width;
    plan.height = height;
    plan.channels = channels;
    plan.dst = dst;
    plan.half = half;
    plan.groupWeights = groups.data();
    plan.rowMul = rowMul.data();
    plan.rowAdd = rowAdd.data();
    plan.colMul = colMul.data();
    plan.colAdd = colAdd.data();
    plan.rowFrom = 0;
    plan.rowTo = height;
    plan.colFrom = 0;
    plan.colTo = width;

    auto equip = [&](Plan& p, Scratch& s) {
        // The parts, in this order, each at a multiple of 64 bytes of one zeroed block.
        const std::size_t lineWords = p.linePad * 2 + rowWords + kMaxBlock;
        const std::size_t parts[] = {
            p.banded ? std::size_t(shape.bandRows) * rowBytes : 0,
            p.banded ? std::size_t(half) * width * channels : 0,
            (std::size_t(p.ringRows) * p.ringStride + kMaxBlock) * sizeof(std::int16_t),
            lineWords * sizeof(std::int16_t),
            p.fused ? lineWords * sizeof(std::int16_t) : 0,
            std::max(stripWords, rowWords),
            rowDone ? rowWords : 0,
            rowWords * sizeof(std::uint32_t),
            rowWords * sizeof(std::uint32_t),
        };
        std::size_t at[std::size(parts) + 1] = {};
        for (std::size_t i = 0; i < std::size(parts); ++i) at[i + 1] = at[i] + roundUp(parts[i], 64);
        std::uint8_t* base = s.get(at[std::size(parts)]);
        p.band = parts[0] ? base + at[0] : nullptr;
        p.stash = parts[1] ? base + at[1] : nullptr;
        p.ring = reinterpret_cast<std::int16_t*>(base + at[2]);
        p.line = reinterpret_cast<std::int16_t*>(base + at[3]);
        p.line2 = parts[4] ? reinterpret_cast<std::int16_t*>(base + at[4]) : nullptr;
        p.outRow = base + at[5];
        p.outRow2 = parts[6] ? base + at[6] : nullptr;
        p.colMulSlots = reinterpret_cast<std::uint32_t*>(base + at[7]);
        p.colAddSlots = reinterpret_cast<std::uint32_t*>(base + at[8]);
    };
    auto runPlan = [level](const Plan& p) {
        if (simd::avx2Built && level == simd::Level::Avx2)
            runAvx2(p);
        else
            runStages<simd::Sse2, kUnroll>(p);
    };

    // One band of rows would run on this thread alone: then row by row, as without threads.
    const bool oneBand = !pool || pool->threads() <= 1 ||
                         ((plan.fused || plan.banded) ? rowBands(*pool, plan) <= 1 : pool->bandRows(height) >= height);
    if (oneBand) {
        // One thread: the step and the check of each row follow each other.
        auto stepAndCheck = [&](std::uint32_t y, const std::uint8_t* blurred) {
            const int answer = rowDone(y, blurred);
            return answer != 0 ? answer : (rowCheck ? rowCheck(y) : 0);
        };
        const BlurRowHook hookOnce = rowDone ? BlurRowHook(stepAndCheck) : BlurRowHook();
        if (columnDone) {
            plan.hook = callHook;
            plan.hookContext = &columnDone;
        }
        if (hookOnce) {
            plan.rowHook = callRowHook;
            plan.rowHookContext = &hookOnce;
        }
        Scratch scratch(pool, 0);
        equip(plan, scratch);
        runPlan(plan);
        return;
    }
    runThreaded(*pool, plan, equip, runPlan, columnDone, rowDone, rowCheck);
}

void blurFast(const std::uint8_t* src, std::uint32_t width, std::uint32_t height, std::uint32_t channels,
              const BlurKernel& kernel, std::uint8_t* dst, const BlurColumnHook& columnDone, const BlurRowHook& rowDone,
              WorkerPool* pool, const BlurRowCheck& rowCheck) {
    blurWithLevel(simd::activeLevel(), src, width, height, channels, kernel, dst, columnDone, rowDone, pool, rowCheck);
}

}  // namespace blur
