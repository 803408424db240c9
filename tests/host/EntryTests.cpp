// Prepare and the selectors that do nothing.
#include <gtest/gtest.h>

#include <cstring>

#include "HostTestSupport.h"

using hostside::HostSession;
using hosttest::MessageCapture;
using hosttest::moduleEntry;
using hosttest::RecordedSession;

namespace {

// Calls the module's entry through a host session and checks two things: how prepare judges the
// image size and fills in the space fields, and that the listed selectors leave the filter record
// unchanged. Both parameterized suites take their rows from the table under each test. The capture
// is created after the session is set up and before the call under test, so earlier output is not
// counted.
const char* const sizeMessage = "The image width and height must be greater than 5 pixels.";

struct PrepareCase {
    ps::int32 width, height;
    ps::int16 result;
    bool message;
};

class Prepare : public testing::TestWithParam<PrepareCase> {};

TEST_P(Prepare, RefusesImagesUnderSixPixelsWithTheMessage) {
    const PrepareCase c = GetParam();
    HostSession s(moduleEntry());
    s.setImage(c.width, c.height, 3, 8);
    MessageCapture messages;
    EXPECT_EQ(s.prepare(), c.result);
    const auto shown = messages.take();
    if (!c.message) {
        EXPECT_TRUE(shown.empty());
        return;
    }
    // An assertion that stops the test, because reading shown[0] below needs one element.
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, sizeMessage);
    EXPECT_EQ(shown[0].caption, "Lumadrift");
#ifdef _WIN32
    EXPECT_EQ(shown[0].flags, 0x30u);  // exclamation icon, OK button
#endif
}

// 6 by 6 is the smallest size accepted here; the two rows with a single 5 show that either side
// alone is enough for refusal.
INSTANTIATE_TEST_SUITE_P(Sizes, Prepare,
                         testing::Values(PrepareCase{6, 6, 0, false}, PrepareCase{5, 100, ps::userCanceledErr, true},
                                         PrepareCase{100, 5, ps::userCanceledErr, true},
                                         PrepareCase{0, 0, ps::userCanceledErr, true}));

TEST(PrepareSpace, StatesEightBytesPerPixelOfTheOutputRectangle) {
    HostSession s(moduleEntry());
    s.setImage(20, 10, 3, 8);
    // The last two values are bottom and right: 10 rows of 20 pixels, so 10 * 20 * 8 = 1600 bytes.
    s.record().outRect = {0, 0, 10, 20};
    // Starts nonzero so that the 0 expected below has to be written during prepare.
    s.record().bufferSpace = 12345;
    EXPECT_EQ(s.prepare(), 0);
    EXPECT_EQ(s.record().maxSpace, 10 * 20 * 8);
    EXPECT_EQ(s.record().bufferSpace, 0);
}

struct SelectorCase {
    ps::int16 selector;
    ps::int16 result;
};

class Selectors : public testing::TestWithParam<SelectorCase> {};

TEST_P(Selectors, AnswerWithoutTouchingTheImageOrShowingAnything) {
    RecordedSession s(moduleEntry());
    s.setImage(8, 8, 3, 8);
    hosttest::fillImage(s);
    // Copied after the image is filled, so the byte comparison shows only changes made from here
    // on.
    const ps::FilterRecord before = s.record();
    MessageCapture messages;
    EXPECT_EQ(s.call(GetParam().selector), GetParam().result);
    EXPECT_TRUE(messages.take().empty());
    EXPECT_EQ(s.seen.servings, 0);
    EXPECT_EQ(std::memcmp(&before, &s.record(), sizeof before), 0);
}

INSTANTIATE_TEST_SUITE_P(All, Selectors,
                         testing::Values(SelectorCase{0, 0}, SelectorCase{1, 0}, SelectorCase{4, 0}, SelectorCase{5, 0},
                                         SelectorCase{6, ps::filterBadParameters},
                                         SelectorCase{-1, ps::filterBadParameters}));

}  // namespace
