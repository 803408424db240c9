// Replay and recording through the scripting descriptor, against small fake suites.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "support/FakeDescriptorHost.h"
#include "host/PluginContext.h"
#include "host/ScriptParameters.h"
#include "settings/SettingsTable.h"
#include "support/FakeSettings.h"

namespace {

using ps::fourCC;

using support::FakeSettings;

// The lookup result is dereferenced unchecked, so pass only names that are in the settings table;
// an unknown key would crash the test instead of failing it.
std::uint32_t codeOf(const char* key) { return findSetting(key)->scriptCode; }

// Fixture that joins a fake host, a filter record and a plug-in context. The context holds the
// record's address, so record is declared first: it is initialised before the context and
// destroyed after it. Tests alter the host's suites and parameters between calls and judge the
// outcome by the store, the host's counters and context.result.
struct ScriptingTest : ::testing::Test {
    fake::DescriptorHost host;
    ps::FilterRecord record{};
    PluginContext context{&record};
    // Borrowed view of the store that context.settings owns; it dangles if a test replaces that
    // pointer.
    FakeSettings* store = nullptr;

    void SetUp() override {
        record.descriptorParameters = &host.params;
        record.handleProcs = &host.handles;
        auto s = std::make_unique<FakeSettings>();
        // The raw pointer has to be taken before the move, which leaves s empty.
        store = s.get();
        context.settings = std::move(s);
    }
};

// Replay values are stored in all three cases; playInfo decides just the return value, where 1
// asks for the dialog.
TEST_F(ScriptingTest, DialogFlagFollowsPlayInfo) {
    const struct {
        ps::int16 playInfo;
        int dialog;
    } cases[] = {{ps::plugInDialogDontDisplay, 0}, {ps::plugInDialogDisplay, 1}, {ps::plugInDialogSilent, 0}};
    for (const auto& c : cases) {
        host.replay({{fourCC("Gmma"), "12"}}, c.playInfo);
        EXPECT_EQ(readScriptParameters(context), c.dialog) << "playInfo " << c.playInfo;
        ASSERT_NE(store->find("Gamma"), nullptr);
        EXPECT_EQ(*store->find("Gamma"), "12");
        // Reading consumes the descriptor: the handle is disposed and the host's pointer cleared,
        // so replay() has to supply a new one on each pass. Three passes therefore give three
        // disposals.
        EXPECT_EQ(host.params.descriptor, nullptr);
    }
    EXPECT_EQ(host.disposed.size(), 3u);
}

TEST_F(ScriptingTest, KeyArrayIsTheTableInOrderAndFreshEachCall) {
    const auto order = scriptingOrder();
    ASSERT_EQ(order.size(), 30u);
    // SpMt is the last of the 30 codes, so replaying it below also covers the end of the array.
    EXPECT_EQ(codeOf(order[29]), fourCC("SpMt"));
    // The host marks the keys it finds in the array; the next call must offer all of them again.
    for (int run = 0; run < 2; ++run) {
        host.replay({{fourCC("EnDr"), "0"}, {fourCC("SpMt"), "1"}}, 0);
        readScriptParameters(context);
        // 30 codes plus the closing 0 make 31 entries. The assertion guards the indexing that
        // follows.
        ASSERT_EQ(host.keysOffered.size(), 31u);
        for (std::size_t i = 0; i < 30; ++i) EXPECT_EQ(host.keysOffered[i], codeOf(order[i])) << order[i];
        EXPECT_EQ(host.keysOffered[30], 0u);
    }
}

TEST_F(ScriptingTest, NothingToReadOrNoSuites) {
    // Called from the menu: no descriptor, the dialog opens with the store untouched.
    host.params.descriptor = nullptr;
    host.params.playInfo = ps::plugInDialogDisplay;
    EXPECT_EQ(readScriptParameters(context), 1);
    host.params.playInfo = ps::plugInDialogDontDisplay;
    EXPECT_EQ(readScriptParameters(context), 0);
    EXPECT_TRUE(store->entries.empty());
    EXPECT_TRUE(host.disposed.empty());

    // Without usable suites the dialog is always shown and the host is not called.
    const int opened = host.readsOpened;
    // A descriptor with a readable value is waiting, so an empty store afterwards shows that the
    // suites were the reason for not reading.
    host.replay({{fourCC("Gmma"), "12"}}, 0);
    ps::FilterRecord bare{};
    PluginContext noSuites(&bare);
    EXPECT_EQ(readScriptParameters(noSuites), 1);
    // 18 procs are required, so 17 is refused. The count is put back before the next check, so
    // that there the null proc alone causes the refusal: a sufficient count does not replace the
    // test of the pointers.
    host.read.numReadDescriptorProcs = 17;
    EXPECT_EQ(readScriptParameters(context), 1);
    host.read.numReadDescriptorProcs = 18;
    host.read.getPinnedUnitFloatProc = nullptr;
    EXPECT_EQ(readScriptParameters(context), 1);
    EXPECT_EQ(host.readsOpened, opened);
    EXPECT_TRUE(store->entries.empty());
}

TEST_F(ScriptingTest, SkipsWhatCannotBeStoredAndKeepsTheRest) {
    // A value of 255 characters must arrive whole, in contrast to writing, where the stored text
    // is cut to 254.
    const std::string longest(255, '7');
    host.replay({{fourCC("Gmma"), "12"},
                 {fourCC("Xyzw"), "5"},               // not ours
                 {fourCC("Dens"), "3", false},        // not readable as text
                 {fourCC("Satu"), "1;Gamma=99"},      // would add an entry to the text
                 {fourCC("Mono"), "0\nContrast=40"},  // likewise
                 {fourCC("HiLv"), "1\tGamma=99"},     // a tab begins an entry too
                 {fourCC("ShLv"), "2\rGamma=99"},     // and a carriage return
                 {fourCC("ShCl"), "1.00000000"},
                 {fourCC("HSAm"), longest}},
                0);
    readScriptParameters(context);
    const std::vector<std::pair<std::string, std::string>> expected{
        {"Gamma", "12"}, {"ShadowClip", "1.00000000"}, {"HiSharpAmount", longest}};
    // Comparing the whole list also proves that Gamma kept 12 instead of becoming 99, that no
    // Contrast entry slipped in, and that the accepted values keep the order in which they were
    // replayed.
    EXPECT_EQ(store->entries, expected);
    // The host remembered the failed read and answers it on close: it becomes the result.
    EXPECT_EQ(context.result, ps::paramErr);
}

TEST_F(ScriptingTest, CloseAnswerBecomesResult) {
    host.closeReadAnswer = -1234;
    // No keys at all: the descriptor is still opened and closed, and the answer to the close
    // reaches the result unchanged.
    host.replay({}, 0);
    readScriptParameters(context);
    EXPECT_EQ(context.result, -1234);
}

TEST_F(ScriptingTest, WritesEveryKeyInTableOrder) {
    store->setString("Gamma", "12");
    // 300 characters are more than a recorded value can hold; the expected entry below is the
    // first 254.
    store->setString("HiSharpRadius", std::string(300, '9').c_str());
    store->setString("SharpMethod", "1");
    const ps::Handle old = host.makeDescriptor({});
    host.params.descriptor = old;
    // Starts from a different value than the expected plugInDialogOptional, so the change made by
    // writing is visible.
    host.params.recordInfo = ps::plugInDialogNone;

    writeScriptParameters(context);

    ASSERT_NE(host.params.descriptor, nullptr);
    EXPECT_NE(host.params.descriptor, old);
    // The previous descriptor is disposed exactly once, and the new one takes its place.
    EXPECT_EQ(host.disposed, std::vector<ps::Handle>{old});
    EXPECT_EQ(host.params.recordInfo, ps::plugInDialogOptional);
    const auto& entries = fake::DescriptorHost::descriptorOf(host.params.descriptor)->entries;
    const auto order = scriptingOrder();
    // The store holds three values, yet all 30 keys are written, so a recording has the same shape
    // whatever was set.
    ASSERT_EQ(entries.size(), 30u);
    for (std::size_t i = 0; i < 30; ++i) {
        EXPECT_EQ(entries[i].key, codeOf(order[i])) << i;
        const std::string key = order[i];
        const std::string expected = key == "Gamma"           ? "12"
                                     : key == "HiSharpRadius" ? std::string(254, '9')
                                     : key == "SharpMethod"   ? "1"
                                                              : "";  // missing from the store
        EXPECT_EQ(entries[i].value, expected) << key;
    }
}

TEST_F(ScriptingTest, NoWriteWithoutSuitesOrToken) {
    host.refuseWrite = true;
    host.params.recordInfo = ps::plugInDialogNone;
    writeScriptParameters(context);
    // The host was asked once and refused. Descriptor and recordInfo must then stay as they were,
    // since there is nothing new to hand over.
    EXPECT_EQ(host.writesOpened, 1);
    EXPECT_EQ(host.params.descriptor, nullptr);
    EXPECT_EQ(host.params.recordInfo, ps::plugInDialogNone);

    // Writing is allowed again, so the short proc count is the one obstacle left; the counter
    // staying at 1 shows the host was not asked.
    host.refuseWrite = false;
    host.write.numWriteDescriptorProcs = 15;
    writeScriptParameters(context);
    EXPECT_EQ(host.writesOpened, 1);
}

TEST_F(ScriptingTest, RecordedRunReplaysExactly) {
    const auto order = scriptingOrder();
    // Numbering the values by table position makes them all different, so two swapped keys would
    // show up; SharpMethod at index 29 gets 29.00000000.
    for (std::size_t i = 0; i < order.size(); ++i)
        store->setString(order[i], (std::to_string(i) + ".00000000").c_str());
    writeScriptParameters(context);

    // A second context on the same record finds the descriptor the first one just wrote. playInfo
    // is set directly, because replay() would install another descriptor.
    PluginContext next(&record);
    next.settings = std::make_unique<FakeSettings>();
    auto* nextStore = static_cast<FakeSettings*>(next.settings.get());
    host.params.playInfo = ps::plugInDialogDontDisplay;
    EXPECT_EQ(readScriptParameters(next), 0);
    EXPECT_EQ(nextStore->entries, store->entries);
    ASSERT_NE(nextStore->find("SharpMethod"), nullptr);
    EXPECT_EQ(*nextStore->find("SharpMethod"), "29.00000000");

    // A descriptor from before SharpMethod was recorded leaves it to the store's default.
    PluginContext older(&record);
    older.settings = std::make_unique<FakeSettings>();
    host.replay({{fourCC("EnSh"), "1"}, {fourCC("SSAm"), "100"}}, 0);
    readScriptParameters(older);
    EXPECT_EQ(static_cast<FakeSettings*>(older.settings.get())->find("SharpMethod"), nullptr);
}

TEST(HandleSuiteTest, AvailabilityRule) {
    fake::DescriptorHost host;
    EXPECT_TRUE(handleProcsAvailable(&host.handles));
    EXPECT_FALSE(handleProcsAvailable(nullptr));
    struct Case {
        const char* what;
        // Captureless lambdas convert to this plain function pointer. Each one changes a single
        // field of a fresh copy, so no case inherits the damage of another.
        void (*spoil)(ps::HandleProcs&);
        bool available;
    } cases[] = {
        {"count 7", [](ps::HandleProcs& h) { h.numHandleProcs = 7; }, true},
        {"count 6", [](ps::HandleProcs& h) { h.numHandleProcs = 6; }, false},
        {"version 2", [](ps::HandleProcs& h) { h.handleProcsVersion = 2; }, false},
        {"no setSize", [](ps::HandleProcs& h) { h.setSizeProc = nullptr; }, false},
        {"no dispose", [](ps::HandleProcs& h) { h.disposeProc = nullptr; }, false},
        {"no lock", [](ps::HandleProcs& h) { h.lockProc = nullptr; }, true},
    };
    for (const Case& c : cases) {
        ps::HandleProcs h = host.handles;
        c.spoil(h);
        EXPECT_EQ(handleProcsAvailable(&h), c.available) << c.what;
    }
}

#ifndef _WIN32
// Without a handle suite the module leaves a POSIX host's handle alone but still lets go of it.
TEST_F(ScriptingTest, ReadsWithoutHandleSuite) {
    // Disposal goes through the handle suite, so without it the disposed list stays empty while
    // the value is still read and the pointer cleared.
    record.handleProcs = nullptr;
    host.replay({{fourCC("Gmma"), "12"}}, 0);
    readScriptParameters(context);
    EXPECT_EQ(host.params.descriptor, nullptr);
    EXPECT_TRUE(host.disposed.empty());
    ASSERT_NE(store->find("Gamma"), nullptr);
}
#endif

}  // namespace
