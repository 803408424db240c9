// The entry point driven in-process by a small fake host: selectors, prepare, the start
// sequence and the progress relay.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "support/FakeDescriptorHost.h"
#include "plugin/EntryPoint.h"
#include "host/Platform.h"
#include "host/PluginContext.h"

#if defined(__GNUC__) && !defined(__clang__)
// The replacements below pair malloc with free themselves.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

// Allocations above this size fail while a test asks for it, to drive the out-of-memory path.
static std::size_t failAllocationsAbove = std::numeric_limits<std::size_t>::max();

// The array forms are replaced as well: the module's blocks are arrays, and a sanitizer's
// runtime gives operator new[] its own definition instead of forwarding it to operator new.
void* operator new(std::size_t n) {
    // The limit is a plain compile-time constant at start, so allocations made during static
    // initialisation already see it and pass.
    if (n > failAllocationsAbove) throw std::bad_alloc();
    // malloc(0) may return null, which would look like exhausted memory, so an empty request asks
    // for one byte.
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
// Going through the single-object form applies the same size limit to arrays.
void* operator new[](std::size_t n) { return operator new(n); }
// Every replaced delete must end in free, because both forms of new take their memory from malloc.
// The sized forms ignore the size.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

using ps::fourCC;

// Text is copied into strings, so a message stays readable after the caller's buffer is gone.
std::vector<std::string> messages;
void captureMessage(const char* text) { messages.emplace_back(text); }

// Collects messages for as long as it is in scope. Construction drops earlier messages, and
// destruction removes the hook altogether instead of restoring a previous one, so two captures
// must not overlap.
struct MessageCapture {
    MessageCapture() {
        messages.clear();
        platform::setMessageHook(&captureMessage);
    }
    ~MessageCapture() { platform::setMessageHook(nullptr); }
};

// Tells whether a request rectangle has been cleared, which the tests expect after each start
// call, successful or not.
bool isZero(const ps::Rect& r) { return r.top == 0 && r.left == 0 && r.bottom == 0 && r.right == 0; }
bool sameRect(const ps::Rect& a, const ps::Rect& b) {
    return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right;
}

ps::int16 call(ps::int16 selector, void* record) {
    std::intptr_t data = 0;
    // A value that no test expects, so an entry point that forgets to answer shows up as a
    // mismatch.
    ps::int16 result = 12345;
    ENTRYPOINT(selector, record, &data, &result);
    EXPECT_EQ(data, 0) << "the data slot is never touched";
    return result;
}

// The host side of one filter run: buffers prepared before the call, served by advanceState.
class FilterHost {
public:
    // The record holds pointers to the members next to it, so a host must stay where it was built
    // and must not be copied.
    ps::FilterRecord record{};
    ps::PlatformData platformData{};
    fake::DescriptorHost scripting;
    int planes, bits, width, height;
    std::vector<std::uint8_t> in, out;

    ps::OSErr advanceAnswer = ps::noErr;
    bool deliverBuffers = true;
    int rowPadding = 0;  // bytes beyond width x planes samples in each delivered row
    int advanceCalls = 0, abortCalls = 0, progressCalls = 0;
    int stopFromAbortCall = 0;     // 0: never
    ps::FilterRecord requested{};  // the record as advanceState saw it

    FilterHost(int planes_, int bits_, int width_, int height_)
        : planes(planes_), bits(bits_), width(width_), height(height_) {
        // Only one host may exist at a time: the callbacks find it through this pointer, and a
        // second one would take over the first one's calls.
        current = this;
        // 64 spare bytes per row leave room for the row padding that some tests ask for.
        const std::size_t bytes = std::size_t(width) * height * planes * (bits / 8) + height * 64;
        in.resize(bytes);
        out.resize(bytes);
        // The origin is deliberately not 0,0. An image of 9 x 23 gives top 3, left 2, bottom 26,
        // right 11, which cannot be confused with a cleared rectangle.
        record.filterRect = ps::Rect{3, 2, ps::int16(3 + height), ps::int16(2 + width)};
        record.planes = ps::int16(planes);
        record.abortProc = &abortProc;
        record.progressProc = &progressProc;
        record.advanceState = &advanceState;
        record.platformData = &platformData;
        record.descriptorParameters = &scripting.params;
        record.handleProcs = &scripting.handles;
    }
    ~FilterHost() { current = nullptr; }

    // Counts image samples only. The vectors are longer because of the spare bytes.
    std::size_t samples() const { return std::size_t(width) * height * planes; }
    // Every depth other than 8 is read as 16 bits, so the 32-bit case must not come through here.
    // The index counts samples, not bytes, and memcpy avoids reading the byte storage through a
    // pointer of another type.
    std::uint32_t sample(const std::vector<std::uint8_t>& v, std::size_t i) const {
        if (bits == 8) return v[i];
        std::uint16_t w;
        std::memcpy(&w, v.data() + 2 * i, 2);
        return w;
    }
    void setSample(std::vector<std::uint8_t>& v, std::size_t i, std::uint32_t value) {
        if (bits == 8) {
            v[i] = std::uint8_t(value);
        } else {
            const std::uint16_t w = std::uint16_t(value);
            std::memcpy(v.data() + 2 * i, &w, 2);
        }
    }
    ps::int16 start() { return call(ps::filterSelectorStart, &record); }

private:
    // The host callbacks carry no user pointer, so this is their only way to the running host.
    static inline FilterHost* current = nullptr;

    static ps::Boolean PS_CALL abortProc() {
        FilterHost& h = *current;
        ++h.abortCalls;
        // Counts from 1 and keeps answering stop from the chosen call on, so a later poll cannot
        // revive the run.
        return h.stopFromAbortCall && h.abortCalls >= h.stopFromAbortCall ? 1 : 0;
    }
    static void PS_CALL progressProc(ps::int32, ps::int32) { ++current->progressCalls; }
    static ps::OSErr PS_CALL advanceState() {
        FilterHost& h = *current;
        ++h.advanceCalls;
        // The snapshot comes first, because the entry point clears the rectangles again before it
        // returns and the request would be lost.
        h.requested = h.record;
        // On an error or with delivery switched off, the record keeps its null buffer pointers.
        if (h.advanceAnswer != ps::noErr) return h.advanceAnswer;
        if (!h.deliverBuffers) return ps::noErr;
        // One row in bytes: 9 pixels of 4 planes at 16 bits give 72. With padding 4, an 8-pixel
        // row of three 8-bit planes reports 28 where the pixels fill 24.
        const ps::int32 rowBytes = ps::int32(h.width * h.planes * (h.bits / 8) + h.rowPadding);
        h.record.inData = h.in.data();
        h.record.outData = h.out.data();
        h.record.inRowBytes = rowBytes;
        h.record.outRowBytes = rowBytes;
        return ps::noErr;
    }
};

// Settings under which the filter changes no pixel: the write-back must then give the
// host's pixels back exactly.
const std::vector<fake::Entry> untouchedRun{{fourCC("EnDr"), "0"}, {fourCC("EnSh"), "0"}};

TEST(EntryPointTest, SelectorsWithoutWork) {
    MessageCapture capture;
    // Never dereferenced: reading through it would crash.
    void* unreadable = reinterpret_cast<void*>(std::uintptr_t(8));
    // Selectors outside the known range answer -30100. None of these calls may look into the
    // record or show a message.
    const struct {
        ps::int16 selector;
        ps::int16 result;
    } cases[] = {{0, 0}, {1, 0}, {4, 0}, {5, 0}, {6, -30100}, {-1, -30100}, {0x7fff, -30100}};
    for (const auto& c : cases) EXPECT_EQ(call(c.selector, unreadable), c.result) << c.selector;
    EXPECT_TRUE(messages.empty());
    // Prepare and start do need the record, so a null one is refused with an error.
    EXPECT_EQ(call(ps::filterSelectorPrepare, nullptr), ps::paramErr);
    EXPECT_EQ(call(ps::filterSelectorStart, nullptr), ps::paramErr);
    ENTRYPOINT(ps::filterSelectorAbout, unreadable, nullptr, nullptr);  // nowhere to answer: no crash
}

TEST(EntryPointTest, PrepareRefusesSmallImagesAndStatesMemory) {
    const struct {
        ps::int16 width, height;
        ps::int16 result;
    } cases[] = {{6, 6, 0}, {5, 100, -128}, {100, 5, -128}, {0, 0, -128}, {-8, 40, -128}, {300, 200, 0}};
    for (const auto& c : cases) {
        // Built anew for each case, so each one sees only its own messages.
        MessageCapture capture;
        ps::FilterRecord fr{};
        fr.filterRect = ps::Rect{10, 20, ps::int16(10 + c.height), ps::int16(20 + c.width)};
        fr.outRect = ps::Rect{0, 0, 7, 9};  // what the host holds now, not the filter rectangle
        fr.bufferSpace = 99;
        EXPECT_EQ(call(ps::filterSelectorPrepare, &fr), c.result) << c.width << "x" << c.height;
        // The memory figure is the area of outRect times 8, here 504. It is stated even when the
        // image is refused.
        EXPECT_EQ(fr.maxSpace, 7 * 9 * 8);
        EXPECT_EQ(fr.bufferSpace, 0);
        if (c.result == 0)
            EXPECT_TRUE(messages.empty());
        else
            EXPECT_EQ(messages, std::vector<std::string>{"The image width and height must be greater than 5 pixels."});
    }
    ps::FilterRecord huge{};
    // 32767 x 32767 x 8 is about 8.6 thousand million, far beyond 32 bits, so the figure has to be
    // capped at the largest int32 and not wrap.
    huge.filterRect = huge.outRect = ps::Rect{0, 0, 32767, 32767};
    EXPECT_EQ(call(ps::filterSelectorPrepare, &huge), 0);
    EXPECT_EQ(huge.maxSpace, std::numeric_limits<ps::int32>::max());
}

TEST(EntryPointTest, StartRequestsWholeImageAndGivesItBack) {
    const struct {
        int planes, bits;
        ps::int16 playInfo;
        // playInfo 1 would ask for the dialog, which the test host drives (tests/host).
    } cases[] = {{3, 8, 0}, {4, 8, 2}, {3, 16, 0}, {4, 16, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.planes << " planes, " << c.bits << " bits");
        FilterHost host(c.planes, c.bits, 9, 23);
        host.scripting.replay(untouchedRun, c.playInfo);
        // Fills the transparency plane of the output, which must come through unchanged.
        const std::uint32_t marker = c.bits == 8 ? 0x5A : 12345;
        for (std::size_t i = 0; i < host.samples(); ++i) {
            // In 16 bits every seventh sample is 32768, so full white is exercised along with
            // values from 0 to 32767.
            const std::uint32_t v = c.bits == 8 ? (i * 29) & 0xFF : (i % 7 == 0 ? 32768 : (i * 997) % 32768);
            host.setSample(host.in, i, v);
            // An 8-bit output starts different from the input, so the write-back shows; a
            // 16-bit one holds the input, as hosts give it, so the kept low bits show.
            const bool colour = int(i % c.planes) < 3;
            host.setSample(host.out, i, !colour ? marker : c.bits == 8 ? (~v & 0xFF) : v);
        }

        EXPECT_EQ(host.start(), 0);

        EXPECT_EQ(host.advanceCalls, 1);
        // The request is checked on the snapshot. The live record serves only for the filter
        // rectangle and for the cleared rectangles afterwards.
        const ps::FilterRecord& r = host.requested;
        EXPECT_TRUE(sameRect(r.inRect, host.record.filterRect));
        EXPECT_TRUE(sameRect(r.outRect, host.record.filterRect));
        EXPECT_TRUE(sameRect(r.maskRect, host.record.filterRect));
        EXPECT_EQ(r.inLoPlane, 0);
        EXPECT_EQ(r.outLoPlane, 0);
        // Plane numbers are inclusive and start at 0, so the last of four planes is 3.
        EXPECT_EQ(r.inHiPlane, c.planes - 1);
        EXPECT_EQ(r.outHiPlane, c.planes - 1);
        EXPECT_EQ(r.inputRate, 0x10000);
        EXPECT_EQ(r.maskRate, 0x10000);
        EXPECT_TRUE(isZero(host.record.inRect) && isZero(host.record.outRect) && isZero(host.record.maskRect));

        for (std::size_t i = 0; i < host.samples(); ++i) {
            const bool colour = int(i % c.planes) < 3;
            ASSERT_EQ(host.sample(host.out, i), colour ? host.sample(host.in, i) : marker) << "sample " << i;
        }
        // The settings were recorded: 30 entries, the replayed ones as they came.
        ASSERT_NE(host.scripting.params.descriptor, nullptr);
        const auto& entries = fake::DescriptorHost::descriptorOf(host.scripting.params.descriptor)->entries;
        ASSERT_EQ(entries.size(), 30u);
        EXPECT_EQ(entries[0].value, "0");
        EXPECT_EQ(host.scripting.params.recordInfo, ps::plugInDialogOptional);
    }
}

TEST(EntryPointTest, StopDuringTheRunWritesNothingBack) {
    FilterHost host(3, 8, 8, 8);   // under 20 rows: the input conversion never polls
    host.scripting.replay({}, 0);  // defaults: the dynamic-range pass reports progress
    // With only 8 rows no conversion polls, so the first abort call comes from the progress relay
    // while the filter is working.
    host.stopFromAbortCall = 1;
    for (std::size_t i = 0; i < host.samples(); ++i) host.in[i] = std::uint8_t(i), host.out[i] = 0x77;
    // The run is cancelled before the write-back begins, which is why the whole output still holds
    // 0x77.
    EXPECT_EQ(host.start(), ps::userCanceledErr);
    EXPECT_GE(host.progressCalls, 1);
    for (std::size_t i = 0; i < host.samples(); ++i) ASSERT_EQ(host.out[i], 0x77) << i;
    EXPECT_EQ(host.scripting.writesOpened, 1) << "a stopped run still records its settings";
    EXPECT_TRUE(isZero(host.record.inRect) && isZero(host.record.outRect) && isZero(host.record.maskRect));
}

TEST(EntryPointTest, StopWhileReadingTheImage) {
    FilterHost host(3, 8, 6, 25);
    host.scripting.replay(untouchedRun, 0);
    // 25 rows give the input conversion exactly one poll, after row 20, and that one stops it.
    host.stopFromAbortCall = 1;
    std::fill(host.out.begin(), host.out.end(), 0x77);
    // A stop this early answers 0, not a cancel: nothing was written to the output and no settings
    // are recorded, unlike a stop during the filter run.
    EXPECT_EQ(host.start(), 0);
    EXPECT_EQ(host.abortCalls, 1);
    for (std::size_t i = 0; i < host.samples(); ++i) ASSERT_EQ(host.out[i], 0x77) << i;
    EXPECT_EQ(host.scripting.writesOpened, 0);
    EXPECT_TRUE(isZero(host.record.inRect) && isZero(host.record.outRect) && isZero(host.record.maskRect));
}

// A stop while the result is written back leaves the output half written: the host must not
// take it as the filter's result.
TEST(EntryPointTest, StopWhileWritingBackCancels) {
    FilterHost host(3, 8, 6, 25);
    host.scripting.replay(untouchedRun, 0);
    // Each conversion of 25 rows polls once, so the second call falls after row 20 of the
    // write-back.
    host.stopFromAbortCall = 2;  // the input conversion's one poll passes
    std::fill(host.in.begin(), host.in.end(), 0x10);
    std::fill(host.out.begin(), host.out.end(), 0x77);
    EXPECT_EQ(host.start(), ps::userCanceledErr);
    // Rows 20 to 24 start at sample 360 of 450 and must be untouched. The rows before them may
    // already hold the result.
    for (std::size_t i = 20 * 6 * 3; i < host.samples(); ++i) ASSERT_EQ(host.out[i], 0x77) << i;
}

TEST(EntryPointTest, HostThatCannotServeTheImage) {
    // Each case fails before the scripting parameters are opened, so neither a read nor a write is
    // counted and the output stays as it was.
    const struct {
        const char* what;
        ps::OSErr advance;
        bool buffers;
        int padding, planes, bits;
        ps::int16 result;
    } cases[] = {
        {"advanceState error", ps::memFullErr, true, 0, 3, 8, ps::memFullErr},
        {"no buffers", ps::noErr, false, 0, 3, 8, ps::paramErr},
        {"padded rows", ps::noErr, true, 4, 3, 8, ps::filterBadMode},
        {"two planes", ps::noErr, true, 0, 2, 8, ps::filterBadMode},
        {"32-bit samples", ps::noErr, true, 0, 3, 32, ps::filterBadMode},
    };
    for (const auto& c : cases) {
        FilterHost host(c.planes, c.bits, 8, 8);
        host.scripting.replay(untouchedRun, 0);
        host.advanceAnswer = c.advance;
        host.deliverBuffers = c.buffers;
        host.rowPadding = c.padding;
        std::fill(host.out.begin(), host.out.end(), 0x77);
        EXPECT_EQ(host.start(), c.result) << c.what;
        // Counts over the whole vector, spare bytes included, so a write past the image would show
        // too.
        EXPECT_EQ(std::count(host.out.begin(), host.out.end(), 0x77), std::ptrdiff_t(host.out.size())) << c.what;
        EXPECT_EQ(host.scripting.readsOpened, 0) << c.what;
        EXPECT_EQ(host.scripting.writesOpened, 0) << c.what;
        EXPECT_TRUE(isZero(host.record.inRect) && isZero(host.record.outRect) && isZero(host.record.maskRect));
    }
    FilterHost noAdvance(3, 8, 8, 8);
    // Without the callback no pixels can be requested, which is answered as a parameter error.
    noAdvance.record.advanceState = nullptr;
    EXPECT_EQ(noAdvance.start(), ps::paramErr);
}

TEST(EntryPointTest, OutOfMemoryAnswersMemFull) {
    // 64 x 64 x 4 gives the 16384 bytes. The host's own vectors are just as large, so the host
    // must be built before the limit drops to 16000.
    FilterHost host(3, 8, 64, 64);  // working image 16384 bytes
    host.scripting.replay(untouchedRun, 0);
    std::fill(host.out.begin(), host.out.end(), 0x77);
    failAllocationsAbove = 16000;
    const ps::int16 result = host.start();
    // Lifted before any expectation runs, so that only the start call works under the limit.
    failAllocationsAbove = std::numeric_limits<std::size_t>::max();
    EXPECT_EQ(result, ps::memFullErr);
    EXPECT_EQ(std::count(host.out.begin(), host.out.end(), 0x77), std::ptrdiff_t(host.out.size()));
    EXPECT_TRUE(isZero(host.record.inRect) && isZero(host.record.outRect) && isZero(host.record.maskRect));
}

// Both callbacks append to one string, which records their order as well as their arguments:
// "p5/100a" means progress 5 of 100, then an abort poll.
struct RelayLog {
    std::string calls;
    ps::Boolean abortAnswer = 0;
};
RelayLog relayLog;
ps::Boolean PS_CALL loggedAbort() {
    relayLog.calls += "a";
    return relayLog.abortAnswer;
}
void PS_CALL loggedProgress(ps::int32 done, ps::int32 total) {
    relayLog.calls += 'p';
    relayLog.calls += std::to_string(done);
    relayLog.calls += '/';
    relayLog.calls += std::to_string(total);
}

TEST(RelayProgressTest, ModesAndTheStopRule) {
    // Mode 1 reports progress and then polls, mode 2 only polls, and modes 0 and 3 call nothing
    // and answer 0 even when the host wants to stop. The abort answer is passed on unchanged, 0x80
    // included, while the context's result becomes -128 only if a stop ends the run.
    const struct {
        int mode;
        ps::Boolean abortAnswer;
        bool stopEndsRun;
        const char* calls;
        int answer;
        ps::int16 result;
    } cases[] = {
        {1, 0, true, "p5/100a", 0, 0},    {2, 0, true, "a", 0, 0},
        {1, 1, false, "p5/100a", 1, 0},    // in the dialog a stop is the filter's business
        {2, 0x80, true, "a", 0x80, -128},  // without a dialog it ends the run
        {3, 1, true, "", 0, 0},           {0, 1, true, "", 0, 0},
    };
    for (const auto& c : cases) {
        ps::FilterRecord fr{};
        fr.abortProc = &loggedAbort;
        fr.progressProc = &loggedProgress;
        PluginContext context(&fr);
        context.stopEndsRun = c.stopEndsRun;
        // Clears the previous case's calls and sets the abort answer in one step.
        relayLog = RelayLog{"", c.abortAnswer};
        EXPECT_EQ(context.relayProgress(c.mode, 5, 100), c.answer) << c.mode;
        EXPECT_EQ(relayLog.calls, c.calls) << c.mode;
        EXPECT_EQ(context.result, c.result) << c.mode;
    }
}

}  // namespace
