// Page sliders and their settings: the ranges, ticks and labels the table gives each slider,
// and every real position surviving its own store and load through the settings text.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "settings/SettingsTable.h"
#include "settings/TextSettings.h"
#include "ui/SliderScale.h"

namespace {

// Checks the slider conversions against numbers written out by hand and against the text settings
// store. Each test looks a setting up by key and passes its definition to the ui functions, which
// turn an integer position into a label or a stored real, and a stored value back into a position.
// Sliders for reals count in fractions of a unit, hundredths for the clips and tenths for the
// radii, so position 29 of ShadowClip is 0.29. The later tests carry such positions through
// TextSettings, where a real becomes text.
const SettingDef& def(const char* key) {
    const SettingDef* d = findSetting(key);
    EXPECT_NE(d, nullptr) << key;
    return *d;
}

// The integers are slider positions and the strings what the page shows for them. For reals the
// scales differ: ShadowClip ends at position 2000, labelled 20.00, and ShSharpRadius starts at
// position 1, labelled 0.1.
struct SliderCase {
    const char* key;
    std::int32_t min, max, tick;
    const char* firstLabel;
    std::int32_t middle;
    const char* middleLabel;
    const char* lastLabel;
};

// What each page shows, written out independently of the table.
const SliderCase sliderCases[] = {
    {"ShadowAmount", 0, 50, 10, "0", 25, "25", "50"},
    {"ShadowLevel", 0, 400, 100, "0", 199, "199", "400"},
    {"ShadowContrast", 0, 150, 10, "0", 75, "75", "150"},
    {"ShadowClip", 0, 2000, 200, "0.00", 50, "0.50", "20.00"},
    {"HilightAmount", 0, 50, 10, "0", 1, "1", "50"},
    {"HilightLevel", 0, 400, 100, "0", 300, "300", "400"},
    {"HilightContrast", 0, 150, 10, "0", 149, "149", "150"},
    {"HilightClip", 0, 2000, 200, "0.00", 1999, "19.99", "20.00"},
    {"Gamma", -128, 128, 32, "-128", -1, "-1", "128"},
    {"Density", -30, 30, 10, "-30", 0, "0", "30"},
    {"Saturation", -30, 30, 10, "-30", 7, "7", "30"},
    {"Contrast", 0, 40, 10, "0", 20, "20", "40"},
    {"ShSharpAmount", 0, 600, 100, "0", 300, "300", "600"},
    {"ShSharpRadius", 1, 150, 10, "0.1", 10, "1.0", "15.0"},
    {"ShSharpEdge", 0, 40, 10, "0", 20, "20", "40"},
    {"ShSharpThreshold", 0, 100, 10, "0", 50, "50", "100"},
    {"ShSharpTonal", 0, 128, 10, "0", 85, "85", "128"},
    {"HiSharpAmount", 0, 600, 100, "0", 599, "599", "600"},
    {"HiSharpRadius", 1, 150, 10, "0.1", 149, "14.9", "15.0"},
    {"HiSharpEdge", 0, 40, 10, "0", 39, "39", "40"},
    {"HiSharpThreshold", 0, 100, 10, "0", 1, "1", "100"},
    {"HiSharpTonal", 128, 255, 10, "128", 170, "170", "255"},
    {"SmoothAmount", 0, 300, 100, "0", 150, "150", "300"},
    {"SmoothRadius", 0, 300, 10, "0.0", 25, "2.5", "30.0"},
    {"SmoothThreshold", 0, 100, 10, "0", 99, "99", "100"},
};

TEST(PagePositions, EverySliderRangeTickAndLabelComeFromTheTable) {
    for (const auto& c : sliderCases) {
        // The expectations below print only numbers and labels, so the trace is what names the
        // failing slider.
        SCOPED_TRACE(c.key);
        const SettingDef& d = def(c.key);
        const ui::SliderRange range = ui::sliderRange(d);
        EXPECT_EQ(range.min, c.min);
        EXPECT_EQ(range.max, c.max);
        EXPECT_EQ(range.tick, c.tick);
        EXPECT_EQ(ui::labelOfPosition(d, range.min), c.firstLabel);
        EXPECT_EQ(ui::labelOfPosition(d, c.middle), c.middleLabel);
        EXPECT_EQ(ui::labelOfPosition(d, range.max), c.lastLabel);
    }
}

// Stored values outside a slider's range sit at its nearer end; so does text that is no number.
TEST(PagePositions, StoredValuesOutsideTheRangeClampToTheNearerEnd) {
    // Values are in the setting's own unit, positions in slider steps: 25.0 for ShadowClip would
    // be position 2500 and is held at 2000, while 0.0 for ShSharpRadius ends at 1 because that
    // slider has no position 0.
    struct Case {
        const char* key;
        double value;
        std::int32_t position;
    } cases[] = {
        {"Gamma", 200, 128},
        {"Gamma", -1000, -128},
        {"ShadowAmount", -5, 0},
        {"HiSharpTonal", 0, 128},
        {"ShadowClip", 25.0, 2000},
        {"ShadowClip", -0.3, 0},
        {"ShSharpRadius", 0.05, 1},
        {"ShSharpRadius", 0.0, 1},
        {"HiSharpRadius", 99.0, 150},
        {"SmoothRadius", 0.0, 0},
        {"SmoothRadius", 1e300, 300},
        {"ShadowClip", std::numeric_limits<double>::quiet_NaN(), 0},
        {"ShadowClip", -std::numeric_limits<double>::infinity(), 0},
    };
    for (const auto& c : cases) {
        const SettingDef& d = def(c.key);
        // The cast to an integer is reached for integer settings alone. NaN, infinity and 1e300
        // must therefore stay on rows of real settings, as converting them to int32 is undefined.
        const std::int32_t position = d.type == SettingType::Real ? ui::positionOfReal(d, c.value)
                                                                  : ui::positionOfInteger(d, std::int32_t(c.value));
        EXPECT_EQ(position, c.position) << c.key << " " << c.value;
    }
}

// A stored real goes to the nearest position: 0.29 reads back as 28.999999999999996
// hundredths and must still show 0.29.
TEST(PagePositions, RealsGoToTheNearestPosition) {
    EXPECT_EQ(ui::positionOfReal(def("ShadowClip"), 0.29), 29);
    EXPECT_EQ(ui::labelOfPosition(def("ShadowClip"), ui::positionOfReal(def("ShadowClip"), 0.29)), "0.29");
    EXPECT_EQ(ui::positionOfReal(def("HilightClip"), 0.294), 29);
    // Together with the line before, this pins the change from 29 to 30: 0.294 is 29.4 hundredths
    // and goes down, 0.295 goes up.
    EXPECT_EQ(ui::positionOfReal(def("HilightClip"), 0.295), 30);
    EXPECT_EQ(ui::positionOfReal(def("ShSharpRadius"), 2.04), 20);
    // In tenths 2.06 is 20.6, so it goes to 21, where 2.04 with 20.4 stays at 20.
    EXPECT_EQ(ui::positionOfReal(def("ShSharpRadius"), 2.06), 21);
}

// Every position of every real slider, stored as the page stores it and read back as the page
// reads it, lands on the same position.
TEST(PagePositions, EveryRealPositionSurvivesStoreAndLoad) {
    for (const auto& d : settingsTable()) {
        if (d.type != SettingType::Real) continue;
        const ui::SliderRange range = ui::sliderRange(d);
        TextSettings settings;
        int lost = 0;
        // The upper end is a position of its own, hence the inclusive bound: ShadowClip has 2001
        // positions to try.
        for (std::int32_t position = range.min; position <= range.max; ++position) {
            settings.setDouble(d.key, ui::realOfPosition(d, position));
            // Starts at a value that no real slider covers, so a load that leaves it untouched
            // shows up as a lost position instead of repeating the previous result.
            double back = -1;
            ASSERT_EQ(settings.getDouble(d.key, back, 0.0), 1);
            if (ui::positionOfReal(d, back) != position) {
                ++lost;
                ADD_FAILURE() << d.key << " position " << position << " comes back as " << ui::positionOfReal(d, back);
            }
            // Gives up at the fourth lost position, so that a broken conversion does not print
            // thousands of failures. The return ends the whole test, and the remaining settings
            // are not tried.
            if (lost > 3) return;
        }
    }
}

// Pins the text itself, eight decimals with a point, which the round trip above would not notice
// changing.
TEST(PagePositions, StoredTextOfAPosition) {
    TextSettings settings;
    settings.setDouble("ShadowClip", ui::realOfPosition(def("ShadowClip"), 29));
    settings.setDouble("SmoothRadius", ui::realOfPosition(def("SmoothRadius"), 0));
    settings.setDouble("HiSharpRadius", ui::realOfPosition(def("HiSharpRadius"), 1));
    char value[64];
    // The length passed is one below the buffer size, so a terminator fits whether or not the
    // length counts it.
    settings.getString("ShadowClip", value, 63, nullptr);
    EXPECT_STREQ(value, "0.29000000");
    settings.getString("SmoothRadius", value, 63, nullptr);
    EXPECT_STREQ(value, "0.00000000");
    settings.getString("HiSharpRadius", value, 63, nullptr);
    EXPECT_STREQ(value, "0.10000000");
}

}  // namespace
