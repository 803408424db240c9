// Applying a preset keeps only what the settings table knows.
#include <gtest/gtest.h>

#include <string>

#include "settings/TextSettings.h"
#include "ui/KnownSettings.h"

namespace {

// Runs the settings filter first on raw text, then through a store that is read back with getInt.
// The text form returns the surviving entries as one string, so the checks look for substrings: a
// hit shows that an entry kept its spelling, npos that it was dropped. The store form must leave
// the values readable under their keys.
TEST(KnownSettings, UnknownEntriesAreDroppedAndKnownOnesKeepTheValueTheStoreReads) {
    const std::string text = "Junk=1;\nShadowAmount=35;\nShadowAmount=70;\nNotAKey" + std::string(5000, 'x') +
                             "=2;\n\tSaturation= 12 ;XShadowAmount=9;";
    const std::string known = ui::knownEntries(text.c_str());
    EXPECT_EQ(known.find("Junk"), std::string::npos);
    EXPECT_EQ(known.find("NotAKey"), std::string::npos);
    EXPECT_EQ(known.find("XShadowAmount"), std::string::npos);
    EXPECT_NE(known.find("ShadowAmount=35;\n"), std::string::npos);
    EXPECT_EQ(known.find("=70;"), std::string::npos) << "the first entry is the one the store reads";
    // The spaces around 12 stay part of the value, and a line break follows although the input has
    // none there.
    EXPECT_NE(known.find("Saturation= 12 ;\n"), std::string::npos);
    EXPECT_EQ(ui::knownEntries(""), "");
    EXPECT_EQ(ui::knownEntries(nullptr), "");
}

TEST(KnownSettings, TheStoreKeepsItsValuesAndDefaultsWithoutTheJunk) {
    TextSettings store;
    store.setText(("Junk=" + std::string(100000, 'j') + ";\nShadowAmount=35;\nContrast=7;\n").c_str());
    ui::keepKnownEntries(store);
    const std::string text = store.c_str();
    EXPECT_EQ(text.find("Junk"), std::string::npos);
    EXPECT_LT(text.size(), 4000u);
    std::int32_t shadow = 0, contrast = 0, saturation = -1;
    store.getInt("ShadowAmount", shadow, 0);
    store.getInt("Contrast", contrast, 0);
    EXPECT_EQ(shadow, 35);
    EXPECT_EQ(contrast, 7);
    // The text set above names no Saturation, so a return of 1 shows that the store holds an entry
    // for it after filtering.
    EXPECT_EQ(store.getInt("Saturation", saturation, 99), 1) << "every default is there";
}

}  // namespace
