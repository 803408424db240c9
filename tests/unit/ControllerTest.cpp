// The controller: progress weighted across the passes of a run and relayed to the host or the
// view, the view's events, and the module folder. Fake filters and a fake view stand in for
// the real ones; a fake host records what reaches its progress and abort procedures.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/ModuleFolder.h"
#include "engine/ToneController.h"
#include "host/Platform.h"
#include "host/PluginContext.h"
#include "settings/TextSettings.h"

namespace {

// What the host saw: "p done/total" for progress, "a" for an abort poll.
struct HostLog {
    std::vector<std::string> calls;
    ps::Boolean abortAnswer = 0;
};
HostLog* hostLog = nullptr;

void PS_CALL recordProgress(ps::int32 done, ps::int32 total) {
    hostLog->calls.push_back("p " + std::to_string(done) + "/" + std::to_string(total));
}
ps::Boolean PS_CALL recordAbort() {
    hostLog->calls.push_back("a");
    return hostLog->abortAnswer;
}

// One report of a fake pass and the answer the filter got back.
struct Report {
    int kind;
    std::int32_t done;
};

// A pass that sends a fixed list of reports and keeps the answers; process can hand over
// to a second filter, as the dynamic-range filter does to sharpening.
class FakeFilter : public ImageFilter {
public:
    FakeFilter(const char* name, std::vector<Report> reports) : name_(name), reports_(std::move(reports)) {}

    std::vector<int> answers;
    FakeFilter* next = nullptr;  // runs after this pass, through the same controller
    int addSetting = 0;          // 1: adds Gamma to every sample, to show where a pass started

    int analyze(const ImageBuffer&) override { return reportProgress(ProgressPoll, 0, 0); }
    void process(ImageBuffer& image, SettingsStore& settings) override {
        for (const Report& r : reports_) answers.push_back(reportProgress(r.kind, r.done, 12345));
        if (addSetting) {
            std::int32_t add = 0;
            settings.getInt("Gamma", add, 0);
            for (std::size_t i = 0; i < image.sampleCount(); ++i)
                image.bytes()[i] = std::uint8_t(image.bytes()[i] + add);
        }
        if (next) {
            next->controller = controller;
            next->process(image, settings);
        }
    }
    const char* name() const override { return name_; }

private:
    const char* name_;
    std::vector<Report> reports_;
};

const std::vector<Report> pass = {{ProgressStart, 0}, {ProgressStep, 50}, {ProgressStep, 100}, {ProgressEnd, 0}};
const std::vector<Report> shortPass = {{ProgressStart, 0}, {ProgressStep, 50}, {ProgressEnd, 0}};

class FakeView : public FilterView {
public:
    std::vector<std::string> progress;  // "phase position/range"
    const ImageBuffer* source = nullptr;
    std::vector<std::uint8_t> lastResult;
    std::intptr_t owner = 0;

    void setSourceImage(const ImageBuffer& image) override { source = &image; }
    void setResultImage(const ImageBuffer& image) override {
        lastResult.assign(image.bytes(), image.bytes() + image.sampleCount());
    }
    int run(std::intptr_t ownerWindow, SettingsStore&) override {
        owner = ownerWindow;
        return 1;
    }
    const char* name() const override { return "FakeView"; }
    void showProgress(int phase, std::int32_t position, std::int32_t range) override {
        progress.push_back(std::to_string(phase) + " " + std::to_string(position) + "/" + std::to_string(range));
    }
};

// A start call's worth of host, context and controller, with fake filters in place of the
// real ones.
class ControllerTest : public testing::Test {
protected:
    HostLog log;
    ps::FilterRecord record{};
    PluginContext context{&record};
    ToneController controller;
    FakeFilter* range = nullptr;
    FakeFilter sharpen{"NopSharpen", shortPass};
    FakeView* view = nullptr;

    ControllerTest() {
        hostLog = &log;
        record.progressProc = &recordProgress;
        record.abortProc = &recordAbort;
        auto filter = std::make_unique<FakeFilter>("Kelvarstrand", pass);
        range = filter.get();
        range->next = &sharpen;
        controller.filter = std::move(filter);
        auto fakeView = std::make_unique<FakeView>();
        view = fakeView.get();
        controller.view = std::move(fakeView);
        controller.attach(&context);
        context.settings = controller.createSettings();
    }
    ~ControllerTest() override { hostLog = nullptr; }

