// The host's own serving of a rectangle smaller than the document, checked with a tiny
// module of this file: only the requested rows, columns and planes reach it, packed
// without padding, and only they come back.
#include <gtest/gtest.h>

#include "HostTestSupport.h"

namespace {

ps::int32 servedRowBytes = 0;

// Inverts planes 1..2 of rows 1..2, columns 2..4.
void PS_CALL invertPart(ps::int16 selector, void* record, std::intptr_t*, ps::int16* result) {
    *result = 0;
    if (selector != ps::filterSelectorStart) return;
    auto& r = *static_cast<ps::FilterRecord*>(record);
    r.inRect = r.outRect = {1, 2, 3, 5};
    r.inLoPlane = r.outLoPlane = 1;
    r.inHiPlane = r.outHiPlane = 2;
    r.advanceState();
    servedRowBytes = r.outRowBytes;
    const auto* in = static_cast<const std::uint8_t*>(r.inData);
    auto* out = static_cast<std::uint8_t*>(r.outData);
    for (int i = 0; i < 2 * 3 * 2; ++i) out[i] = std::uint8_t(255 - in[i]);
    r.inRect = r.outRect = {};
}

TEST(HostSession, ServesAndCommitsAPartOfTheDocument) {
    hostside::HostSession s(&invertPart);
    s.setImage(6, 4, 3, 8);
    hosttest::fillImage(s);
    ASSERT_EQ(s.run(), 0);
    EXPECT_EQ(servedRowBytes, 3 * 2);
    for (ps::int32 y = 0; y < 4; ++y)
        for (ps::int32 x = 0; x < 6; ++x)
            for (int p = 0; p < 3; ++p) {
                const bool inside = y >= 1 && y < 3 && x >= 2 && x < 5 && p >= 1;
                const std::uint32_t in = s.inputSample(x, y, p);
                EXPECT_EQ(s.outputSample(x, y, p), inside ? 255 - in : in) << x << "," << y << "," << p;
            }
}

}  // namespace
