/*
 * Gives a module the input and output buffers it asks for and carries its staged output back into
 * the image. Each serve first commits the previous output, then answers the input and the output
 * rectangle by the same rules. The member fields remember the staged output's clipped rectangle
 * and planes, because commit must unpack with the same geometry that serve packed with. After the
 * last serve a separate commit is needed, or that output stays in the stage.
 */
#include "hostside/RectangleStaging.h"

#include <algorithm>
#include <cstring>

namespace hostside {

namespace {
ps::Rect clipped(ps::Rect r, ps::int32 w, ps::int32 h) {
    // Each near edge is clamped first because it is the lower bound for the far one. With h = 100,
    // rows 120 to 130 become 100 to 100, which is empty, and an inverted rectangle also ends up
    // empty.
    r.top = ps::int16(std::clamp<ps::int32>(r.top, 0, h));
    r.bottom = ps::int16(std::clamp<ps::int32>(r.bottom, r.top, h));
    r.left = ps::int16(std::clamp<ps::int32>(r.left, 0, w));
    r.right = ps::int16(std::clamp<ps::int32>(r.right, r.left, w));
    return r;
}
}  // namespace

void RectangleStaging::serve(ps::FilterRecord& r, HostImage& image) {
    // Must come first: serving the output below overwrites the stage and the remembered rectangle.
    commit(image);
    const std::size_t bps = image.sampleBytes();

    // Answers the buffer and its row length by value: the record's fields sit at 4-byte
    // offsets in its packed layout, so no reference may be bound to them.
    struct Served {
        void* data = nullptr;
        ps::int32 rowBytes = 0;
    };
    auto serveOne = [&](ps::Rect want, ps::int16 lo, ps::int16 hi, std::vector<std::uint8_t>& doc,
                        std::vector<std::uint8_t>& stage, bool isOutput) -> Served {
        ps::Rect rc = clipped(want, image.width, image.height);
        lo = std::max<ps::int16>(lo, 0);
        hi = std::min<ps::int16>(hi, ps::int16(image.planes - 1));
        if (emptyRect(rc) || hi < lo) return {};
        if (rc.top == 0 && rc.left == 0 && rc.bottom == image.height && rc.right == image.width && lo == 0 &&
            hi == image.planes - 1) {
            return {doc.data(), ps::int32(image.rowBytes())};
        }
        const std::size_t n = std::size_t(hi - lo + 1), w = std::size_t(rc.right - rc.left);
        // Ten columns of three planes at two bytes a sample give rows of 60 bytes.
        const std::size_t rowOut = w * n * bps;
        stage.assign(rowOut * std::size_t(rc.bottom - rc.top), 0);
        // One copy takes all n planes of a pixel, which relies on their lying side by side in the
        // document. The output stage is filled from the document too, so samples the module leaves
        // alone are committed unchanged.
        for (ps::int32 y = rc.top; y < rc.bottom; ++y)
            for (ps::int32 x = rc.left; x < rc.right; ++x)
                std::memcpy(&stage[std::size_t(y - rc.top) * rowOut + std::size_t(x - rc.left) * n * bps],
                            &doc[image.offset(x, y, lo)], n * bps);
        if (isOutput) {
            outStaged_ = true;
            stagedOut_ = rc;
            stagedLo_ = lo;
            stagedHi_ = hi;
        }
        return {stage.data(), ps::int32(rowOut)};
    };
    const Served in = serveOne(r.inRect, r.inLoPlane, r.inHiPlane, image.input, inStage_, false);
    r.inData = in.data;
    r.inRowBytes = in.rowBytes;
    const Served out = serveOne(r.outRect, r.outLoPlane, r.outHiPlane, image.output, outStage_, true);
    r.outData = out.data;
    r.outRowBytes = out.rowBytes;
    r.maskData = nullptr;
    r.maskRowBytes = 0;
}

void RectangleStaging::commit(HostImage& image) {
    if (!outStaged_) return;
    // Cleared so that a second commit does nothing. Whole-image and empty requests never set it,
    // as they have no staged output.
    outStaged_ = false;
    const ps::Rect rc = stagedOut_;
    const std::size_t bps = image.sampleBytes(), n = std::size_t(stagedHi_ - stagedLo_ + 1);
    const std::size_t rowOut = std::size_t(rc.right - rc.left) * n * bps;
    for (ps::int32 y = rc.top; y < rc.bottom; ++y)
        for (ps::int32 x = rc.left; x < rc.right; ++x)
            std::memcpy(&image.output[image.offset(x, y, stagedLo_)],
                        &outStage_[std::size_t(y - rc.top) * rowOut + std::size_t(x - rc.left) * n * bps], n * bps);
}

}  // namespace hostside