    std::vector<std::string> runHost() {
        ImageBuffer image;
        log.calls.clear();
        controller.runWithoutDialog(image);
        return log.calls;
    }
};

using Calls = std::vector<std::string>;

TEST_F(ControllerTest, AttachKeepsGivenPartsAndPointsThemHere) {
    EXPECT_EQ(controller.filter.get(), range);
    EXPECT_EQ(range->controller, &controller);
    EXPECT_EQ(view->controller, &controller);
    EXPECT_NE(dynamic_cast<TextSettings*>(context.settings.get()), nullptr);
}

TEST_F(ControllerTest, DefaultsWeighOnePassAndPassItsEndOn) {
    const Calls expected = {
        "p 0/100", "a", "p 50/100", "a", "p 100/100", "a", "p 0/100", "a",  // dynamic range
        "p 0/100", "a", "p 50/100", "a", "p 0/100",   "a",                  // sharpening from 0
    };
    EXPECT_EQ(runHost(), expected);  // analyze's poll came before the run: not relayed
    EXPECT_EQ(controller.running, 0);
    EXPECT_EQ(controller.progressTotal, 100);
}

TEST_F(ControllerTest, TwoWeightedPassesShowNoEndBetweenThem) {
    for (const char* key : {"ShSharpAmount", "SmoothAmount"}) {
        TextSettings& settings = static_cast<TextSettings&>(*context.settings);
        settings.setText("");
        settings.setInt(key, 100);
        const Calls expected = {
            "p 0/200", "a", "p 50/200",  "a", "p 100/200", "a", "p 100/200", "a",  // end became a step
            "p 0/200", "a", "p 150/200", "a", "p 0/200",   "a",
        };
        EXPECT_EQ(runHost(), expected) << key;
    }
}

TEST_F(ControllerTest, PassesCountOnlyWhatIsEnabled) {
    struct Case {
        const char* text;
        std::int32_t total;
    };
    const Case cases[] = {
        {"SharpEnable=0;ShSharpAmount=100;", 100},
        {"DynamicEnable=0;SharpEnable=1;SmoothAmount=5;", 100},
        {"DynamicEnable=0;SharpEnable=0;", 0},
        {"DynamicEnable=7;ShSharpAmount=-1;", 200},
    };
    for (const auto& c : cases) {
        context.settings->setText(c.text);
        runHost();
        EXPECT_EQ(controller.progressTotal, c.total) << c.text;
        EXPECT_EQ(controller.progressOffset, c.total > 100 ? 100 : 0) << c.text;
    }
}

// Without a start from the dynamic-range filter, offset and total stay as they were.
TEST_F(ControllerTest, DynamicEnableOffKeepsOffsetAndTotal) {
    auto dynamicRange = [&](std::vector<Report> reports) {
        auto f = std::make_unique<FakeFilter>("Kelvarstrand", std::move(reports));
        f->controller = &controller;
        f->next = &sharpen;
        return f;
    };
    controller.filter = dynamicRange({});  // a new controller: 0 and 0, so the host is only polled
    EXPECT_EQ(runHost(), (Calls{"a", "a", "a"}));

    controller.filter = dynamicRange(pass);
    context.settings->setInt("ShSharpAmount", 100);
    runHost();
    controller.filter = dynamicRange({});  // after a weighted run: 100 and 200
    EXPECT_EQ(runHost(), (Calls{"p 0/200", "a", "p 150/200", "a", "p 0/200", "a"}));
}

// Only the dynamic-range filter's start and end drive the weighting.
TEST_F(ControllerTest, OtherFiltersNeitherRestartNorShiftTheWeighting) {
    context.settings->setInt("ShSharpAmount", 100);
    FakeFilter other("Other", pass);
    other.controller = &controller;
    controller.running = 1;
    controller.hostProgress = 1;
    other.process(context.workImage, *context.settings);
    controller.running = 0;
    EXPECT_EQ(controller.progressTotal, 0);
    EXPECT_EQ(log.calls, (Calls{"a", "a", "a", "a"}));  // no total: polls only
}

TEST_F(ControllerTest, ProgressOutsideARunIsSwallowed) {
    log.abortAnswer = 1;
    for (int kind : {ProgressStart, ProgressStep, ProgressEnd, ProgressPoll})
        EXPECT_EQ(range->reportProgress(kind, 5, 0), 0);
    EXPECT_TRUE(log.calls.empty());

    FakeFilter alone("Kelvarstrand", pass);  // no controller: reports go nowhere
    EXPECT_EQ(alone.reportProgress(ProgressPoll, 0, 0), 0);
}

TEST_F(ControllerTest, AStopAnswerComesBackToTheFilter) {
    log.abortAnswer = 1;
    runHost();
    EXPECT_EQ(range->answers, (std::vector<int>{1, 1, 1, 1}));
    EXPECT_EQ(sharpen.answers, (std::vector<int>{1, 1, 1}));

    controller.running = 1;
    controller.hostProgress = 1;
    log.calls.clear();
    EXPECT_EQ(range->reportProgress(ProgressPoll, 0, 0), 1);
    EXPECT_EQ(range->reportProgress(99, 0, 0), 0);  // unknown kind: nothing relayed
    EXPECT_EQ(log.calls, Calls{"a"});
}

TEST_F(ControllerTest, DialogRunShowsProgressInTheViewAndPollsTheHost) {
    std::vector<std::uint8_t> work(4 * 3 * 2, 1), shown(work.size(), 0);
    context.workImage = ImageBuffer{work.data(), 2, 3, 4, 8, 1};
    context.dialogImage = ImageBuffer{shown.data(), 2, 3, 4, 8, 1};

    EXPECT_EQ(controller.onViewEvent(view, ViewEventOpened, 0, 0), 0);
    EXPECT_EQ(view->source, &context.workImage);

    log.calls.clear();
    EXPECT_EQ(controller.onViewEvent(view, ViewEventApply, 0, 0), 0);
    EXPECT_EQ(view->progress, (std::vector<std::string>{"0 0/100", "1 50/100", "1 100/100", "2 0/100", "0 0/100",
                                                        "1 50/100", "2 0/100"}));
    EXPECT_EQ(log.calls, Calls(7, "a"));  // polled, never a host progress bar
    EXPECT_EQ(controller.running, 0);

    log.calls.clear();
    EXPECT_EQ(controller.onViewEvent(view, 2, 0, 0), 0);  // not an event the controller answers
    EXPECT_TRUE(log.calls.empty());
}

TEST_F(ControllerTest, EveryApplyStartsFromTheUnprocessedImage) {
    std::vector<std::uint8_t> work(4 * 5 * 3, 1), shown(work.size(), 0);
    context.workImage = ImageBuffer{work.data(), 3, 5, 4, 8, 1};
    context.dialogImage = ImageBuffer{shown.data(), 3, 5, 4, 8, 1};
    range->addSetting = 1;

    for (std::int32_t gamma : {10, 20}) {
        context.settings->setInt("Gamma", gamma);
        controller.onViewEvent(view, ViewEventApply, 0, 0);
        EXPECT_EQ(view->lastResult, std::vector<std::uint8_t>(work.size(), std::uint8_t(1 + gamma)));
        EXPECT_EQ(shown, view->lastResult);
    }
    EXPECT_EQ(work, std::vector<std::uint8_t>(work.size(), 1));
}

TEST_F(ControllerTest, RunDialogAnalyzesThenAnswersTheView) {
    log.calls.clear();
    EXPECT_EQ(controller.runDialog(0x1234), 1);
    EXPECT_EQ(view->owner, 0x1234);
    EXPECT_TRUE(log.calls.empty());  // analyze's poll is outside a run
}

TEST(ModuleFolder, IsTheModulesFolderWhileAControllerLives) {
    ASSERT_TRUE(moduleFolder.empty());
    {
        ToneController controller;
        const std::string path = platform::moduleFileName();
        ASSERT_FALSE(moduleFolder.empty());
        EXPECT_EQ(moduleFolder.back(), platform::folderSeparator());
        EXPECT_EQ(path.rfind(moduleFolder, 0), 0u);
        EXPECT_EQ(path.find_first_of("\\/", moduleFolder.size()), std::string::npos);
    }
    EXPECT_TRUE(moduleFolder.empty());

    struct Case {
        const char* path;
        char separator;
        const char* folder;
    };
    const Case cases[] = {
        {"C:\\Plug-ins\\lumadrift.8bf", '\\', "C:\\Plug-ins\\"},
        {"/usr/lib/lumadrift.so", '/', "/usr/lib/"},
        {"C:\\a/b\\c.8bf", '\\', "C:\\a/b\\"},
        {"lumadrift.so", '/', ""},
        {"", '/', ""},
    };
    for (const auto& c : cases) EXPECT_EQ(folderOfPath(c.path, c.separator), c.folder) << c.path;
}

}  // namespace
