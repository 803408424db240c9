// Pixel exchange between the host's layout and the working image.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "host/PluginContext.h"

namespace {

// The abort callback takes no arguments, so its script lives at file level. Tests set it and read
// the call count back, and the fixture clears it before each test so that no count carries over.
struct AbortScript {
    int calls = 0;
    int stopFromCall = 0;  // 0: never stop
};
AbortScript abortScript;

ps::Boolean PS_CALL scriptedAbort() {
    ++abortScript.calls;
    // Once the chosen call is reached the answer stays 1: with stopFromCall 2, call 1 answers 0
    // and calls 2, 3 and later answer 1.
    return abortScript.stopFromCall && abortScript.calls >= abortScript.stopFromCall ? 1 : 0;
}

// The buffer borrows the vector's storage, so the vector must outlive it and must not be resized
// meanwhile. The depth follows from the sample type: uint16_t gives 16 bits.
template <typename T>
ImageBuffer hostBuffer(std::vector<T>& samples, std::uint32_t w, std::uint32_t h, std::uint32_t planes) {
    ImageBuffer b;
    b.data = samples.data();
    b.width = w;
    b.height = h;
    b.channels = planes;
    b.bitsPerSample = sizeof(T) * 8;
    b.bgrOrder = 0;
    return b;
}

// Leaves data and size at their defaults. convertImage then has to allocate the pixels and take
// over the source's size, and the caller releases them with freeImage.
ImageBuffer workDescription() {
    ImageBuffer b;
    b.channels = 4;
    b.bitsPerSample = 8;
    b.bgrOrder = 1;
    return b;
}

struct ConvertImageTest : ::testing::Test {
    ps::FilterRecord record{};
    // The context gets the record's address before SetUp fills in the callback, so the tests rely
    // on it reading abortProc through the pointer at call time.
    PluginContext context{&record};
    void SetUp() override {
        abortScript = {};
        record.abortProc = &scriptedAbort;
    }
};

TEST_F(ConvertImageTest, EightBitRoundTripAndChannelOrder) {
    for (std::uint32_t planes : {3u, 4u}) {
        const std::uint32_t w = 7, h = 5;
        std::vector<std::uint8_t> in(w * h * planes);
        // 37 is odd, so 256 consecutive samples all differ. The larger image has 7 x 5 x 4 = 140
        // samples, hence a swapped or shifted sample cannot match by chance.
        for (std::size_t i = 0; i < in.size(); ++i) in[i] = std::uint8_t(i * 37 + 11);
        ImageBuffer src = hostBuffer(in, w, h, planes);
        ImageBuffer work = workDescription();
        ASSERT_EQ(context.convertImage(work, src), 0);
        ASSERT_NE(work.data, nullptr);
        EXPECT_EQ(work.width, w);
        EXPECT_EQ(work.height, h);
        for (std::size_t p = 0; p < w * h; ++p) {
            const std::uint8_t* px = work.bytes() + p * 4;
            const std::uint8_t* hp = in.data() + p * planes;
            EXPECT_EQ(px[0], hp[2]);
            EXPECT_EQ(px[1], hp[1]);
            EXPECT_EQ(px[2], hp[0]);
            EXPECT_EQ(px[3], 0) << "the fourth working byte starts at 0, transparency is not read";
        }
        // Back into an output that holds other values: colour comes back exactly, a
        // transparency plane keeps what the host put there.
        std::vector<std::uint8_t> out(in.size(), 0xA5);
        ImageBuffer dst = hostBuffer(out, w, h, planes);
        ASSERT_EQ(context.convertImage(dst, work), 0);
        for (std::size_t i = 0; i < out.size(); ++i)
            EXPECT_EQ(out[i], (i % planes) < 3 ? in[i] : 0xA5) << "planes " << planes << " sample " << i;
        context.freeImage(work);
        EXPECT_EQ(work.data, nullptr);
    }
}

TEST_F(ConvertImageTest, SixteenToEight) {
    // The expected value is the host value divided by 128, rounded down and capped at 255: 1000 /
    // 128 gives 7. The cap matters from 32768 on, where the quotient is 256 and would wrap to 0 in
    // a byte.
    const struct {
        std::uint16_t host;
        std::uint8_t work;
    } cases[] = {{0, 0}, {127, 0}, {128, 1}, {1000, 7}, {32640, 255}, {32767, 255}, {32768, 255}, {65535, 255}};
    for (const auto& c : cases) {
        std::vector<std::uint16_t> in{c.host, 0, 0};
        ImageBuffer src = hostBuffer(in, 1, 1, 3);
        ImageBuffer work = workDescription();
        context.convertImage(work, src);
        EXPECT_EQ(work.bytes()[2], c.work) << c.host;  // red lands third in the working pixel
        context.freeImage(work);
    }
}

// Writing back keeps the low 7 bits the output held, except that a 255 written over full
// white keeps full white.
TEST_F(ConvertImageTest, EightToSixteenKeepsLowBitsAndWhite) {
    // Under the bit rule the result is work x 128 plus the held value's low 7 bits, so 255 over
    // 1000 gives 32640 + 104 = 32744. Held 32767 and 32700 come back by that rule alone. 32768
    // needs the exception, because its low bits are 0 and the rule would give 32640.
    const struct {
        std::uint8_t work;
        std::uint16_t held;
        std::uint16_t written;
    } cases[] = {
        {7, 1000, 1000},      // untouched sample comes back exactly
        {200, 1000, 25704},   // processed: 200 x 128 + 104
        {255, 32768, 32768},  // untouched full white
        {255, 32767, 32767}, {255, 32700, 32700},
        {255, 1000, 32744},                        // brightened to 255 over a dark sample: the bit rule
        {255, 0, 32640},     {254, 32768, 32512},  // darkened white: the bit rule
        {0, 32768, 0},       {128, 32768, 16384},
        {255, 65535, 32767},  // out-of-range host value: the bit rule
    };
    for (const auto& c : cases) {
        ImageBuffer work = workDescription();
        // The size has to be set before allocateImage, since the description carries none.
        work.width = work.height = 1;
        context.allocateImage(work);
        work.bytes()[0] = c.work;  // blue
        work.bytes()[1] = c.work;  // green
        work.bytes()[2] = c.work;  // red
        // The fourth sample stands for transparency and must survive the write.
        std::vector<std::uint16_t> out{c.held, c.held, c.held, 4321};
        ImageBuffer dst = hostBuffer(out, 1, 1, 4);
        EXPECT_EQ(context.convertImage(dst, work), 0);
        for (int s = 0; s < 3; ++s) EXPECT_EQ(out[s], c.written) << int(c.work) << " over " << c.held;
        EXPECT_EQ(out[3], 4321);
        context.freeImage(work);
    }
}

TEST_F(ConvertImageTest, SameDepthCopiesAndFreshBufferIsAllocated) {
    // 40000 and 8 sit in the transparency plane. They arrive as 0, so even a copy at equal depth
    // leaves that plane out.
    std::vector<std::uint16_t> in{1, 2, 3, 40000, 5, 6, 7, 8};
    ImageBuffer src = hostBuffer(in, 2, 1, 4);
    ImageBuffer copy;  // same depth and order, no data yet
    copy.channels = 4;
    copy.bitsPerSample = 16;
    copy.bgrOrder = 0;
    ASSERT_EQ(context.convertImage(copy, src), 0);
    // Takes the samples out before freeImage releases the buffer.
    const std::vector<std::uint16_t> got(copy.words(), copy.words() + 8);
    EXPECT_EQ(got, (std::vector<std::uint16_t>{1, 2, 3, 0, 5, 6, 7, 0}));
    context.freeImage(copy);
}

TEST_F(ConvertImageTest, OtherDepthsTouchNothing) {
    std::vector<std::uint8_t> in(12, 9);
    ImageBuffer src = hostBuffer(in, 2, 2, 3);
    // No conversion matches 12 bits. The call still answers 0 and gives the destination the
    // source's 2 x 2 size in place of 9 x 9, but writes no sample.
    src.bitsPerSample = 12;
    std::vector<std::uint8_t> out(12, 1);
    ImageBuffer dst = hostBuffer(out, 9, 9, 3);
    EXPECT_EQ(context.convertImage(dst, src), 0);
    EXPECT_EQ(out, std::vector<std::uint8_t>(12, 1));
    EXPECT_EQ(dst.width, 2u);
    EXPECT_EQ(dst.height, 2u);
}

// The poll count is the row count divided by 20, rounded down: 19 rows give none, 41 give two.
TEST_F(ConvertImageTest, AbortPolledEveryTwentyRows) {
    const struct {
        std::uint32_t rows;
        int polls;
    } cases[] = {{0, 0}, {1, 0}, {19, 0}, {20, 1}, {39, 1}, {40, 2}, {41, 2}};
    for (const auto& c : cases) {
        abortScript = {};
        // The extra byte keeps the vector from being empty at 0 rows, so the source still has a
        // data pointer.
        std::vector<std::uint8_t> in(3 * 2 * c.rows + 1, 50);
        ImageBuffer src = hostBuffer(in, 2, c.rows, 3);
        ImageBuffer work = workDescription();
        EXPECT_EQ(context.convertImage(work, src), 0);
        EXPECT_EQ(abortScript.calls, c.polls) << c.rows << " rows";
        context.freeImage(work);
    }
}

TEST_F(ConvertImageTest, StopAfterRowTwentyLeavesTheRestUntouched) {
    const std::uint32_t w = 3, h = 45;
    // 45 rows would poll after rows 20 and 40. Stopping at the first poll leaves the count at 1
    // and rows 20 to 44 unwritten.
    abortScript.stopFromCall = 1;
    ImageBuffer work = workDescription();
    work.width = w;
    work.height = h;
    context.allocateImage(work);
    for (std::size_t i = 0; i < work.sampleCount(); ++i) work.bytes()[i] = 200;
    std::vector<std::uint8_t> out(w * h * 3, 7);
    ImageBuffer dst = hostBuffer(out, w, h, 3);
    EXPECT_NE(context.convertImage(dst, work), 0);
    EXPECT_EQ(abortScript.calls, 1);
    for (std::size_t row = 0; row < h; ++row) EXPECT_EQ(out[row * w * 3], row < 20 ? 200 : 7) << "row " << row;
}

TEST_F(ConvertImageTest, NoAbortProcMeansNoStop) {
    record.abortProc = nullptr;
    // 40 rows reach two polling points, so the missing callback really is met on the way.
    std::vector<std::uint8_t> in(3 * 40, 1);
    ImageBuffer src = hostBuffer(in, 1, 40, 3);
    ImageBuffer work = workDescription();
    EXPECT_EQ(context.convertImage(work, src), 0);
    context.freeImage(work);
}

}  // namespace
