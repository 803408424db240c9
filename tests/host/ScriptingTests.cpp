// Replay and record through the scripting descriptor, with the host's handle suite and
// with the fallback a module uses without one.
#include <gtest/gtest.h>

#include "DialogDriver.h"
#include "HostTestSupport.h"
#include "settings/SettingsTable.h"

using hostside::Descriptor;
using hostside::HostSession;
using hosttest::code;
using hosttest::fillImage;
using hosttest::moduleEntry;
using hosttest::recorded;
using hosttest::RecordedSession;
using hosttest::settingsDescriptor;

namespace {

// A run as a host makes it. Where the module has a dialog (Windows), a run that asks for one
// shows it, and the test answers OK as a user accepting the replayed settings would.
ps::int16 runAsHost(HostSession& s, bool dialogWanted) {
#ifdef _WIN32
    if (dialogWanted) {
        bool appeared = false;
        const ps::int16 result = dialogtest::runAnsweringOk(s, &appeared);
        EXPECT_TRUE(appeared) << "the dialog was asked for";
        return result;
    }
#endif
    (void)dialogWanted;
    return s.run();
}

class Scripting : public testing::TestWithParam<bool> {
protected:
    // A run of a small image with the given descriptor (nullopt: a null descriptor).
    std::unique_ptr<RecordedSession> replay(std::optional<Descriptor> d, ps::int16 playInfo = 0,
                                            ps::int16 expected = 0) {
        auto s = std::make_unique<RecordedSession>(moduleEntry());
        s->setImage(20, 14, 3, 8);
        fillImage(*s);
        s->setHandleSuite(GetParam());
        s->setPlayInfo(playInfo);
        s->setRecordInfo(ps::plugInDialogNone);
        s->setReplayDescriptor(std::move(d));
        EXPECT_EQ(runAsHost(*s, playInfo == ps::plugInDialogDisplay), expected);
        // The host gets back every handle it lent, whoever frees it.
        EXPECT_TRUE(s->seen.liveHandles.empty());
        return s;
    }
    std::vector<std::uint8_t> output(const HostSession& s) { return {s.outputData(), s.outputData() + s.imageBytes()}; }
};

std::string suiteName(const testing::TestParamInfo<bool>& i) { return i.param ? "HandleSuite" : "NoHandleSuite"; }

// After every run: the settings in table order, all as text, and recordInfo 0.
TEST_P(Scripting, RecordsEverySettingAsTextInTableOrder) {
    auto s = replay(settingsDescriptor({{"ShadowAmount", "50"}}));
    ASSERT_TRUE(s->recordedDescriptor());
    const Descriptor& d = *s->recordedDescriptor();
    const auto order = scriptingOrder();
    ASSERT_EQ(d.size(), order.size());
    ASSERT_EQ(d.size(), 30u);
    for (std::size_t i = 0; i < d.size(); ++i) {
        EXPECT_EQ(d[i].key, code(order[i])) << order[i];
        EXPECT_EQ(d[i].type, ps::typeChar) << order[i];
    }
    EXPECT_EQ(recorded(*s, "ShadowAmount"), "50");
    EXPECT_EQ(recorded(*s, "HiSharpRadius"), "1.00000000");
    EXPECT_EQ(s->recordInfo(), ps::plugInDialogOptional);
}

// Replaying what was recorded records it again unchanged and gives the same picture.
TEST_P(Scripting, ARecordedRunReplaysExactly) {
    auto first = replay(settingsDescriptor({{"ShadowAmount", "50"}, {"Gamma", "12"}, {"HilightClip", "1.5"}}));
    ASSERT_TRUE(first->recordedDescriptor());
    auto again = replay(*first->recordedDescriptor());
    ASSERT_TRUE(again->recordedDescriptor());
    EXPECT_EQ(*again->recordedDescriptor(), *first->recordedDescriptor());
    EXPECT_EQ(output(*again), output(*first));
    EXPECT_EQ(recorded(*again, "Gamma"), "12");
}

// Every playInfo replays the settings: 0 and 2 without a dialog, 1 through the dialog (where
// there is one) whose OK delivers the same picture.
TEST_P(Scripting, EveryPlayInfoReplaysTheSettings) {
    auto reference = replay(settingsDescriptor({{"ShadowAmount", "50"}}), 0);
    auto defaults = replay(std::nullopt, 0);
    EXPECT_NE(output(*reference), output(*defaults)) << "ShadowAmount 50 must show";
    for (ps::int16 playInfo : {ps::int16(1), ps::int16(2)}) {
        auto s = replay(settingsDescriptor({{"ShadowAmount", "50"}}), playInfo);
        EXPECT_EQ(output(*s), output(*reference)) << "playInfo " << playInfo;
        EXPECT_EQ(recorded(*s, "ShadowAmount"), "50") << "playInfo " << playInfo;
        EXPECT_TRUE(s->seen.replayDisposed);
    }
}

TEST_P(Scripting, AMissingDescriptorRunsWithTheDefaults) {
    auto s = replay(std::nullopt);
    EXPECT_EQ(s->seen.read.opens, 1);
    EXPECT_TRUE(s->seen.read.openedNull);
    EXPECT_EQ(s->seen.read.keysOffered.size(), 30u);
    EXPECT_EQ(recorded(*s, "ShadowAmount"), "0");
    EXPECT_EQ(recorded(*s, "SharpMethod"), "0");
}

// The host hands out every stored key; the module skips the ones it does not know and
// reads the rest. Requested keys get marked 'null' in the module's array.
TEST_P(Scripting, UnknownKeysAreSkipped) {
    Descriptor d{hostside::textEntry(ps::fourCC("Xxxx"), "7"), hostside::textEntry(code("ShadowAmount"), "50"),
                 hostside::textEntry(ps::fourCC("Yyyy"), "ShadowAmount=9;")};
    auto s = replay(d);
    EXPECT_EQ(s->seen.read.keysReturned,
              (std::vector<ps::DescriptorKeyID>{ps::fourCC("Xxxx"), code("ShadowAmount"), ps::fourCC("Yyyy")}));
    EXPECT_EQ(recorded(*s, "ShadowAmount"), "50");
    ASSERT_TRUE(s->recordedDescriptor());
    EXPECT_EQ(s->recordedDescriptor()->size(), 30u);
    const auto& after = s->seen.read.keysAfter;
    ASSERT_EQ(after.size(), 30u);
    EXPECT_EQ(std::count(after.begin(), after.end(), ps::typeNull), 1);
}

// A value the host cannot give as a string is skipped, and the error the host remembers
// for it comes back when the reader is closed: it becomes the call's result.
TEST_P(Scripting, AnUnreadableValueMakesTheCloseCodeTheResult) {
    Descriptor d = settingsDescriptor({{"ShadowAmount", "50"}});
    d.push_back({code("Gamma"), ps::typeInteger, "12"});
    auto s = replay(d, 0, ps::paramErr);
    EXPECT_EQ(s->seen.read.closeResult, ps::paramErr);
    EXPECT_EQ(recorded(*s, "ShadowAmount"), "50");
    EXPECT_EQ(recorded(*s, "Gamma"), "0");
}

// 255 characters is the most a value can hold; it is read whole (the filter reads the
// number at its start) and recorded as its first 254 characters.
TEST_P(Scripting, AValueOf255Characters) {
    const std::string value = "50" + std::string(253, 'x');
    auto s = replay(settingsDescriptor({{"ShadowAmount", value.c_str()}}));
    EXPECT_EQ(recorded(*s, "ShadowAmount"), value.substr(0, 254));
    auto reference = replay(settingsDescriptor({{"ShadowAmount", "50"}}));
    EXPECT_EQ(output(*s), output(*reference));
}

// The sharpening method is recorded and replayed; a descriptor without it replays the
// default method.
TEST_P(Scripting, SharpMethodIsRecordedAndReplayed) {
    auto zones = replay(settingsDescriptor({{"SharpEnable", "1"},
                                            {"SharpMethod", "1"},
                                            {"HiSharpAmount", "400"},
                                            {"ShSharpAmount", "0"},
                                            {"DynamicEnable", "0"}}));
    EXPECT_EQ(recorded(*zones, "SharpMethod"), "1");
    ASSERT_TRUE(zones->recordedDescriptor());
    auto replayed = replay(*zones->recordedDescriptor());
    EXPECT_EQ(recorded(*replayed, "SharpMethod"), "1");
    EXPECT_EQ(output(*replayed), output(*zones));

    Descriptor withoutMethod = *zones->recordedDescriptor();
    std::erase_if(withoutMethod, [](const auto& e) { return e.key == ps::fourCC("SpMt"); });
    auto normal = replay(withoutMethod);
    EXPECT_EQ(recorded(*normal, "SharpMethod"), "0");
    EXPECT_NE(output(*normal), output(*zones)) << "the method must change the picture";
}

INSTANTIATE_TEST_SUITE_P(Handles, Scripting, testing::Bool(), suiteName);

// Without descriptor suites the module cannot replay or record; it asks for the dialog, and
// OK (or, without a dialog, the run itself) gives the defaults' result.
TEST(ScriptingWithoutSuites, RunsAndRecordsNothing) {
    RecordedSession s(moduleEntry());
    s.setImage(8, 8, 3, 8);
    fillImage(s);
    s.setDescriptorSuites(false);
    EXPECT_EQ(runAsHost(s, true), 0);
    EXPECT_EQ(s.seen.read.opens, 0);
    EXPECT_FALSE(s.recordedDescriptor());
}

}  // namespace
