// The exchange's vector and scalar loops against the straightforward per-sample rule, on
// every instruction set this machine has: all depth pairs, 3 and 4 planes, both channel
// orders, fresh and filled destinations, widths around the vector groups, and no byte
// written beyond the image.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "simd/CpuFeatures.h"
#include "host/PluginContext.h"

namespace {

constexpr std::size_t kGuard = 64;  // samples after the image that must stay as they were

struct LevelScope {
    explicit LevelScope(simd::Level level) { simd::forceLevel(level); }
    ~LevelScope() { simd::clearForcedLevel(); }
};

std::vector<simd::Level> levels() {
    std::vector<simd::Level> out;
    for (simd::Level l : {simd::Level::Scalar, simd::Level::Sse2, simd::Level::Avx2})
        if (static_cast<int>(l) <= static_cast<int>(simd::detectedLevel())) out.push_back(l);
    return out;
}

// One sample by the rule: 8 from 16 saturates at 255, 16 from 8 keeps the low 7 bits held
// and full white under a 255.
std::uint32_t convertSample(std::uint32_t held, std::uint32_t s, int dBits, int sBits) {
    if (dBits == sBits) return s;
    if (dBits == 8) return std::min<std::uint32_t>(s >> 7, 255);
    if (s == 255 && held == 32768) return 32768;
    return (s << 7) | (held & 0x7F);
}

template <typename T>
std::vector<T> randomSamples(std::mt19937& rng, std::size_t n, bool sixteen) {
    static const std::uint16_t special16[] = {0, 1, 127, 128, 1000, 32640, 32767, 32768, 32769, 65535};
    std::vector<T> v(n);
    for (auto& s : v) {
        const std::uint32_t pick = rng() % 8;
        if (sixteen)
            s = T(pick < 3 ? special16[rng() % 10] : (pick < 6 ? rng() % 32769 : rng()));
        else
            s = T(pick < 2 ? 255 : (pick < 3 ? 0 : rng()));
    }
    return v;
}

struct Layout {
    std::uint32_t channels;
    int bits;
    int bgr;
};

// Converts src into dst (fresh: dst has no data yet) with the context and with the rule,
// and compares every destination sample and the guard after it.
template <typename D, typename S>
void checkPair(std::mt19937& rng, Layout dl, Layout sl, std::uint32_t w, std::uint32_t h, bool fresh,
               const std::string& what) {
    const std::size_t srcCount = std::size_t(w) * h * sl.channels;
    const std::size_t dstCount = std::size_t(w) * h * dl.channels;
    std::vector<S> src = randomSamples<S>(rng, srcCount + kGuard, sl.bits == 16);
    std::vector<D> dst = randomSamples<D>(rng, dstCount + kGuard, dl.bits == 16);
    if (fresh) std::fill(dst.begin(), dst.begin() + std::ptrdiff_t(dstCount), D(0));
    std::vector<D> want = dst;
    const bool swap = dl.bgr != sl.bgr;
    for (std::size_t p = 0; p < std::size_t(w) * h; ++p)
        for (std::uint32_t k = 0; k < 3; ++k) {
            D& held = want[p * dl.channels + k];
            const S s = src[p * sl.channels + (swap ? 2 - k : k)];
            held = D(convertSample(held, s, dl.bits, sl.bits));
        }

    ps::FilterRecord record{};
    PluginContext context(&record);
    ImageBuffer source;
    source.data = src.data();
    source.width = w;
    source.height = h;
    source.channels = sl.channels;
    source.bitsPerSample = sl.bits;
    source.bgrOrder = sl.bgr;
    ImageBuffer dest;
    dest.channels = dl.channels;
    dest.bitsPerSample = dl.bits;
    dest.bgrOrder = dl.bgr;
    if (!fresh) dest.data = dst.data();
    ASSERT_EQ(context.convertImage(dest, source), 0);
    if (fresh) {
        const D* got = static_cast<const D*>(dest.data);
        for (std::size_t i = 0; i < dstCount; ++i) ASSERT_EQ(got[i], want[i]) << what << " sample " << i;
    } else {
        for (std::size_t i = 0; i < dst.size(); ++i)
            ASSERT_EQ(dst[i], want[i]) << what << (i >= dstCount ? " guard " : " sample ") << i;
    }
}

TEST(ConvertImageFast, EveryLoopMatchesTheRule) {
    std::mt19937 rng(99);
    const std::uint32_t widths[] = {1, 2, 6, 7, 8, 9, 10, 11, 16, 17, 18, 19, 33, 64, 101};
    for (simd::Level level : levels()) {
        LevelScope scope(level);
        for (std::uint32_t planes : {3u, 4u, 5u})
            for (std::uint32_t w : widths)
                for (std::uint32_t h : {1u, 3u, 21u}) {
                    const std::string what = std::string(simd::levelName(level)) + " planes " + std::to_string(planes) +
                                             " " + std::to_string(w) + "x" + std::to_string(h);
                    for (int hostBgr : {0, 1}) {
                        const Layout work{4, 8, 1}, host8{planes, 8, hostBgr}, host16{planes, 16, hostBgr};
                        for (bool fresh : {true, false}) {
                            checkPair<std::uint8_t, std::uint8_t>(rng, work, host8, w, h, fresh, what + " in8");
                            checkPair<std::uint8_t, std::uint16_t>(rng, work, host16, w, h, fresh, what + " in16");
                        }
                        checkPair<std::uint8_t, std::uint8_t>(rng, host8, work, w, h, false, what + " out8");
                        checkPair<std::uint16_t, std::uint8_t>(rng, host16, work, w, h, false, what + " out16");
                        checkPair<std::uint16_t, std::uint16_t>(rng, host16, host16, w, h, false, what + " copy16");
                    }
                }
    }
}

ps::Boolean PS_CALL stopAtOnce() { return 1; }

// A fresh working image is filled by the loops themselves; the rows a stop leaves out must
// still hold the zeros of a fresh buffer.
TEST(ConvertImageFast, StoppedIntoFreshWorkImageLeavesZeros) {
    for (simd::Level level : levels()) {
        LevelScope scope(level);
        for (int bits : {8, 16}) {
            const std::uint32_t w = 13, h = 45;
            std::vector<std::uint16_t> words(w * h * 3, 30000);
            std::vector<std::uint8_t> bytes(w * h * 3, 200);
            ps::FilterRecord record{};
            record.abortProc = &stopAtOnce;
            PluginContext context(&record);
            ImageBuffer source;
            source.data = bits == 16 ? static_cast<void*>(words.data()) : bytes.data();
            source.width = w;
            source.height = h;
            source.channels = 3;
            source.bitsPerSample = bits;
            ImageBuffer work;
            work.channels = 4;
            work.bgrOrder = 1;
            EXPECT_NE(context.convertImage(work, source), 0);
            const std::uint8_t want = bits == 16 ? 234 : 200;
            for (std::uint32_t row = 0; row < h; ++row)
                for (std::uint32_t i = 0; i < w * 4; ++i)
                    ASSERT_EQ(work.bytes()[row * w * 4 + i], row < 20 && i % 4 != 3 ? want : 0)
                        << simd::levelName(level) << " bits " << bits << " row " << row << " byte " << i;
        }
    }
}

}  // namespace
